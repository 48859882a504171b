/*
 * Runs blocking-style TCP calls with timeouts on non-blocking sockets, so that another thread can
 * end them by closing the socket. Connect, Receive and Send try the system call first and, when it
 * cannot finish, sleep in WaitFor, which polls the socket together with an eventfd that Close
 * signals. Calls hold a use count guarded by useLock_; after Close, the descriptors are released
 * when that count is zero. Failures from errno or getaddrinfo become a SocketException with a
 * portable code. Address values and host lookup, whose resolver can be replaced at run time, are
 * here too.
 */
#include "platform/net/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

// 3,153,600,000,000 ms. Converted to nanoseconds this is about 3.15e18, which still fits a signed
// 64-bit clock value (about 9.22e18); an uncapped int64_t of milliseconds could overflow when
// added to the current time.
constexpr int64_t kCenturyMs = int64_t(100) * 365 * 24 * 3600 * 1000;

// What is left until the deadline, as one poll can wait (at most INT_MAX ms).
int RemainingMs(Clock::time_point deadline) {
    // The cast drops fractions, so 0.4 ms left already gives 0. With 30 days left (2,592,000,000
    // ms) the result is capped at 2,147,483,647, and the caller has to wait again for the rest.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT_MAX));
}

SocketError FromGaiError(int code) {
    switch (code) {
        case EAI_NONAME: return SocketError::HostNotFound;
#ifdef EAI_NODATA
        case EAI_NODATA: return SocketError::NoData;
#endif
        case EAI_AGAIN: return SocketError::TryAgain;
        case EAI_FAMILY: return SocketError::AddressFamilyNotSupported;
        case EAI_MEMORY: return SocketError::NoBufferSpaceAvailable;
        default: return SocketError::SocketError;
    }
}

}  // namespace

