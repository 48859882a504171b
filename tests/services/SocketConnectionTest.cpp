/*
 * Drives SocketConnection over real loopback sockets and checks its wire format, connecting,
 * closing, sending and event delivery. The connection works on background threads and queues what
 * happens; handlers run only when a frame is pumped, and the fixture's recorder keeps each event
 * as a string such as "Message:7:1:2:" followed by the payload in hex. Tests therefore choose
 * between PumpUntil or PumpFor, which run frames, and WaitWithoutFrames, which lets the threads
 * work while events stay queued. The usual order is to make a connection, let a test server accept
 * it, exchange frames, pump, then compare the recorded events. Several tests also measure elapsed
 * time, threads or descriptors to show that nothing blocks or is left behind.
 */
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/net/TcpSocket.h"
#include "platform/scene/GameObject.h"
#include "services/SocketConnectionComponent.h"
#include "tests/services/SocketTestSupport.h"

namespace kez::test {
namespace {

using namespace std::chrono_literals;

using Bytes = std::vector<uint8_t>;

// CPU time in clock ticks used so far by this process's threads of that name.
long ThreadTicks(const std::string& name) {
    long total = 0;
    // Linux lists one directory here for each thread of the process; its "comm" file holds the
    // thread's name.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The thread name stands in parentheses and may itself hold spaces or a ')', so parsing
        // starts after the last one. Skipping ") " lands on field 3, which is why the counter
        // below begins at 3 and reaches user time at 14 and system time at 15.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        total += utime + stime;
    }
    return total;
}

// ------------------------------------------------------------------ wire format

TEST_F(SocketTest, RequestFramesAreLittleEndianAndLargeFramesGrowTheBuffer) {
    GameTestServer server;
    auto c = Make();
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);

    // 258 is 0x0102, so its byte order shows. The 12 bytes are the payload length 2 (02000000),
    // the type (0201), the sequence 3 (03000000) and the payload AABB; the length does not count
    // the 10-byte header.
    c->Send(258, 3, Bytes{0xAA, 0xBB});
    uint8_t raw[12];
    ASSERT_TRUE(peer->ReadExact(raw, sizeof(raw)));
    EXPECT_EQ(Hex(Bytes(raw, raw + 12)), "02000000020103000000AABB");

    // Larger than the 20480-byte assembly buffer, then small again, then empty.
    Bytes big(50000);
    // A running pattern rather than a constant, so bytes that are shifted, lost or repeated while
    // the buffer grows make the comparison fail.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    c->Send(9, 4, big);
    c->Send(10, 5, Bytes{1, 2, 3});
    c->Send(11, 6, Bytes{});
    auto f1 = peer->ReadRequest();
    auto f2 = peer->ReadRequest();
    auto f3 = peer->ReadRequest();
    ASSERT_TRUE(f1 && f2 && f3);
    EXPECT_EQ(f1->type, 9);
    EXPECT_EQ(f1->sequence, 4u);
    EXPECT_EQ(f1->payload, big);
    EXPECT_EQ(f2->payload, (Bytes{1, 2, 3}));
    EXPECT_EQ(f3->type, 11);
    EXPECT_EQ(f3->length, 0u);
    // The send time is negative until a send has completed.
    EXPECT_TRUE(PumpUntil([&] { return c->LastSendTime() >= 0; }));
}

TEST_F(SocketTest, RepliesDecodeTheSameWhateverTheSegmentation) {
    // A 14-byte header, all little-endian: payload length 5, type 7, then the two 32-bit numbers 1
    // and 2. The five payload bytes follow.
    const Bytes example = {0x05, 0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00,
                           0x02, 0x00, 0x00, 0x00, 'h',  'e',  'l',  'l',  'o'};
    Bytes several = example;
    // Empty payloads check that a frame can end with its header. The largest type and numbers
    // would come out negative if they were decoded as signed.
    for (const Bytes& r :
         {EncodeReply(1, 10, 20, {}), EncodeReply(65535, 0xFFFFFFFF, 0x80000000, {9}), EncodeReply(3, 30, 40, {})}) {
        several.insert(several.end(), r.begin(), r.end());
    }
    const std::vector<std::string> expected = {"Connected", "Message:7:1:2:68656C6C6F",
                                               "Message:1:10:20:", "Message:65535:4294967295:2147483648:09",
                                               "Message:3:30:40:"};
    struct Case {
        const char* name;
        bool bytewise;
    };
    // Sending byte by byte makes headers and payloads arrive in pieces, so the decoder has to keep
    // its state between reads; a single write makes it take several frames from one read.
    for (Case k : {Case{"one segment", false}, Case{"one byte per segment", true}}) {
        SCOPED_TRACE(k.name);
        rec = SocketRecorder();
        GameTestServer server;
        auto c = Make();
        auto peer = ConnectTo(*c, server);
        ASSERT_TRUE(peer);
        ASSERT_TRUE(k.bytewise ? peer->WriteBytewise(several) : peer->Write(several));
        ASSERT_TRUE(PumpUntilEvents(expected.size()));
        EXPECT_EQ(rec.events, expected);
        EXPECT_GE(c->LastReceiveTime(), 0.0f);
        c->Dispose();
    }
}

