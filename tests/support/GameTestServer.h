#pragma once

// The game server of the tests: TcpTestServer with the wire protocol's
// framing (services/WireCodec.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/TcpTestServer.h"

namespace kez::test {

// One request frame as the server reads it.
struct RequestFrame {
    uint32_t length = 0;
    uint16_t type = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> payload;
};

// The bytes of one reply frame (little-endian header of 14 bytes).
std::vector<uint8_t> EncodeReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB,
                                 const std::vector<uint8_t>& payload);
// A reply header announcing `length` bytes, without the payload.
std::vector<uint8_t> EncodeReplyHeader(uint32_t length, uint16_t type, uint32_t sequenceF, uint32_t sequenceB);

// The server side of one accepted connection, reading requests and writing replies.
class GamePeer : public TcpPeer {
public:
    using TcpPeer::TcpPeer;

    std::optional<RequestFrame> ReadRequest(std::chrono::milliseconds timeout = 5s);
    bool SendReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB, const std::vector<uint8_t>& payload);
};

// A game server on 127.0.0.1 with an ephemeral port. Tests accept peers and
// script them; StartEcho answers every request on its own.
class GameTestServer : public TcpTestServer {
public:
    using TcpTestServer::TcpTestServer;
    ~GameTestServer() override;

    std::unique_ptr<GamePeer> Accept(std::chrono::milliseconds timeout = 5s);

    // Accepts every connection and answers each request with a reply of the
    // same type, forward sequence and payload, and backward sequence equal to
    // the number of requests answered on that connection.
    void StartEcho();

private:
    void EchoLoop();

    std::atomic<bool> stop_{false};
    std::thread echoThread_;
    std::mutex peersLock_;
    std::vector<std::thread> peerThreads_;
};

}  // namespace kez::test