const char* SocketErrorName(SocketError error) {
    switch (error) {
        case SocketError::Success: return "Success";
        case SocketError::SocketError: return "SocketError";
        case SocketError::HostNotFound: return "HostNotFound";
        case SocketError::TryAgain: return "TryAgain";
        case SocketError::NoData: return "NoData";
        case SocketError::ConnectionRefused: return "ConnectionRefused";
        case SocketError::ConnectionReset: return "ConnectionReset";
        case SocketError::ConnectionAborted: return "ConnectionAborted";
        case SocketError::TimedOut: return "TimedOut";
        case SocketError::NetworkUnreachable: return "NetworkUnreachable";
        case SocketError::HostUnreachable: return "HostUnreachable";
        case SocketError::NotConnected: return "NotConnected";
        case SocketError::Shutdown: return "Shutdown";
        case SocketError::OperationAborted: return "OperationAborted";
        case SocketError::AddressFamilyNotSupported: return "AddressFamilyNotSupported";
        case SocketError::AccessDenied: return "AccessDenied";
        case SocketError::NoBufferSpaceAvailable: return "NoBufferSpaceAvailable";
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer.
    return "SocketError";
}

// Several errno values share one code where callers need no finer distinction; the exact number
// survives as the native code of the exception built by FromErrno.
SocketError SocketErrorFromErrno(int err) {
    switch (err) {
        case 0: return SocketError::Success;
        case ECONNREFUSED: return SocketError::ConnectionRefused;
        case ECONNRESET: return SocketError::ConnectionReset;
        // Writing after the connection was shut down for sending gives EPIPE; Send suppresses the
        // signal so that this code is what the caller gets.
        case EPIPE: return SocketError::Shutdown;
        case ECONNABORTED: return SocketError::ConnectionAborted;
        case ETIMEDOUT: return SocketError::TimedOut;
        case ENETUNREACH:
        case ENETDOWN: return SocketError::NetworkUnreachable;
        case EHOSTUNREACH:
        case EHOSTDOWN: return SocketError::HostUnreachable;
        case ENOTCONN: return SocketError::NotConnected;
        case EAFNOSUPPORT: return SocketError::AddressFamilyNotSupported;
        case EACCES:
        case EPERM: return SocketError::AccessDenied;
        case ENOBUFS:
        case ENOMEM: return SocketError::NoBufferSpaceAvailable;
        case ECANCELED: return SocketError::OperationAborted;
        default: return SocketError::SocketError;
    }
}

SocketException::SocketException(SocketError error, int nativeCode, const std::string& message)
    : std::runtime_error(message), error_(error), nativeCode_(nativeCode) {}

SocketException SocketException::FromErrno(int err, const std::string& context) {
    std::string message = std::strerror(err);
    if (!context.empty()) message = context + ": " + message;
    return SocketException(SocketErrorFromErrno(err), err, message);
}

// ---------------------------------------------------------------- IPEndPoint

IPEndPoint::IPEndPoint(const sockaddr* addr, socklen_t len) {
    // The clamp keeps the copy inside storage_. A length of 0 is valid: nothing is copied and
    // length_ records that there is no address, which LocalEndPoint and RemoteEndPoint use on
    // failure.
    if (len > sizeof(storage_)) len = sizeof(storage_);
    std::memcpy(&storage_, addr, len);
    length_ = len;
}

IPEndPoint IPEndPoint::Parse(const std::string& literal, uint16_t port) {
    IPEndPoint ep;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, literal.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        // Ports are kept in network byte order: 443 (0x01BB) is stored as the bytes 01 BB. Port
        // and SetPort do the same conversion.
        v4.sin_port = htons(port);
        return IPEndPoint(reinterpret_cast<sockaddr*>(&v4), sizeof(v4));
    }
    if (inet_pton(AF_INET6, literal.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return IPEndPoint(reinterpret_cast<sockaddr*>(&v6), sizeof(v6));
    }
    throw std::invalid_argument("not an IP address: " + literal);
}

AddressFamily IPEndPoint::Family() const {
    // Anything that is not IPv6 is reported as IPv4, including an endpoint with no address.
    return storage_.ss_family == AF_INET6 ? AddressFamily::InterNetworkV6 : AddressFamily::InterNetwork;
}

uint16_t IPEndPoint::Port() const {
    if (storage_.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    if (storage_.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    return 0;
}

void IPEndPoint::SetPort(uint16_t port) {
    if (storage_.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
    else if (storage_.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
}

std::string IPEndPoint::Address() const {
    // INET6_ADDRSTRLEN has room for the longest text of either family with its terminator. For
    // another family the text stays empty.
    char text[INET6_ADDRSTRLEN] = {0};
    if (storage_.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, text, sizeof(text));
    } else if (storage_.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, text, sizeof(text));
    }
    return text;
}

namespace {

std::atomic<NameLookup> gNameLookup{nullptr};

}  // namespace

// Takes effect for later ResolveHost calls; a null lookup brings back the system resolver.
void SetNameLookup(NameLookup lookup) { gNameLookup.store(lookup); }

std::vector<IPEndPoint> ResolveHost(const std::string& host, uint16_t port) {
    // One load serves both the test and the call, so a concurrent SetNameLookup(nullptr) cannot
    // turn the tested pointer into null.
    if (NameLookup lookup = gNameLookup.load()) return lookup(host, port);
    return SystemResolveHost(host, port);
}

std::vector<IPEndPoint> SystemResolveHost(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a fixed socket type getaddrinfo may list the same address once for each type, giving
    // duplicate endpoints.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        // For EAI_SYSTEM the real cause is in errno; the other codes have their own numbering and
        // text.
        if (rc == EAI_SYSTEM) throw SocketException::FromErrno(errno, "getaddrinfo");
        throw SocketException(FromGaiError(rc), rc, gai_strerror(rc));
    }
    std::vector<IPEndPoint> result;
    for (addrinfo* it = list; it; it = it->ai_next) {
        if (it->ai_family != AF_INET && it->ai_family != AF_INET6) continue;
        IPEndPoint ep(it->ai_addr, it->ai_addrlen);
        // No service name was passed to getaddrinfo, so its addresses carry port 0 until this
        // call. The resolver's order is kept.
        ep.SetPort(port);
        result.push_back(ep);
    }
    freeaddrinfo(list);
    return result;
}

// ----------------------------------------------------------------- TcpSocket

TcpSocket::TcpSocket(AddressFamily family) : family_(family) {
    int domain = family == AddressFamily::InterNetworkV6 ? AF_INET6 : AF_INET;
    // Non-blocking, so that waiting happens in WaitFor, where Close can interrupt it.
    fd_ = ::socket(domain, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd_ < 0) throw SocketException::FromErrno(errno, "socket");
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        // The destructor does not run when a constructor throws, so the first descriptor is closed
        // here. errno is saved beforehand because close may change it.
        int err = errno;
        ::close(fd_);
        throw SocketException::FromErrno(err, "eventfd");
    }
}

// ---- descriptor use

bool TcpSocket::Enter() const {
    // Testing closed_ and raising the count under one lock means Close sees either this user or a
    // refusal, so descriptors are not released under an operation that got in. Each successful
    // Enter needs one Leave.
    std::lock_guard<std::mutex> guard(useLock_);
    if (closed_.load() || fd_ < 0) return false;
    ++users_;
    return true;
}

void TcpSocket::Leave() const {
    std::lock_guard<std::mutex> guard(useLock_);
    if (--users_ == 0 && closed_.load()) ReleaseLocked();
}

// The caller must hold useLock_. Setting both to -1 makes a second call harmless, as when the
// destructor runs after Close. Closing earlier would let the system give the number to another
// file while a thread still polls it.
void TcpSocket::ReleaseLocked() const {
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    fd_ = wakeFd_ = -1;
}

TcpSocket::~TcpSocket() {
    std::lock_guard<std::mutex> guard(useLock_);
    ReleaseLocked();
}

void TcpSocket::SetNoDelay(bool enabled) {
    Use use(*this);
    if (!use) return;
    int value = enabled ? 1 : 0;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value));
}