TEST_F(SocketTest, OversizedReplyIsAReadFailure) {
    struct Case {
        uint32_t limit;
        uint32_t announced;
    };
    // The first limit is passed by a single byte. The second announces a length that would be -1
    // as a signed number and so slip under a signed comparison.
    for (Case k : {Case{1024, 1025}, Case{16u * 1024 * 1024, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(k.announced);
        rec = SocketRecorder();
        GameTestServer server;
        auto c = Make();
        c->Settings().maxPayloadSize = k.limit;
        auto peer = ConnectTo(*c, server);
        ASSERT_TRUE(peer);
        // With the limit of 1024 the good reply fills it exactly; with 16 MiB a 16-byte reply is
        // enough, since the limit itself is not being probed there.
        Bytes stream = EncodeReply(2, 1, 1, Bytes(k.limit > 2048 ? 16 : k.limit, 0x5A));  // at the limit: fine
        // Only the header is sent. The failure must come from the announced length alone, without
        // waiting for or allocating the payload.
        Bytes bad = EncodeReplyHeader(k.announced, 3, 2, 2);
        stream.insert(stream.end(), bad.begin(), bad.end());
        ASSERT_TRUE(peer->Write(stream));
        ASSERT_TRUE(PumpUntilEvents(4));
        // Further frames would bring out a surplus event, such as a second Disconnected, before
        // the count is checked.
        PumpFor(50ms);
        ASSERT_EQ(rec.events.size(), 4u);
        EXPECT_EQ(rec.events[1].rfind("Message:2:1:1:", 0), 0u);
        EXPECT_EQ(rec.events[2].rfind("Error:Error Read the Message, payload too large: ", 0), 0u) << rec.events[2];
        EXPECT_EQ(rec.events[3], "Disconnected");
        EXPECT_FALSE(c->IsSocketConnected());
        EXPECT_TRUE(peer->WaitForClose());
        c->Dispose();
    }
}

// ------------------------------------------------------------------ connecting

TEST_F(SocketTest, RefusedConnectionIsAnErrorOnly) {
    RefusingPort port;
    auto c = Make();
    c->Connect("127.0.0.1", port.Port());
    ASSERT_TRUE(PumpUntilEvents(1));
    // Leaves time for a Disconnected to follow, which would be wrong: the attempt never got as far
    // as a connection.
    PumpFor(100ms);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].rfind("Error:+ConnectionRefused;", 0), 0u) << rec.events[0];
    EXPECT_FALSE(c->IsSocketConnected());
    EXPECT_FALSE(c->IsClosed());
}

TEST_F(SocketTest, ConnectTimeOutIsReportedAlone) {
    FullBacklogListener listener;
    auto c = Make();
    c->Settings().connectTimeoutMs = 300;
    std::vector<std::string> logs;
    // The listener can be called from the connection's threads, so the log list is locked here and
    // wherever it is read.
    std::mutex logLock;
    auto id = engine::Debug::AddThreadedListener([&](const std::string& text, const std::string&, engine::LogType) {
        std::lock_guard<std::mutex> g(logLock);
        logs.push_back(text);
    });
    auto start = std::chrono::steady_clock::now();
    c->Connect("127.0.0.1", listener.Port());
    ASSERT_TRUE(PumpUntilEvents(1, 5s));
    auto took = std::chrono::steady_clock::now() - start;
    PumpFor(100ms);
    // The listener captures locals by reference and has to be gone before they are.
    engine::Debug::RemoveListener(id);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"ConnectTimedout"}));
    // A little below the configured 300 ms to allow for timer slack, yet far too long for an
    // immediate failure.
    EXPECT_GE(took, 250ms);
    EXPECT_FALSE(c->IsSocketConnected());
    std::lock_guard<std::mutex> g(logLock);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "[SocketConnection] connectcallback: Connect Timed out, timeout:0"),
              logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "[SocketConnection] IPAddress: 127.0.0.1"), logs.end());
}

