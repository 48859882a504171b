#include "tests/support/GameTestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kez::test {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int ListenLoopback(int backlog, int receiveBuffer, uint16_t* port, bool ipv6 = false) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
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

bool WaitReadable(int fd, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    return n > 0 && fds[0].revents && !(wakeFd >= 0 && fds[1].revents);
}

}  // namespace

std::vector<uint8_t> EncodeReplyHeader(uint32_t length, uint16_t type, uint32_t sequenceF, uint32_t sequenceB) {
    std::vector<uint8_t> out;
    PutU32(out, length);
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(type >> 8));
    PutU32(out, sequenceF);
    PutU32(out, sequenceB);
    return out;
}

std::vector<uint8_t> EncodeReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB,
                                 const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out = EncodeReplyHeader(static_cast<uint32_t>(payload.size()), type, sequenceF, sequenceB);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// ------------------------------------------------------------------ GamePeer

GamePeer::GamePeer(int fd) : fd_(fd) {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

GamePeer::~GamePeer() { Close(); }

void GamePeer::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool GamePeer::ReadExact(void* buffer, size_t length, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(fd_, -1, static_cast<int>(left.count()))) return false;
        ssize_t n = ::recv(fd_, out + done, length - done, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<RequestFrame> GamePeer::ReadRequest(std::chrono::milliseconds timeout) {
    uint8_t header[10];
    if (!ReadExact(header, sizeof(header), timeout)) return std::nullopt;
    RequestFrame frame;
    frame.length = GetU32(header);
    frame.type = static_cast<uint16_t>(header[4] | (header[5] << 8));
    frame.sequence = GetU32(header + 6);
    frame.payload.resize(frame.length);
    if (frame.length && !ReadExact(frame.payload.data(), frame.length, timeout)) return std::nullopt;
    return frame;
}

bool GamePeer::Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool GamePeer::WriteBytewise(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        if (::send(fd_, &b, 1, MSG_NOSIGNAL) != 1) return false;
        // Shapes the stream into one segment per byte; waits for nothing.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool GamePeer::SendReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB, const std::vector<uint8_t>& payload) {
    return Write(EncodeReply(type, sequenceF, sequenceB, payload));
}

bool GamePeer::WaitForClose(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t sink[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(fd_, -1, static_cast<int>(left.count()))) return false;
        ssize_t n = ::recv(fd_, sink, sizeof(sink), 0);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) return true;
    }
}

// ------------------------------------------------------------ GameTestServer

GameTestServer::GameTestServer(int receiveBuffer, bool ipv6) {
    listenFd_ = ListenLoopback(64, receiveBuffer, &port_, ipv6);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
}

GameTestServer::~GameTestServer() {
    stop_.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
    if (echoThread_.joinable()) echoThread_.join();
    {
        std::lock_guard<std::mutex> guard(peersLock_);
        for (auto& t : peerThreads_) t.join();
    }
    ::close(listenFd_);
    ::close(wakeFd_);
}

std::unique_ptr<GamePeer> GameTestServer::Accept(std::chrono::milliseconds timeout) {
    if (!WaitReadable(listenFd_, wakeFd_, static_cast<int>(timeout.count()))) return nullptr;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<GamePeer>(fd);
}

void GameTestServer::StartEcho() {
    echoThread_ = std::thread(&GameTestServer::EchoLoop, this);
}

void GameTestServer::EchoLoop() {
    while (!stop_.load()) {
        if (!WaitReadable(listenFd_, wakeFd_, 1000)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> guard(peersLock_);
        peerThreads_.emplace_back([this, fd] {
            GamePeer peer(fd);
            uint32_t answered = 0;
            while (!stop_.load()) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
                if (::poll(fds, 2, 1000) <= 0) continue;
                if (fds[1].revents) break;
                auto frame = peer.ReadRequest(5s);
                if (!frame) break;
                if (!peer.SendReply(frame->type, frame->sequence, ++answered, frame->payload)) break;
            }
        });
    }
}

// ------------------------------------------------------- FullBacklogListener

FullBacklogListener::FullBacklogListener() {
    listenFd_ = ListenLoopback(0, 0, &port_);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    // Fill the accept queue: connects that complete and are never accepted.
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        fillers_.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) break;  // this one already hangs: the queue is full
    }
}

FullBacklogListener::~FullBacklogListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listenFd_);
}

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