void TcpSocket::SetReceiveBufferSize(int bytes) {
    Use use(*this);
    if (!use) return;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0)
        throw SocketException::FromErrno(errno, "SO_RCVBUF");
}

void TcpSocket::SetSendBufferSize(int bytes) {
    Use use(*this);
    if (!use) return;
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) != 0)
        throw SocketException::FromErrno(errno, "SO_SNDBUF");
}

// Returns 0 for a closed socket. Linux reports twice the size that was set: 65536 reads back as
// 131072 if the system limit allows it.
int TcpSocket::ReceiveBufferSize() const {
    Use use(*this);
    int value = 0;
    socklen_t len = sizeof(value);
    if (use) ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &value, &len);
    return value;
}

int TcpSocket::SendBufferSize() const {
    Use use(*this);
    int value = 0;
    socklen_t len = sizeof(value);
    if (use) ::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &value, &len);
    return value;
}

SocketException TcpSocket::ClosedError() {
    return SocketException(SocketError::OperationAborted, ECANCELED, "The socket was closed");
}

// Returns true when the socket has an event and false at the deadline, and throws once the socket
// is closed. A timeout of 0 or less waits without limit. The caller must be counted as a user, or
// the descriptors could be released during the poll.
bool TcpSocket::WaitFor(short events, int64_t timeoutMs) {
    // Bounds beyond a century wait as long as a century.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::min<int64_t>(timeoutMs, kCenturyMs));
    for (;;) {
        if (closed_.load()) throw ClosedError();
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        int wait = timeoutMs > 0 ? RemainingMs(deadline) : -1;
        int rc = ::poll(fds, 2, wait);
        if (rc < 0) {
            if (errno == EINTR) continue;
            throw SocketException::FromErrno(errno, "poll");
        }
        // Checked before the socket's own events, because Close also shuts the socket down and
        // that would look like ordinary readiness.
        if (fds[1].revents) throw ClosedError();
        // One poll waits at most INT_MAX milliseconds: wait again until the
        // deadline.
        if (rc == 0) {
            if (Clock::now() >= deadline) return false;
            continue;
        }
        // Error and hang-up events count as ready too; the caller's next system call then reports
        // what happened.
        if (fds[0].revents) return true;
    }
}

// A timeout or a Close comes back as a result, while a network failure such as a refused
// connection throws. After a timeout the descriptor remains open until Close or destruction.
ConnectResult TcpSocket::Connect(const IPEndPoint& endPoint, int64_t timeoutMs) {
    Use use(*this);
    if (!use) return ConnectResult::Closed;
    int rc = ::connect(fd_, endPoint.Raw(), endPoint.RawLength());
    if (rc != 0 && errno != EINPROGRESS && errno != EINTR) throw SocketException::FromErrno(errno);
    if (rc != 0) {
        try {
            if (!WaitFor(POLLOUT, timeoutMs)) return ConnectResult::TimedOut;
        } catch (const SocketException& e) {
            if (e.Error() == SocketError::OperationAborted) return ConnectResult::Closed;
            throw;
        }
        // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for a connection,
        // else the errno value, such as ECONNREFUSED.
        int err = 0;
        socklen_t len = sizeof(err);
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) throw SocketException::FromErrno(err);
    }
    // Close may have run after the wait ended, and its shutdown must not be reported as a
    // connection.
    if (closed_.load()) return ConnectResult::Closed;
    connected_.store(true);
    return ConnectResult::Connected;
}