// ConnectionTimeout keeps any int of seconds; 0 or less means the default, so
// a connect to a listener that never answers still times out.
TEST_F(SocketTest, ConnectionTimeoutTakesAnyIntAndZeroOrLessMeansTheDefault) {
    FullBacklogListener listener;
    RefusingPort refusing;
    // 3000000 seconds is 3,000,000,000 ms, more than a 32-bit int holds (2,147,483,647). A
    // conversion that wrapped would give a negative time and end the connect early.
    for (int seconds : {3000000, 0, -5}) {
        SCOPED_TRACE(seconds);
        rec.events.clear();
        auto c = Make();
        c->Settings().connectTimeoutMs = 300;
        c->Connect("127.0.0.1", refusing.Port());  // applies the defaults
        ASSERT_TRUE(PumpUntilEvents(1));
        rec.events.clear();
        // Has to come after the first Connect, which would overwrite the value with the default.
        c->SetConnectionTimeout(seconds);
        EXPECT_EQ(c->ConnectionTimeout(), seconds);
        const auto start = std::chrono::steady_clock::now();
        c->Connect("127.0.0.1", listener.Port());
        if (seconds > 0) {
            // 500 ms is longer than the 300 ms default, so silence here shows that the long
            // time-out is the one in force.
            PumpFor(500ms);
            EXPECT_TRUE(rec.events.empty());
        } else {
            ASSERT_TRUE(PumpUntilEvents(1, 5s));
            EXPECT_EQ(rec.events, (std::vector<std::string>{"ConnectTimedout"}));
            EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
        }
        c->Dispose();
    }
}

TEST_F(SocketTest, TimeOutsReadZeroUntilTheFirstConnectAppliesTheirDefaults) {
    auto c = SocketConnection::Create();
    c->SetSendTimeout(5);
    c->SetConnectionTimeout(1);
    EXPECT_EQ(c->SendTimeout(), 5);
    RefusingPort port;
    // The first Connect replaces both values set above, 5 with 15000 and 1 with 10. A caller who
    // wants other time-outs must set them after it.
    c->Connect("127.0.0.1", port.Port());
    EXPECT_EQ(c->SendTimeout(), 15000);
    EXPECT_EQ(c->ConnectionTimeout(), 10);
    EXPECT_EQ(c->LastSendTime(), -1.0f);
    EXPECT_EQ(c->Host(), "127.0.0.1");
    EXPECT_EQ(c->Port(), port.Port());
}

TEST_F(SocketTest, ConnectsOverIpv6WhenLoopbackHasIt) {
    std::unique_ptr<GameTestServer> server;
    try {
        // The server's constructor throws where the IPv6 loopback cannot be used; the test is then
        // skipped instead of failing on such machines.
        server = std::make_unique<GameTestServer>(0, true);
    } catch (const std::exception&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    std::vector<std::string> logs;
    std::mutex logLock;
    auto id = engine::Debug::AddThreadedListener([&](const std::string& text, const std::string&, engine::LogType) {
        std::lock_guard<std::mutex> g(logLock);
        logs.push_back(text);
    });
    auto c = Make();
    auto peer = ConnectTo(*c, *server, "::1");
    // Removed before the assertion, because a failing ASSERT returns at once and would leave a
    // listener that refers to dead locals.
    engine::Debug::RemoveListener(id);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->SendReply(6, 1, 2, {0x66}));
    ASSERT_TRUE(PumpUntilEvents(2));
    EXPECT_EQ(rec.events[1], "Message:6:1:2:66");
    std::lock_guard<std::mutex> g(logLock);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "[SocketConnection] Connect InterNetworkV6"), logs.end());
}

TEST_F(SocketTest, ServerDroppingAnIpv6LiteralOnAnIpv4OnlyPortIsAnError) {
    GameTestServer server;
    auto c = Make();
    c->Connect("::1", server.Port());
    ASSERT_TRUE(PumpUntilEvents(1));
    // Which socket error comes back can depend on the machine's IPv6 setup, so just the prefix is
    // compared.
    EXPECT_EQ(rec.events[0].rfind("Error:+", 0), 0u) << rec.events[0];
}

TEST_F(SocketTest, NextSequenceStartsAtOne) {
    auto c = SocketConnection::Create();
    EXPECT_EQ(c->NextSequence(), 1u);
    EXPECT_EQ(c->NextSequence(), 2u);
}

