/*
 * Provides loopback TCP endpoints for tests: a server whose accepted connections become peers with
 * bounded reads, a listener whose queue is full, and a port that refuses connections. Waiting goes
 * through one poll helper, which can also watch an eventfd so that another thread can interrupt
 * the wait. A peer owns its descriptor and does not depend on the server that accepted it. Threads
 * that use the server's descriptors must end before its destructor closes them.
 */
#include "tests/support/TcpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace kez::test {

namespace {

int ListenLoopback(int backlog, int receiveBuffer, uint16_t* port, bool ipv6 = false) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // Set before listen, because accepted sockets take their buffer size from the listening one; 0
    // keeps the system's default.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // Zeroed, so the port stays 0 and the kernel picks a free one, which getsockname reads back
    // below.
    sockaddr_storage storage{};
    socklen_t len;
    if (ipv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        len = sizeof(sockaddr_in6);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen on the loopback address failed");
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
    *port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                 : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

// True when fd has an event and the wake descriptor has none, so a wake-up wins over pending data.
// Errors and hang-ups count as events and surface in the caller's next recv or accept. A wakeFd of
// -1 leaves the second entry out of the poll.
bool WaitFd(int fd, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    return n > 0 && fds[0].revents && !(wakeFd >= 0 && fds[1].revents);
}

}  // namespace

// ------------------------------------------------------------------- TcpPeer

TcpPeer::TcpPeer(int fd) : fd_(fd) {
    // Without this, small writes could be held back and merged, which would defeat WriteBytewise.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

TcpPeer::~TcpPeer() { Close(); }

void TcpPeer::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second Close harmless: the number may by then belong to another descriptor.
    fd_ = -1;
}

bool TcpPeer::ReadExact(void* buffer, size_t length, std::chrono::milliseconds timeout) {
    // One deadline spans all the reads, so a sender that trickles bytes cannot stretch the
    // timeout. On failure the bytes read so far are gone from the stream.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitFd(fd_, -1, static_cast<int>(left.count()))) return false;
        ssize_t n = ::recv(fd_, out + done, length - done, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TcpPeer::Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into a false result instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TcpPeer::WriteBytewise(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        if (::send(fd_, &b, 1, MSG_NOSIGNAL) != 1) return false;
        // Shapes the stream into one segment per byte; waits for nothing.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Reads and discards whatever still arrives until the other side closes.
bool TcpPeer::WaitForClose(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t sink[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitFd(fd_, -1, static_cast<int>(left.count()))) return false;
        ssize_t n = ::recv(fd_, sink, sizeof(sink), 0);
        if (n == 0) return true;
        // A reset connection counts as closed too.
        if (n < 0 && errno != EINTR) return true;
    }
}

// ------------------------------------------------------------- TcpTestServer

TcpTestServer::TcpTestServer(int receiveBuffer, bool ipv6) {
    listenFd_ = ListenLoopback(64, receiveBuffer, &port_, ipv6);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
}

TcpTestServer::~TcpTestServer() {
    ::close(listenFd_);
    ::close(wakeFd_);
}

void TcpTestServer::Wake() {
    uint64_t one = 1;
    // The eventfd is not read again, so it stays readable: one call interrupts every thread in
    // WaitReadable and makes later waits fail as well.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
}

bool TcpTestServer::WaitReadable(int fd, int timeoutMs) const { return WaitFd(fd, wakeFd_, timeoutMs); }

int TcpTestServer::AcceptFd(std::chrono::milliseconds timeout) {
    if (!WaitReadable(listenFd_, static_cast<int>(timeout.count()))) return -1;
    return ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
}

std::unique_ptr<TcpPeer> TcpTestServer::Accept(std::chrono::milliseconds timeout) {
    int fd = AcceptFd(timeout);
    return fd < 0 ? nullptr : std::make_unique<TcpPeer>(fd);
}

// ------------------------------------------------------- FullBacklogListener

FullBacklogListener::FullBacklogListener() {
    // A backlog of 0 keeps the accept queue as short as the kernel allows, so a few connects fill
    // it.
    listenFd_ = ListenLoopback(0, 0, &port_);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    // Fill the accept queue: connects that complete and are never accepted.
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, so that a connect left without an answer shows up as a poll time-out
        // instead of hanging the constructor.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        // Stored before the poll, so the destructor also closes the socket that hangs.
        fillers_.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) break;  // this one already hangs: the queue is full
    }
}

FullBacklogListener::~FullBacklogListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listenFd_);
}

// Binds without listening, so connects are refused. The socket stays open for the object's
// lifetime, which keeps the port from being given to someone else, unlike UnusedLocalPort.
RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) throw std::runtime_error("bind failed");
    socklen_t len = sizeof(addr);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace kez::test