size_t TcpSocket::Receive(void* buffer, size_t len, int timeoutMs) {
    Use use(*this);
    if (!use) throw ClosedError();
    for (;;) {
        if (closed_.load()) throw ClosedError();
        ssize_t n = ::recv(fd_, buffer, len, 0);
        if (n >= 0) {
            // Zero bytes for a non-empty buffer means the peer has finished sending. With len 0
            // the result is also 0 but says nothing about the connection.
            if (n == 0 && len > 0) connected_.store(false);
            return static_cast<size_t>(n);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            int err = errno;
            connected_.store(false);
            throw SocketException::FromErrno(err);
        }
        // Nothing is buffered yet. After a wake-up recv is tried again, since another reader may
        // have taken the data; each such wait starts with the full timeout.
        if (!WaitFor(POLLIN, timeoutMs)) throw SocketException(SocketError::TimedOut, ETIMEDOUT, "The read timed out");
    }
}

void TcpSocket::Send(const void* data, size_t len, size_t* written) { Send(data, len, sendTimeoutMs_.load(), written); }

void TcpSocket::Send(const void* data, size_t len, int timeoutMs, size_t* written) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    // Kept current from here on, so after an exception the caller knows how much the system took:
    // if 4000 of 10000 bytes went out before a timeout, it reads 4000. Those bytes need not have
    // reached the peer.
    if (written) *written = 0;
    Use use(*this);
    if (!use) throw ClosedError();
    // One deadline covers the whole call, so a peer that drains slowly cannot extend it with every
    // partial write.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done < len) {
        if (closed_.load()) throw ClosedError();
        // MSG_NOSIGNAL turns a write to a broken connection into EPIPE instead of a SIGPIPE, which
        // by default ends the process.
        ssize_t n = ::send(fd_, bytes + done, len - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            if (written) *written = done;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            int err = errno;
            connected_.store(false);
            throw SocketException::FromErrno(err);
        }
        int wait = timeoutMs > 0 ? RemainingMs(deadline) : 0;
        // Must throw here: WaitFor takes 0 as no limit, so passing an expired wait on would block
        // indefinitely.
        if (timeoutMs > 0 && wait == 0) throw SocketException(SocketError::TimedOut, ETIMEDOUT, "The write timed out");
        if (!WaitFor(POLLOUT, timeoutMs > 0 ? wait : 0))
            throw SocketException(SocketError::TimedOut, ETIMEDOUT, "The write timed out");
    }
}

void TcpSocket::Shutdown(int how) {
    Use use(*this);
    if (use) ::shutdown(fd_, how);
}

void TcpSocket::Close() {
    std::lock_guard<std::mutex> guard(useLock_);
    // The exchange lets only the first call go on, and it sets the flag before the wake-up, so a
    // woken thread already finds the socket closed.
    if (closed_.exchange(true)) return;
    connected_.store(false);
    if (fd_ < 0) return;
    uint64_t one = 1;
    // The eventfd is never read, so it stays readable and wakes every thread in WaitFor, including
    // one that reaches its poll later.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
    ::shutdown(fd_, SHUT_RDWR);
    // The operations still inside wake up; the last one out releases the
    // descriptors.
    if (users_ == 0) ReleaseLocked();
}

IPEndPoint TcpSocket::LocalEndPoint() const {
    Use use(*this);
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    // A closed socket or a failed query gives an endpoint of length 0 instead of an exception.
    if (!use || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) len = 0;
    return IPEndPoint(reinterpret_cast<sockaddr*>(&addr), len);
}

IPEndPoint TcpSocket::RemoteEndPoint() const {
    Use use(*this);
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (!use || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) len = 0;
    return IPEndPoint(reinterpret_cast<sockaddr*>(&addr), len);
}

}  // namespace engine