TEST_F(SocketTest, DisposedConnectionRaisesOnConnectAndDropsSends) {
    auto c = Make();
    c->Dispose();
    EXPECT_TRUE(c->IsDisposed());
    // Dispose takes the connection out of the registry at once, although the test still holds it.
    EXPECT_EQ(SocketConnection::LiveCount(), 0u);
    try {
        c->Connect("127.0.0.1", 1);
        FAIL() << "Connect on a disposed connection must raise";
    } catch (const ObjectDisposedException& e) {
        EXPECT_EQ(e.ObjectName(), "SocketConnection");
    }
    // Unlike Connect, these calls are silently ignored after Dispose, so late script calls need no
    // guard.
    c->Send(1, 1, Bytes{1});
    c->ResumeSend();
    c->CancelCurrentSend();
    PumpFor(20ms);
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(SocketTest, DisposeWhileConnectingEndsAtOnceWithoutEvents) {
    FullBacklogListener listener;
    auto c = Make();
    c->Connect("127.0.0.1", listener.Port());  // would wait 3 s
    PumpFor(50ms);
    auto start = std::chrono::steady_clock::now();
    c->Dispose();
    // The weak pointer tells when the last owner has let go. The test drops its own reference, and
    // the frames after it let the other holders drop theirs.
    std::weak_ptr<SocketConnection> weak = c;
    c.reset();
    PumpFor(20ms);
    EXPECT_TRUE(weak.expired());  // destroyed, threads joined
    // Half of the 3 s connect time-out, so Dispose cannot have sat it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_TRUE(rec.events.empty());
}

// ------------------------------------------------------------------ closing

size_t OpenDescriptors() {
    size_t n = 0;
    // The iterator's own descriptor is counted too, but equally in every call, so differences
    // between two counts stay right.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The scripts hold a disposed connection until their collector runs: its
// socket is closed by Dispose, not by the collector.
TEST_F(SocketTest, DisposeClosesTheSocketWhileTheConnectionIsStillHeld) {
    GameTestServer server;
    server.StartEcho();
    // Taken once the server is listening, so its own descriptor is part of the baseline.
    const size_t before = OpenDescriptors();
    std::vector<std::shared_ptr<SocketConnection>> held;
    for (int i = 0; i < 100; ++i) {
        auto c = Make();
        c->Connect("127.0.0.1", server.Port());
        ASSERT_TRUE(PumpUntil([&] { return c->IsSocketConnected(); }));
        c->Dispose();
        // Keeps all 100 objects alive, so no destructor can be what closes the sockets.
        held.push_back(c);
    }
    // The count covers the whole process. If Dispose left the sockets open, at least 100 more than
    // before would remain, far beyond the slack of 10.
    EXPECT_TRUE(PumpUntil([&] { return OpenDescriptors() < before + 10; }))
        << OpenDescriptors() << " descriptors open, " << before << " before";
}

TEST_F(SocketTest, RepliesBeforeTheServerClosesArriveBeforeDisconnected) {
    GameTestServer server;
    auto c = Make();
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    Bytes stream;
    for (uint32_t i = 1; i <= 3; ++i) {
        Bytes r = EncodeReply(5, i, i, {static_cast<uint8_t>(i)});
        stream.insert(stream.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(peer->Write(stream));
    peer->Close();
    // No frame runs until the client has seen the close.
    ASSERT_TRUE(WaitWithoutFrames([&] { return !c->IsSocketConnected(); }));
    ASSERT_TRUE(PumpUntilEvents(5));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Connected", "Message:5:1:1:01", "Message:5:2:2:02",
                                                    "Message:5:3:3:03", "Disconnected"}));
    // The recorded Disconnected came last although the socket was down before the first frame ran:
    // the queued replies are delivered ahead of it.
    EXPECT_TRUE(c->IsClosed());
}

// A server that floods replies is held back by TCP flow control once the
// replies waiting for the frames reach their bound: memory stays bounded, no
// frame delivers more than the bound, and every reply arrives in order.
TEST_F(SocketTest, AFloodingServerIsHeldBackAndNoReplyIsLost) {
    GameTestServer server;
    auto c = Make();
    // The count is the bound that bites: 64 replies of 1 KiB are about 64 KiB, well short of the 1
    // MiB byte bound set next.
    c->Settings().maxQueuedReplies = 64;
    c->Settings().maxQueuedReplyBytes = 1 << 20;
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    constexpr uint32_t kReplies = 20000;
    std::atomic<uint32_t> written{0};
    std::thread flood([&] {
        const Bytes payload(1024, 0xAB);
        for (uint32_t i = 1; i <= kReplies && peer->Write(EncodeReply(7, i, i, payload)); ++i) written = i;
    });
    // While no frame runs, the reader stops at the bound and the server's
    // writes block.
    EXPECT_TRUE(WaitWithoutFrames([&] { return c->QueuedReplyCount() >= 64; }));
    // The flood is about 20 MB, more than the socket buffers take up, so the writer cannot finish
    // while the reader stands still.
    EXPECT_FALSE(WaitWithoutFrames([&] { return written.load() == kReplies; }, 300ms));
    // Exactly the bound, not one above: the reader checks for room before it queues a reply.
    EXPECT_EQ(c->QueuedReplyCount(), 64u);

    uint32_t next = 1;
    size_t inFrame = 0, mostInFrame = 0;
    bool inOrder = true;
    c->OnSocketMessage = [&](SocketConnection*, uint16_t, uint32_t f, uint32_t, std::string_view payload) {
        inOrder = inOrder && f == next && payload.size() == 1024;
        ++next;
        ++inFrame;
    };
    EXPECT_TRUE(PumpUntil(
        [&] {
            // The predicate runs between frames, so inFrame holds what the latest frame delivered;
            // it is noted and set back to zero for the next.
            mostInFrame = std::max(mostInFrame, inFrame);
            inFrame = 0;
            return next > kReplies;
        },
        20s));
    ::shutdown(peer->Fd(), SHUT_RDWR);  // ends the writer should the test fail early
    flood.join();
    EXPECT_EQ(next, kReplies + 1);
    EXPECT_TRUE(inOrder);
    EXPECT_LE(mostInFrame, 64u);
    EXPECT_EQ(c->QueuedReplyCount(), 0u);
}

TEST_F(SocketTest, AReaderHeldBackByFullQueuesEndsWithDispose) {
    GameTestServer server;
    auto c = Make();
    c->Settings().maxQueuedReplies = 8;
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    std::thread flood([&] {
        // Runs until a write fails, which happens once the client side is closed or the socket is
        // shut down below.
        while (peer->Write(EncodeReply(7, 1, 1, Bytes(512, 1)))) {}
    });
    ASSERT_TRUE(WaitWithoutFrames([&] { return c->QueuedReplyCount() >= 8; }));
    const auto start = std::chrono::steady_clock::now();
    // At this point the reader waits for room in the queue and not on the socket, so closing the
    // socket alone would not wake it. Dispose has to end that wait too.
    c->Dispose();
    std::weak_ptr<SocketConnection> weak = c;
    c.reset();
    PumpUntil([&] { return weak.expired(); }, 2s);
    EXPECT_TRUE(weak.expired());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    ::shutdown(peer->Fd(), SHUT_RDWR);
    flood.join();
}

TEST_F(SocketTest, ServerClosingMidFrameThenReconnectDecodesFromTheFirstByte) {
    GameTestServer server;
    auto c = Make();
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    Bytes half = EncodeReply(4, 1, 1, {1, 2, 3, 4, 5, 6});
    // 14 header bytes and 3 of the 6 payload bytes, so the stream breaks off inside the payload.
    half.resize(17);
    ASSERT_TRUE(peer->Write(half));
    peer->Close();
    // Connected and Disconnected only; the incomplete frame is never delivered as a message.
    ASSERT_TRUE(PumpUntilEvents(2));
    EXPECT_EQ(rec.events[1], "Disconnected");

    // A new connection of the same object: fresh receive state, and its own
    // loss is reported again.
    auto peer2 = ConnectTo(*c, server);
    ASSERT_TRUE(peer2);
    EXPECT_FALSE(c->IsClosed());
    ASSERT_TRUE(peer2->SendReply(8, 2, 3, {0xCC}));
    ASSERT_TRUE(PumpUntilEvents(4));
    // Had the 17 old bytes survived the reconnect, the first bytes of this reply would have been
    // taken as the rest of the old payload.
    EXPECT_EQ(rec.events[3], "Message:8:2:3:CC");
    peer2->Close();
    ASSERT_TRUE(PumpUntilEvents(5));
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"Connected", "Disconnected", "Connected", "Message:8:2:3:CC", "Disconnected"}));
}

