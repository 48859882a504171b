/*
 * Drives socket connections from Lua against a local test server. Scripts create a connection and
 * set handlers, the C++ side plays the peer, and PumpUntil repeats a condition until the queued
 * events have reached the scripts. Results come back through Lua globals, which Global reads with
 * a type check, and script errors collect in reports. The tests cover the sample's demo module,
 * binary payloads in both directions, and errors raised by a handler or by a disposed connection.
 */
#include <fstream>
#include <sstream>

#include "platform/log/Debug.h"
#include "platform/lua/Lua.h"
#include "scripting/SocketConnectionBinding.h"
#include "tests/services/SocketTestSupport.h"

namespace kez::test {
namespace {

using namespace std::chrono_literals;

// Scripts drive connections through the binding: the sample's demo module
// and small inline scripts.
class SocketScriptTest : public SocketTest {
protected:
    void SetUp() override {
        SocketTest::SetUp();
        engine::Debug::SetConsoleOutput(false);
        state = std::make_unique<engine::LuaState>();
        // Keeps only the first string of each report. The lambda holds this, so the state must not
        // outlive the fixture.
        state->SetReporter([this](const std::string& m, const std::string&) { reports.push_back(m); });
        // Lets require find the sample's modules: 'net_demo' becomes sample/src/net_demo.lua under
        // the source directory. A miss adds its path to notFound and returns nothing, so the final
        // error can list where the lookup went.
        state->SetFileLookup([](const std::string& name, engine::LuaLookupKind,
                                std::string& notFound) -> std::optional<engine::LuaScriptFile> {
            std::string path = std::string(KEZ_SOURCE_DIR) + "/sample/src/" + name + ".lua";
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                notFound += "\n\tno file '" + path + "'";
                return std::nullopt;
            }
            std::ostringstream s;
            s << in.rdbuf();
            return engine::LuaScriptFile{s.str(), ""};
        });
        RegisterSocketConnection(*state);
    }
    void TearDown() override {
        // The sockets go down while the Lua state is still alive, because the handlers that
        // scripts gave to connections live in that state.
        SocketTest::TearDown();
        state.reset();
    }
    // The expectation only records the failure. The result is returned so that callers can assert
    // on it and stop.
    bool Run(const std::string& code) {
        bool ok = state->DoString(code);
        EXPECT_TRUE(ok) << (reports.empty() ? "" : reports.back());
        return ok;
    }
    template <class T>
    std::optional<T> Global(const char* name) {
        lua_getglobal(state->L(), name);
        std::optional<T> v;
        // The type is checked before the value is read, so a nil or differently typed global gives
        // an empty result. The pop below runs in both cases and keeps the stack level.
        if (engine::LuaStack<T>::Check(state->L(), -1)) v = engine::LuaStack<T>::Get(state->L(), -1);
        lua_pop(state->L(), 1);
        return v;
    }

