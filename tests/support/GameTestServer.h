#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kez::test {

using namespace std::chrono_literals;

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

// The server side of one accepted connection. Plain POSIX sockets, so that
// the client side is checked against an independent implementation.
class GamePeer {
public:
    explicit GamePeer(int fd);
    ~GamePeer();
    GamePeer(const GamePeer&) = delete;
    GamePeer& operator=(const GamePeer&) = delete;

    bool ReadExact(void* buffer, size_t length, std::chrono::milliseconds timeout = 5s);
    std::optional<RequestFrame> ReadRequest(std::chrono::milliseconds timeout = 5s);
    bool Write(const std::vector<uint8_t>& bytes);
    // Writes each byte in a segment of its own.
    bool WriteBytewise(const std::vector<uint8_t>& bytes);
    bool SendReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB, const std::vector<uint8_t>& payload);
    // True when the client closed its side within the time-out.
    bool WaitForClose(std::chrono::milliseconds timeout = 5s);
    void Close();
    int Fd() const { return fd_; }

private:
    int fd_;
};

// A game server on 127.0.0.1 with an ephemeral port. Tests accept peers and
// script them; StartEcho answers every request on its own.
class GameTestServer {
public:
    // receiveBuffer > 0 sets the accepted sockets' receive buffer (small
    // buffers make client writes block sooner).
    // ipv6 listens on ::1 instead (throws where the host has no IPv6 loopback).
    explicit GameTestServer(int receiveBuffer = 0, bool ipv6 = false);
    ~GameTestServer();

    uint16_t Port() const { return port_; }
    std::unique_ptr<GamePeer> Accept(std::chrono::milliseconds timeout = 5s);

    // Accepts every connection and answers each request with a reply of the
    // same type, forward sequence and payload, and backward sequence equal to
    // the number of requests answered on that connection.
    void StartEcho();

private:
    void EchoLoop();

    int listenFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread echoThread_;
    std::mutex peersLock_;
    std::vector<std::thread> peerThreads_;
};

// A listening socket on 127.0.0.1 whose accept queue is full, so a further
// connect attempt neither completes nor fails until its time-out.
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    uint16_t Port() const { return port_; }

private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    uint16_t port_ = 0;
};

// A port on 127.0.0.1 that is bound but not listening: connects are refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace kez::test