TEST_F(SocketTest, SecondConnectClosesTheFirstAndNothingOfItFollowsTheNewConnected) {
    GameTestServer server;
    auto c = Make();
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->SendReply(1, 1, 1, {0x01}));
    ASSERT_TRUE(PumpUntilEvents(2));
    // Replies in flight when the script reconnects are not delivered.
    ASSERT_TRUE(peer->SendReply(1, 2, 2, {0x02}));
    std::this_thread::sleep_for(20ms);  // lets the reply reach the client's queues, undelivered
    // Connecting again while connected first closes the old socket and drops its queued replies.
    // Its Disconnected still comes, ahead of the new Connected.
    c->Connect("127.0.0.1", server.Port());
    auto peer2 = server.Accept();
    ASSERT_TRUE(peer2);
    EXPECT_TRUE(peer->WaitForClose());
    ASSERT_TRUE(PumpUntil([&] { return rec.Count("Connected") == 2; }));
    ASSERT_TRUE(peer2->SendReply(2, 9, 9, {0x09}));
    ASSERT_TRUE(PumpUntil([&] { return rec.Count("Message:2:") == 1; }));
    PumpFor(50ms);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Connected", "Message:1:1:1:01", "Disconnected", "Connected",
                                                    "Message:2:9:9:09"}));
}