    std::unique_ptr<engine::LuaState> state;
    std::vector<std::string> reports;
};

TEST_F(SocketScriptTest, TheDemoModuleExchangesFramesWithTheEchoServer) {
    GameTestServer server;
    server.StartEcho();
    ASSERT_TRUE(Run("net_demo = require('net_demo'); run = net_demo.Run('127.0.0.1', " + std::to_string(server.Port()) +
                    ", { count = 3 })"));
    // Global reads only globals, so each pass first copies run.done into one. The default of false
    // covers a value that is still nil.
    ASSERT_TRUE(PumpUntil([&] {
        state->DoString("done = run.done");
        return Global<bool>("done").value_or(false);
    }));
    ASSERT_TRUE(
        Run("local r = run.replies; summary = #r .. ':' .. r[1].payload .. ',' .. r[3].payload .. ':' "
            ".. r[3].seqf .. '/' .. r[3].seqb .. ':' .. r[1].type; closed = run.connection.IsDisposed"));
    // Reads as three replies, the payloads of the first and third, the third's two sequence
    // numbers 3/3, and type 1 for the first.
    EXPECT_EQ(Global<std::string>("summary"), "3:hello 1,hello 3:3/3:1");
    EXPECT_EQ(Global<bool>("closed"), true);
    // Disposing must also take the connection out of the live count, not just mark it.
    EXPECT_EQ(SocketConnection::LiveCount(), 0u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(SocketScriptTest, BinaryPayloadsAndPropertiesCrossTheBinding) {
    GameTestServer server;
    auto port = std::to_string(server.Port());
    // The doubled backslashes leave the escapes to Lua, so the payload is the four bytes 0, 255,
    // 'a' and 'b'. The zero in front would cut it short if its length were not carried along.
    ASSERT_TRUE(
        Run("c = SocketConnection.Create(); before = c.SendTimeout; events = {}\n"
            "c.OnSocketConnected = function(self) events[#events + 1] = 'connected'\n"
            "  self:Send(513, self:NextSequence(), '\\0\\255ab') end\n"
            "c.OnSocketMessage = function(self, t, f, b, p) events[#events + 1] = t .. ':' .. f .. ':' .. b"
            " .. ':' .. #p .. ':' .. p:byte(1) .. ':' .. p:byte(2) end\n"
            "c:Connect('127.0.0.1', " +
            port +
            ")\n"
            "after = c.SendTimeout; host = c.Host"));
    // The timeout is 0 on a new connection, and Connect itself sets 15000, as the script reads it
    // right after that call.
    EXPECT_EQ(Global<int>("before"), 0);
    EXPECT_EQ(Global<int>("after"), 15000);
    EXPECT_EQ(Global<std::string>("host"), "127.0.0.1");
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    // The request is sent from the connected handler, so that event has to be pumped before the
    // peer can read a frame.
    ASSERT_TRUE(PumpUntil([&] {
        state->DoString("n = #events");
        return Global<int>("n").value_or(0) == 1;
    }));
    auto frame = peer->ReadRequest();
    ASSERT_TRUE(frame);
    // 513 is 2 * 256 + 1, so swapped bytes would give 258 and be noticed.
    EXPECT_EQ(frame->type, 513);
    EXPECT_EQ(frame->sequence, 1u);
    EXPECT_EQ(frame->payload, (std::vector<uint8_t>{0, 255, 'a', 'b'}));
    ASSERT_TRUE(peer->SendReply(7, 1, 2, {0, 200}));
    ASSERT_TRUE(PumpUntil([&] {
        state->DoString("n = #events");
        return Global<int>("n").value_or(0) == 2;
    }));
    ASSERT_TRUE(Run("second = events[2]; connected = c.IsSocketConnected"));
    // Type 7, sequence numbers 1 and 2, a length of 2, then the bytes 0 and 200 unchanged.
    EXPECT_EQ(Global<std::string>("second"), "7:1:2:2:0:200");
    EXPECT_EQ(Global<bool>("connected"), true);
}

TEST_F(SocketScriptTest, AFailingScriptHandlerIsReportedAndDisposedConnectRaises) {
    GameTestServer server;
    auto port = std::to_string(server.Port());
    // The handler raises for type 1 and records other types, so got shows which frames were
    // handled to the end.
    ASSERT_TRUE(
        Run("c = SocketConnection.Create(); got = {}\n"
            "c.OnSocketMessage = function(self, t) if t == 1 then error('boom') end got[#got + 1] = t end\n"
            "c:Connect('127.0.0.1', " +
            port + ")"));
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitWithoutFrames([&] { return SocketConnection::LiveCount() == 1; }));
    std::vector<uint8_t> both = EncodeReply(1, 1, 1, {});
    std::vector<uint8_t> next = EncodeReply(2, 2, 2, {});
    // Both replies go out in one write, so the failing frame is directly followed by a good one
    // that must not be lost with it.
    both.insert(both.end(), next.begin(), next.end());
    // No connected handler is set here, so the script polls the property until the connection is
    // up, and only then does the peer write.
    ASSERT_TRUE(PumpUntil([&] {
        state->DoString("connected = c.IsSocketConnected");
        return Global<bool>("connected").value_or(false);
    }));
    ASSERT_TRUE(peer->Write(both));
    ASSERT_TRUE(PumpUntil([&] {
        state->DoString("n = #got");
        return Global<int>("n").value_or(0) == 1;
    }));
    // Asserted before the first element is read. One report means that the error surfaced once and
    // the second frame caused none.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("boom"), std::string::npos);
    // pcall catches the error inside the script, so Run still succeeds and the message can be
    // examined.
    ASSERT_TRUE(Run("c:Dispose(); ok, err = pcall(c.Connect, c, '127.0.0.1', 1); msg = tostring(err)"));
    EXPECT_EQ(Global<bool>("ok"), false);
    EXPECT_NE(Global<std::string>("msg").value_or("").find("SocketConnection"), std::string::npos);
}

}  // namespace
}  // namespace kez::test
