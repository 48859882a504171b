/*
 * Runs Lua snippets that use the HTTP request and downloader bindings against a local test server,
 * then checks what they left in global variables. Send returns before the answer is there, so a
 * test pumps with DrainUntil until a global appears or HttpClient has no active request, and only
 * then reads the globals through Text. Script errors do not surface in the test itself but collect
 * in reports through the state's reporter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/lua/Lua.h"
#include "platform/net/HttpClient.h"
#include "resources/AbstractDownloader.h"
#include "scripting/HttpRequestBinding.h"
#include "tests/support/HttpTestServer.h"

using namespace std::chrono_literals;
using kez::test::DrainUntil;
using kez::test::HttpTestServer;

namespace {

class HttpRequestScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::MainThread::BindCurrentThread();
        engine::Debug::SetConsoleOutput(false);
        server.Serve("/hello", "hello from the server");
        server.Status("/missing", 404, "nope");
        NewState();
    }
    // Requests are aborted and waited for while the state still exists, so none stays active into
    // the next test. The downloader fields are static and would otherwise carry one script's
    // values over to later tests.
    void TearDown() override {
        engine::HttpClient::Default().AbortAll();
        DrainUntil([] { return engine::HttpClient::Default().ActiveCount() == 0; }, 5s);
        state.reset();
        kez::AbstractDownloader::onStart = nullptr;
        kez::AbstractDownloader::useThreadDownload = false;
    }
    // Also called in the middle of a test to act as a restart. The assignment destroys the
    // previous state with all its globals, so the bindings and BASE have to be set up again. Both
    // states report into the same list.
    void NewState() {
        state = std::make_unique<engine::LuaState>();
        state->SetReporter([this](const std::string& m, const std::string&) { reports.push_back(m); });
        kez::RegisterHttpRequest(*state);
        kez::RegisterDownloader(*state);
        Run("BASE = '" + server.Url("") + "'");
    }
    // A failing script is a non-fatal failure, so the test goes on; the last reported error is
    // printed with it.
    void Run(const std::string& code) { EXPECT_TRUE(state->DoString(code)) << (reports.empty() ? "" : reports.back()); }
    std::string Text(const char* global) {
        lua_getglobal(state->L(), global);
        std::string v = lua_isstring(state->L(), -1) ? lua_tostring(state->L(), -1) : "<none>";
        lua_pop(state->L(), 1);
        return v;
    }

    HttpTestServer server;
    std::unique_ptr<engine::LuaState> state;
    std::vector<std::string> reports;
};

TEST_F(HttpRequestScriptTest, ScriptsSendRequestsAndReadResponses) {
    // AddCallback(nil) has to be accepted without an error, or this chunk would fail before
    // sending anything. The raw literal leaves the escapes in '\0\1\2' for Lua to decode.
    Run(R"(
        local r = HttpRequest.Request(BASE .. '/hello', 'GET')
        r:AddCallback(nil)
        r:AddCallback(function(resp)
            RESULT = resp.StatusCode .. '|' .. tostring(resp.IsSuccess) .. '|' .. resp.DataAsText
                     .. '|' .. resp.Message .. '|' .. resp.ReqState .. '|' .. #resp.Data
        end)
        r:Send()
        local m = HttpRequest.Request(BASE .. '/missing', 'POST')
        m:AddField('k', 'v')
        m:AddBinaryData('b', '\0\1\2', 'f.bin', 'application/x-test')
        m:AddCallback(function(resp) MISSING = resp.StatusCode .. '|' .. resp.DataAsText end)
        m:Send()
    )");
    // Either request may finish first, so both results are awaited before one is checked.
    ASSERT_TRUE(DrainUntil([&] { return Text("RESULT") != "<none>" && Text("MISSING") != "<none>"; }));
    // The last number is the length of the body: "hello from the server" has 21 bytes.
    EXPECT_EQ(Text("RESULT"), "200|true|hello from the server|OK|3|21");
    // An error status is still an answer: the callback gets the code and the body.
    EXPECT_EQ(Text("MISSING"), "404|nope");
    // The two requests run side by side: find the post by its path.
    const auto requests = server.Requests();
    auto posted = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/missing"; });
    ASSERT_NE(posted, requests.end());
    auto part = posted->parts.find("b");
    ASSERT_NE(part, posted->parts.end());
    // The length is given because the content starts with a NUL byte, at which a plain literal
    // would end as an empty string.
    EXPECT_EQ(part->second.content, std::string("\0\1\2", 3));
    EXPECT_EQ(part->second.contentType, "application/x-test");
}

// HttpResponse.Response(request, response) makes a new response over a request
// and another response's answer.
TEST_F(HttpRequestScriptTest, ResponsesMadeFromARequestAndAResponse) {
    Run(R"(
        REQ = HttpRequest.Request(BASE .. '/hello', 'GET')
        REQ:AddCallback(function(resp)
            local copy = HttpResponse.Response(REQ, resp)
            local bare = HttpResponse.Response(REQ, nil)
            local ok = pcall(HttpResponse.Response, nil, resp)
            RESULT = tostring(copy ~= resp) .. '|' .. copy.StatusCode .. '|' .. copy.DataAsText .. '|'
                     .. bare.StatusCode .. '|' .. bare.ReqState .. '|' .. tostring(bare.Data) .. '|' .. tostring(ok)
        end)
        REQ:Send()
    )");
    ASSERT_TRUE(DrainUntil([&] { return Text("RESULT") != "<none>"; }));
    // The copy is a distinct object with the status and body of the answer it was made from. The
    // one made with nil has status -1 and no data but still state 3, which therefore comes from
    // the request. A nil request raises an error, hence the final false.
    EXPECT_EQ(Text("RESULT"), "true|200|hello from the server|-1|3|nil|false");
}

// Without a response, Message tells the script why.
TEST_F(HttpRequestScriptTest, ATransportFailureGivesItsReasonAsMessage) {
    Run("URL = 'http://127.0.0.1:" + std::to_string(kez::test::UnusedLocalPort()) + "/x'");
    Run(R"(
        local r = HttpRequest.Request(URL, 'GET')
        r:AddCallback(function(resp) RESULT = resp.StatusCode .. '|' .. resp.Message end)
        r:Send()
    )");
    ASSERT_TRUE(DrainUntil([&] { return Text("RESULT") != "<none>"; }));
    const std::string result = Text("RESULT");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(result.rfind("-1|", 0), 0u) << result;
    EXPECT_NE(result.find("Failed to connect to 127.0.0.1"), std::string::npos) << result;
}

// A callback that fails stops that completion: the callbacks behind it stay in
// the list and run at the next completion.
TEST_F(HttpRequestScriptTest, FailingCallbackEndsTheDelivery) {
    Run(R"(
        CALLS = ''
        REQ = HttpRequest.Request(BASE .. '/hello', 'GET')
        REQ:AddCallback(function(resp)
            CALLS = CALLS .. 'A'
            if CALLS == 'A' then error('broken callback') end
        end)
        REQ:AddCallback(function(resp) CALLS = CALLS .. 'B' end)
        REQ:Send()
    )");
    // Waits on the client and not on a global, since the failing callback leaves no result to wait
    // for.
    ASSERT_TRUE(DrainUntil([&] { return engine::HttpClient::Default().ActiveCount() == 0; }));
    // The predicate is never true, so this pumps for the full 20 ms and gives a wrongly delivered
    // callback the time to show up.
    DrainUntil([] { return false; }, 20ms);
    EXPECT_EQ(Text("CALLS"), "A");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("broken callback"), std::string::npos) << reports[0];
    Run("REQ:Send()");
    ASSERT_TRUE(DrainUntil([&] { return engine::HttpClient::Default().ActiveCount() == 0; }));
    DrainUntil([] { return false; }, 20ms);
    // At the second completion the first callback makes CALLS 'AA', no longer equal to 'A', so it
    // does not fail and 'B' follows. The failed callback was thus kept in the list as well.
    EXPECT_EQ(Text("CALLS"), "AAB");
}

TEST_F(HttpRequestScriptTest, BadMethodOrUrlRaisesAScriptError) {
    // pcall turns the errors into values, so the chunk itself succeeds. Method names are case
    // sensitive: 'get' is refused where 'GET' works.
    Run(R"(
        local ok1, e1 = pcall(HttpRequest.Request, BASE .. '/hello', 'get')
        local ok2, e2 = pcall(HttpRequest.Request, 'relative/path', 'GET')
        ERRORS = tostring(ok1) .. '|' .. tostring(ok2) .. '|' .. tostring(e1) .. '|' .. tostring(e2)
    )");
    const std::string errors = Text("ERRORS");
    EXPECT_EQ(errors.rfind("false|false|", 0), 0u) << errors;
    EXPECT_NE(errors.find("unsupported method: get"), std::string::npos) << errors;
    EXPECT_NE(errors.find("not an absolute url: relative/path"), std::string::npos) << errors;
}

// A restart replaces the script state while a request is in flight: its
// completion must not reach the new state.
TEST_F(HttpRequestScriptTest, CompletionsOfAnEarlierStateAreDropped) {
    // The delay keeps the request in flight while the state is replaced below.
    server.Stall("/slow", 200ms, "late");
    Run(R"(
        local r = HttpRequest.Request(BASE .. '/slow', 'GET')
        r:AddCallback(function(resp) LATE = 'called' end)
        r:Send()
    )");
    NewState();
    // Gives the new state its own LATE, which a callback that reached it would change to 'called'.
    Run("LATE = 'untouched'");
    ASSERT_TRUE(DrainUntil([&] { return engine::HttpClient::Default().ActiveCount() == 0; }));
    DrainUntil([] { return false; }, 20ms);
    EXPECT_EQ(Text("LATE"), "untouched");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(HttpRequestScriptTest, DownloaderStaticsAreScriptVisible) {
    // Values set through ResDownloader are read back through AbstractDownloader, as both names
    // reach the same statics. The negative CheckProgressTime is ignored, so the 2 set before it
    // remains.
    Run(R"(
        ResDownloader.useThreadDownload = true
        AbstractDownloader.CheckProgressTime = 2
        AbstractDownloader.CheckProgressTime = -1
        ResDownloader.onStart = function(path) STARTED = path end
        VALUES = tostring(AbstractDownloader.useThreadDownload) .. '|' .. AbstractDownloader.MFragQueLen
                 .. '|' .. AbstractDownloader.CheckProgressTime .. '|' .. DownloadStatus.Failed
        ResDownloader.CheckDownloadProgress()
        ResDownloader.ReleaseAll()
    )");
    EXPECT_EQ(Text("VALUES"), "true|1|2|2");
    EXPECT_TRUE(kez::AbstractDownloader::useThreadDownload);
    ASSERT_TRUE(kez::AbstractDownloader::onStart);
    // Called from the host side, the static runs the Lua function that the script assigned.
    kez::AbstractDownloader::onStart("ui/a.bytes");
    EXPECT_EQ(Text("STARTED"), "ui/a.bytes");
}

}  // namespace