TEST_F(SocketTest, DisconnectLatchIsPerConnection) {
    auto c = Make();
    c->Disconnect();
    PumpFor(20ms);
    EXPECT_TRUE(rec.events.empty());
    // With true the event is raised even though there was never a connection, but just once: the
    // second call finds the latch already set.
    c->Disconnect(true);
    c->Disconnect(true);
    PumpFor(20ms);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Disconnected"}));

    GameTestServer server;
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->SendReply(1, 1, 1, {}));
    // The receive time shows that the reply has reached the client, and as no frame has run it
    // must still be queued.
    ASSERT_TRUE(WaitWithoutFrames([&] { return c->LastReceiveTime() >= 0; }));
    c->Disconnect(true);  // drops the reply still queued, closes at once
    // The second Disconnected proves that connecting cleared the latch set before.
    ASSERT_TRUE(PumpUntil([&] { return rec.Count("Disconnected") == 2; }));
    EXPECT_TRUE(peer->WaitForClose());
    PumpFor(50ms);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Disconnected", "Connected", "Disconnected"}));
    EXPECT_TRUE(c->IsClosed());
}

// ------------------------------------------------------------------ sending

TEST_F(SocketTest, SendsBeforeConnectingOrAfterClosingAreDropped) {
    GameTestServer server;
    auto c = Make();
    c->Send(1, 1, Bytes{1});
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    c->Send(2, 2, Bytes{2});
    auto f = peer->ReadRequest();
    ASSERT_TRUE(f);
    // The first frame the server sees is type 2: the earlier send was dropped, not kept for the
    // connection that followed.
    EXPECT_EQ(f->type, 2);
    c->Disconnect();
    c->Send(3, 3, Bytes{3});
    EXPECT_TRUE(peer->WaitForClose());
    ASSERT_TRUE(PumpUntil([&] { return rec.Count("Disconnected") == 1; }));
    // Dropped sends raise no error event either.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Connected", "Disconnected"}));
}

TEST_F(SocketTest, WriteTimeOutPausesAndResumeSendsEveryByteOnce) {
    GameTestServer server(4096);
    auto c = Make();
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    // Set after connecting, since the first Connect would replace it with the default.
    c->SetSendTimeout(200);
    // Far more than the socket buffers hold while the server reads nothing.
    std::vector<Bytes> sent;
    for (uint32_t i = 0; i < 8; ++i) {
        // Every payload has its own length and, through i, its own byte pattern, so mixed-up
        // frames cannot compare equal.
        Bytes payload(300000 + i);
        for (size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<uint8_t>(k * 31 + i);
        c->Send(static_cast<uint16_t>(100 + i), i + 1, payload);
        sent.push_back(std::move(payload));
    }
    ASSERT_TRUE(PumpUntil([&] { return rec.Count("SendTimedout") == 1; }));
    // Measured once the time-out has been reported, to leave out the work of the writes before it.
    long ticks = ThreadTicks("gs-send");
    PumpFor(500ms);
    EXPECT_EQ(rec.Count("SendTimedout"), 1u);  // paused: no retry
    // Waiting on its event, the send thread uses next to no CPU (a spinning
    // one would use about 50 ticks here).
    EXPECT_LE(ThreadTicks("gs-send") - ticks, 10);

    std::atomic<bool> reading{true};
    std::vector<RequestFrame> received;
    // Only this thread touches the received list until it is joined; the atomic flag is all the
    // loop below looks at meanwhile.
    std::thread reader([&] {
        while (received.size() < sent.size()) {
            auto f = peer->ReadRequest(5s);
            if (!f) break;
            received.push_back(std::move(*f));
        }
        reading = false;
    });
    size_t resumes = 0;
    // One resume may not be enough, as each write can time out again while the server catches up.
    // The cap of 100 ends the test if no progress is made.
    while (reading.load() && resumes < 100) {
        c->ResumeSend();
        ++resumes;
        PumpUntil([&] { return !reading.load(); }, 150ms);
    }
    reader.join();
    ASSERT_EQ(received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].type, 100 + i);
        EXPECT_EQ(received[i].sequence, i + 1);
        // Equal payloads mean that each resume went on at the byte where the write had stopped,
        // neither repeating nor skipping part of a frame.
        EXPECT_TRUE(received[i].payload == sent[i]) << "frame " << i;
    }
    EXPECT_TRUE(c->IsSocketConnected());
}

