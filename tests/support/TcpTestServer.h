#pragma once

// A plain POSIX TCP server on the loopback address for the tests of sockets
// and of the game-server connection, so that the client side is checked
// against an independent implementation; the framing of the wire protocol is
// GameTestServer's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace kez::test {

using namespace std::chrono_literals;

// The server side of one accepted connection.
class TcpPeer {
public:
    explicit TcpPeer(int fd);
    virtual ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    bool ReadExact(void* buffer, size_t length, std::chrono::milliseconds timeout = 5s);
    bool Write(const std::vector<uint8_t>& bytes);
    // Writes each byte in a segment of its own.
    bool WriteBytewise(const std::vector<uint8_t>& bytes);
    // True when the client closed its side within the time-out.
    bool WaitForClose(std::chrono::milliseconds timeout = 5s);
    void Close();
    int Fd() const { return fd_; }

protected:
    int fd_;
};

// A listening socket on 127.0.0.1 (or ::1) with an ephemeral port.
class TcpTestServer {
public:
    // receiveBuffer > 0 sets the accepted sockets' receive buffer (small
    // buffers make client writes block sooner).
    // ipv6 listens on ::1 instead (throws where the host has no IPv6 loopback).
    explicit TcpTestServer(int receiveBuffer = 0, bool ipv6 = false);
    virtual ~TcpTestServer();
    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    uint16_t Port() const { return port_; }
    std::unique_ptr<TcpPeer> Accept(std::chrono::milliseconds timeout = 5s);

protected:
    // The accepted socket, or -1 after the time-out or once the server stops.
    int AcceptFd(std::chrono::milliseconds timeout);
    // Wakes every wait of the server (for its end).
    void Wake();
    // Whether fd is readable within the time-out (false once woken).
    bool WaitReadable(int fd, int timeoutMs) const;

    int listenFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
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
