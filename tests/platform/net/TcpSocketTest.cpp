/*
 * Exercises TcpSocket over loopback: name resolution, data in both directions, time-outs, and
 * closing from another thread. Most tests connect a socket, accept its peer on the test server,
 * and act on one end while checking the other. Outcomes arrive in two ways: Connect returns a
 * ConnectResult for success, time-out or close, whereas a refusal and failed reads or writes throw
 * SocketException. Several checks rely on short waits, so their limits leave wide margins.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/net/TcpSocket.h"
#include "tests/support/TcpTestServer.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using kez::test::FullBacklogListener;
using kez::test::RefusingPort;
using kez::test::TcpTestServer;

// Gives up to 2 s for the connection. A failure is recorded but does not stop the test, so the
// socket is returned either way.
std::shared_ptr<TcpSocket> ConnectedTo(uint16_t port) {
    auto s = std::make_shared<TcpSocket>(AddressFamily::InterNetwork);
    EXPECT_EQ(s->Connect(IPEndPoint::Parse("127.0.0.1", port), 2000), ConnectResult::Connected);
    return s;
}

TEST(TcpSocketTest, ResolvesLiteralsAndLocalhost) {
    auto v4 = ResolveHost("127.0.0.1", 81);
    ASSERT_EQ(v4.size(), 1u);
    EXPECT_EQ(v4[0].Family(), AddressFamily::InterNetwork);
    EXPECT_EQ(v4[0].Address(), "127.0.0.1");
    EXPECT_EQ(v4[0].Port(), 81);
    auto v6 = ResolveHost("::1", 82);
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_EQ(v6[0].Family(), AddressFamily::InterNetworkV6);
    EXPECT_EQ(v6[0].Address(), "::1");
    auto local = ResolveHost("localhost", 83);
    ASSERT_FALSE(local.empty());
    // Whether localhost yields IPv4, IPv6 or both depends on the machine, so each entry may be
    // either loopback address.
    for (const auto& ep : local) EXPECT_TRUE(ep.Address() == "127.0.0.1" || ep.Address() == "::1") << ep.Address();
    EXPECT_THROW(IPEndPoint::Parse("not an address", 1), std::invalid_argument);
}

TEST(TcpSocketTest, SendReceiveEndOfStreamAndBufferSizes) {
    TcpTestServer server;
    auto s = std::make_shared<TcpSocket>(AddressFamily::InterNetwork);
    // Set before connecting, because TCP agrees on window scaling during the handshake.
    s->SetReceiveBufferSize(20480);
    ASSERT_EQ(s->Connect(IPEndPoint::Parse("127.0.0.1", server.Port()), 2000), ConnectResult::Connected);
    s->SetSendBufferSize(8192);
    EXPECT_GE(s->ReceiveBufferSize(), 20480);  // the kernel doubles what it is given
    EXPECT_GE(s->SendBufferSize(), 8192);
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    s->Send("abc", 3, 1000, nullptr);
    char got[3];
    ASSERT_TRUE(peer->ReadExact(got, 3));
    EXPECT_EQ(std::string(got, 3), "abc");
    ASSERT_TRUE(peer->Write({'x', 'y'}));
    char buf[16];
    size_t n = s->Receive(buf, sizeof(buf), 1000);
    EXPECT_EQ(std::string(buf, n), "xy");
    EXPECT_EQ(s->RemoteEndPoint().Port(), server.Port());
    peer->Close();
    // Zero bytes means that the peer has ended the stream, not that time ran out; a time-out
    // throws. Reading the end also clears Connected.
    EXPECT_EQ(s->Receive(buf, sizeof(buf), 1000), 0u);
    EXPECT_FALSE(s->Connected());
}

TEST(TcpSocketTest, ReceiveTimesOutAndCloseFromAnotherThreadInterrupts) {
    TcpTestServer server;
    auto s = ConnectedTo(server.Port());
    auto peer = server.Accept();
    char buf[4];
    try {
        s->Receive(buf, sizeof(buf), 50);
        FAIL() << "expected a time-out";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.Error(), SocketError::TimedOut);
    }
    // The thread holds its own shared_ptr, so the socket stays alive while one thread reads and
    // the other closes it.
    std::thread closer([s] {
        std::this_thread::sleep_for(30ms);  // lets the reader block first
        s->Close();
    });
    auto start = std::chrono::steady_clock::now();
    try {
        s->Receive(buf, sizeof(buf));
        FAIL() << "expected the close to end the read";
    } catch (const SocketException& e) {
        // The error differs from TimedOut, so an expired wait cannot pass for an interrupted one.
        EXPECT_EQ(e.Error(), SocketError::OperationAborted);
    }
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(peer->WaitForClose());
    // Once closed, the socket refuses further sends by throwing.
    EXPECT_THROW(s->Send("a", 1, 100, nullptr), SocketException);
}

TEST(TcpSocketTest, SendTimesOutWhenThePeerReadsNothingAndReportsWhatWentOut) {
    TcpTestServer server(4096);
    auto s = ConnectedTo(server.Port());
    s->SetSendBufferSize(8192);
    auto peer = server.Accept();
    // 8 MiB is far more than the 8192 byte send buffer, so with a peer that does not read, the
    // send has to stall.
    std::vector<uint8_t> big(8 * 1024 * 1024, 1);
    size_t written = 0;
    try {
        s->Send(big.data(), big.size(), 100, &written);
        FAIL() << "expected a write time-out";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.Error(), SocketError::TimedOut);
    }
    // The count is filled in even though Send throws. It lies strictly between zero and the full
    // size, so the caller learns that part of the data went out.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST(TcpSocketTest, ConnectOutcomes) {
    RefusingPort refusing;
    TcpSocket a(AddressFamily::InterNetwork);
    try {
        a.Connect(IPEndPoint::Parse("127.0.0.1", refusing.Port()), 2000);
        FAIL() << "expected a refusal";
    } catch (const SocketException& e) {
        // A refusal is thrown, unlike the two outcomes below, which come back as return values.
        EXPECT_EQ(e.Error(), SocketError::ConnectionRefused);
        EXPECT_STREQ(SocketErrorName(e.Error()), "ConnectionRefused");
    }

    FullBacklogListener full;
    TcpSocket b(AddressFamily::InterNetwork);
    // The listener leaves the attempt unanswered, so the 100 ms limit decides the result.
    EXPECT_EQ(b.Connect(IPEndPoint::Parse("127.0.0.1", full.Port()), 100), ConnectResult::TimedOut);

    auto c = std::make_shared<TcpSocket>(AddressFamily::InterNetwork);
    // Closes the socket after 30 ms, long before the 5000 ms limit, so Connect must report Closed
    // and not TimedOut.
    std::thread closer([c] {
        std::this_thread::sleep_for(30ms);
        c->Close();
    });
    EXPECT_EQ(c->Connect(IPEndPoint::Parse("127.0.0.1", full.Port()), 5000), ConnectResult::Closed);
    closer.join();
}

}  // namespace
}  // namespace engine
