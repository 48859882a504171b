#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace engine {

enum class AddressFamily { InterNetwork, InterNetworkV6 };

// Socket failures by kind; the names are what error texts carry.
enum class SocketError {
    Success,
    SocketError,
    HostNotFound,
    TryAgain,
    NoData,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    TimedOut,
    NetworkUnreachable,
    HostUnreachable,
    NotConnected,
    Shutdown,
    OperationAborted,
    AddressFamilyNotSupported,
    AccessDenied,
    NoBufferSpaceAvailable,
};

const char* SocketErrorName(SocketError error);
SocketError SocketErrorFromErrno(int err);

// A failure of a socket operation: its kind, the native error code and a message.
class SocketException : public std::runtime_error {
public:
    SocketException(SocketError error, int nativeCode, const std::string& message);
    SocketError Error() const { return error_; }
    int NativeErrorCode() const { return nativeCode_; }
    // Builds one from an errno value.
    static SocketException FromErrno(int err, const std::string& context = {});

private:
    SocketError error_;
    int nativeCode_;
};

// One resolved address with the port to connect to.
class IPEndPoint {
public:
    IPEndPoint() = default;
    IPEndPoint(const sockaddr* addr, socklen_t len);
    // Parses a literal IPv4 or IPv6 address; throws std::invalid_argument.
    static IPEndPoint Parse(const std::string& literal, uint16_t port);

    AddressFamily Family() const;
    uint16_t Port() const;
    void SetPort(uint16_t port);
    std::string Address() const;  // "127.0.0.1", "::1"
    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t RawLength() const { return length_; }

private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
};

// Name resolution through the system resolver, in the resolver's order.
// Resolver failures throw SocketException (HostNotFound, TryAgain, ...).
std::vector<IPEndPoint> ResolveHost(const std::string& host, uint16_t port);

// The lookup behind ResolveHost, the system resolver when none is set. A name
// lookup cannot be interrupted and may take seconds; tests set a slow one to
// stand for such a resolver (null restores the system one).
using NameLookup = std::vector<IPEndPoint> (*)(const std::string& host, uint16_t port);
void SetNameLookup(NameLookup lookup);
std::vector<IPEndPoint> SystemResolveHost(const std::string& host, uint16_t port);

enum class ConnectResult { Connected, TimedOut, Closed };

// A TCP socket whose blocking operations take time-outs and can be
// interrupted by Close() from any other thread. Close() releases the
// descriptors as soon as no operation is inside (the last one out releases
// them), so a closed socket holds none, and a thread still inside an
// operation never touches a reused descriptor. Operations after Close fail
// (OperationAborted) or do nothing.
class TcpSocket {
public:
    explicit TcpSocket(AddressFamily family);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    AddressFamily Family() const { return family_; }

    void SetReceiveBufferSize(int bytes);
    void SetSendBufferSize(int bytes);
    // Sends small writes at once instead of coalescing them (off by default).
    void SetNoDelay(bool enabled);
    int ReceiveBufferSize() const;
    int SendBufferSize() const;
    // Default time-out of Send in milliseconds; <= 0 waits without bound.
    void SetSendTimeout(int milliseconds) { sendTimeoutMs_.store(milliseconds); }
    int SendTimeout() const { return sendTimeoutMs_.load(); }

    // Connects within timeoutMs (<= 0: without bound). Returns Closed when
    // Close() interrupted the attempt; throws SocketException when refused,
    // unreachable and the like.
    ConnectResult Connect(const IPEndPoint& endPoint, int64_t timeoutMs);

    // Reads at most len bytes, blocking until some arrive. Returns 0 at the
    // end of the stream. Throws SocketException on failure, on a time-out
    // (timeoutMs > 0) and when the socket was closed (OperationAborted).
    size_t Receive(void* buffer, size_t len, int timeoutMs = 0);

    // Writes all len bytes within the send time-out. On failure throws
    // SocketException (TimedOut for the time-out); *written then says how
    // many bytes did go out.
    void Send(const void* data, size_t len, size_t* written = nullptr);
    void Send(const void* data, size_t len, int timeoutMs, size_t* written);

    bool Connected() const { return connected_.load(); }
    bool IsClosed() const { return closed_.load(); }

    // Ends the conversation in one or both directions.
    void Shutdown(int how = SHUT_RDWR);
    // Interrupts every blocked operation and fails all later ones. Safe from
    // any thread, any number of times.
    void Close();

    IPEndPoint LocalEndPoint() const;
    IPEndPoint RemoteEndPoint() const;

private:
    // Holds the descriptors open for one operation; false once closed.
    class Use {
    public:
        explicit Use(const TcpSocket& socket) : socket_(socket), entered_(socket.Enter()) {}
        ~Use() {
            if (entered_) socket_.Leave();
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        const TcpSocket& socket_;
        bool entered_;
    };
    bool Enter() const;
    void Leave() const;
    void ReleaseLocked() const;
    static SocketException ClosedError();
    // Waits for events on the socket or the wake-up; false on time-out.
    bool WaitFor(short events, int64_t timeoutMs);

    AddressFamily family_;
    mutable std::mutex useLock_;  // guards users_ and the release of the descriptors
    mutable int users_ = 0;
    mutable int fd_ = -1;
    mutable int wakeFd_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> sendTimeoutMs_{0};
};

}  // namespace engine