TEST_F(SocketTest, CancellingAPartlyWrittenFrameClosesTheStream) {
    GameTestServer server(4096);
    auto c = Make();
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    c->SetSendTimeout(200);
    c->Send(1, 1, Bytes(4 * 1024 * 1024, 0x11));
    ASSERT_TRUE(PumpUntil([&] { return rec.Count("SendTimedout") == 1; }));
    // Part of the 4 MiB frame is already on the wire. Dropping the rest would make the server read
    // the next frame as its remainder, so the only sound way out is to close the stream.
    c->CancelCurrentSend();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count("Disconnected") == 1; }));
    EXPECT_EQ(rec.Count("Error:Send cancelled after a partial write"), 1u);
    EXPECT_TRUE(peer->WaitForClose());
}

// ------------------------------------------------------------------ delivery

TEST_F(SocketTest, AThrowingHandlerIsLoggedAndTheNextEventStillArrives) {
    GameTestServer server;
    auto c = Make();
    auto peer = ConnectTo(*c, server);
    ASSERT_TRUE(peer);
    std::vector<std::string> errors;
    std::mutex logLock;
    auto id = engine::Debug::AddThreadedListener([&](const std::string& text, const std::string&, engine::LogType t) {
        std::lock_guard<std::mutex> g(logLock);
        if (t == engine::LogType::Error || t == engine::LogType::Exception) errors.push_back(text);
    });
    int calls = 0;
    c->OnSocketMessage = [&](SocketConnection*, uint16_t type, uint32_t, uint32_t, std::string_view) {
        ++calls;
        if (type == 1) throw std::runtime_error("handler failed");
        rec.events.push_back("after");
    };
    Bytes both = EncodeReply(1, 1, 1, {});
    Bytes second = EncodeReply(2, 2, 2, {});
    both.insert(both.end(), second.begin(), second.end());
    // One write for both replies, so that the second is already on its way when the handler throws
    // on the first.
    ASSERT_TRUE(peer->Write(both));
    ASSERT_TRUE(PumpUntil([&] { return calls == 2; }));
    engine::Debug::RemoveListener(id);
    EXPECT_EQ(rec.events.back(), "after");
    std::lock_guard<std::mutex> g(logLock);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("SocketConnection"), std::string::npos);
    EXPECT_NE(errors[0].find("handler failed"), std::string::npos);
}

TEST_F(SocketTest, HandlersMaySendDisconnectAndDisposeWithoutDeadlock) {
    GameTestServer server;
    server.StartEcho();
    auto c = Make();
    int messages = 0;
    // The handlers call back into the connection while it is delivering an event. This works only
    // if no lock those calls need is held around a handler.
    c->OnSocketConnected = [&](SocketConnection* self) { self->Send(1, self->NextSequence(), Bytes{7}); };
    c->OnSocketMessage = [&](SocketConnection* self, uint16_t, uint32_t f, uint32_t b, std::string_view) {
        ++messages;
        EXPECT_EQ(f, b);  // the echo counts its answers
        // The send on Connected and one after each of the first four messages make five echoes;
        // the fifth disconnects, and the Disconnected handler then disposes the connection.
        if (messages < 5) self->Send(1, self->NextSequence(), Bytes{7});
        else self->Disconnect();
    };
    c->OnSocketDisconnected = [&](SocketConnection* self) { self->Dispose(); };
    c->Connect("127.0.0.1", server.Port());
    std::weak_ptr<SocketConnection> weak = c;
    // From here the test owns nothing. The connection has to stay alive by itself until it is
    // disposed, and then be released.
    c.reset();
    ASSERT_TRUE(PumpUntil([&] { return weak.expired(); }));
    EXPECT_EQ(messages, 5);
}

size_t ThreadsNamed(const std::string& name) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string threadName;
        std::getline(std::ifstream(entry.path() / "comm"), threadName);
        // The comparison adds 1 for a match and 0 otherwise.
        n += threadName == name;
    }
    return n;
}

std::atomic<int> gSlowLookups{0};

// A name lookup that takes a second, as a slow resolver does.
std::vector<engine::IPEndPoint> SlowLookup(const std::string& host, uint16_t port) {
    // Counted after the sleep, so a higher count means a lookup has finished waiting, not merely
    // begun.
    std::this_thread::sleep_for(1s);
    ++gSlowLookups;
    return engine::SystemResolveHost(host, port);
}

TEST_F(SocketTest, NoFrameWaitsForTheThreadsOfADisposedConnection) {
    engine::SetNameLookup(&SlowLookup);
    const int lookups = gSlowLookups.load();
    auto c = Make();
    c->Connect("127.0.0.1", 1);
    PumpFor(20ms);  // the connect thread is inside the lookup
    c->Dispose();
    std::weak_ptr<SocketConnection> weak = c;
    c.reset();
    const auto start = std::chrono::steady_clock::now();
    engine::PlayerLoop::Step(0.016);  // the registry and the scene object let go
    engine::PlayerLoop::Step(0.016);
    // Well under the one second the lookup sleeps, so neither frame can have waited for the
    // connect thread, even as the object is destroyed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_TRUE(weak.expired());
    // The lookup function is shared by the whole process and must be put back for later tests. The
    // call already running is not affected.
    engine::SetNameLookup(nullptr);
    // The lookup ends in its own time, and the connection's threads with it.
    EXPECT_TRUE(WaitWithoutFrames([&] { return gSlowLookups.load() > lookups && ThreadsNamed("gs-connect") == 0; }));
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(SocketTest, DisposeAllEndsEveryConnectionAndDestructionStopsThreads) {
    GameTestServer server;
    server.StartEcho();
    std::vector<std::weak_ptr<SocketConnection>> weak;
    for (int i = 0; i < 3; ++i) {
        auto c = Make();
        c->Connect("127.0.0.1", server.Port());
        // The local reference ends with each pass, so the registry and the scene object keep the
        // three connections alive.
        weak.push_back(c);
    }
    ASSERT_TRUE(PumpUntil([&] { return rec.Count("Connected") == 3; }));
    // Not in the registry: ends only by its destructor.
    auto loose = std::make_shared<SocketConnection>();
    loose->Connect("127.0.0.1", server.Port());
    // Three and not four, because the loose connection was built directly and is unknown to the
    // registry.
    EXPECT_EQ(SocketConnection::DisposeAll(), 3u);
    EXPECT_EQ(SocketConnection::LiveCount(), 0u);
    engine::PlayerLoop::Step(0.016);  // their scene objects go at the end of the frame
    for (auto& w : weak) EXPECT_TRUE(w.expired());
    auto start = std::chrono::steady_clock::now();
    loose.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

}  // namespace
}  // namespace kez::test

namespace kez::test {
namespace {

TEST_F(SocketTest, ASceneObjectCarriesTheConnectionAndItsDestructionDisposesIt) {
    auto c = Make();
    auto* object = engine::GameObject::Find("SocketConnection");
    ASSERT_NE(object, nullptr);
    auto* component = object->GetComponent<SocketConnectionComponent>();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->Connection(), c.get());
    FullBacklogListener listener;
    // Starts an attempt that cannot finish, so the destruction has work in progress to stop.
    c->Connect("127.0.0.1", listener.Port());
    engine::Object::Destroy(object);  // a scene unload, without Dispose
    // Destroy takes effect at the end of the frame, so a step is needed before the connection is
    // seen as disposed.
    engine::PlayerLoop::Step(0.016);
    EXPECT_TRUE(c->IsDisposed());
    EXPECT_EQ(SocketConnection::LiveCount(), 0u);
    std::weak_ptr<SocketConnection> weak = c;
    c.reset();
    engine::PlayerLoop::Step(0.016);
    EXPECT_TRUE(weak.expired());
}

TEST_F(SocketTest, ThePlayerLoopRunsTheFrameUpdateWithTheGameTime) {
    GameTestServer server;
    server.StartEcho();
    auto c = Make();
    // Steps the loop by 0.02 s of game time with a 1 ms sleep between steps, which gives the
    // socket threads a chance to run. The deadline uses the real clock, so a stuck connection ends
    // the wait after 5 s.
    auto stepUntil = [&](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            engine::PlayerLoop::Step(0.02);
            std::this_thread::sleep_for(1ms);
        }
        return done();
    };
    c->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(stepUntil([&] { return rec.Count("Connected") == 1; }));
    c->Send(3, c->NextSequence(), std::string_view("ping"));
    // The echo returns the type and the sequence 1, adds its own answer count 1, and repeats the
    // payload: 70696E67 is "ping" in hex.
    ASSERT_TRUE(stepUntil([&] { return rec.Count("Message:3:1:1:70696E67") == 1; }));
    EXPECT_GT(c->LastReceiveTime(), 0.0f);
    // The receive time is taken from the game clock, so it can never lie ahead of the current game
    // time.
    EXPECT_LE(c->LastReceiveTime(), engine::Time::time());
    EXPECT_GT(c->LastSendTime(), 0.0f);
    engine::PlayerLoop::Reset();
}

}  // namespace
}  // namespace kez::test
