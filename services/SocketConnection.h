#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "services/SocketConnectionSync.h"
#include "services/WireCodec.h"

namespace engine {
class SocketException;
}

namespace kez {

enum class GSEventType : int {
    Connecting = 0,  // declared for scripts, never produced
    ConnectTimedout = 1,
    SendTimedout = 2,
    Connected = 3,
    Disconnected = 4,
    Message = 5,
    Error = 6,
};

const char* GSEventTypeName(GSEventType type);

// One event handed from the background threads to the frame update.
struct GSEvent {
    GSEventType Type = GSEventType::Connecting;
    uint16_t MessageID = 0;
    uint32_t SequenceIDf = 0;
    uint32_t SequenceIDb = 0;
    std::vector<uint8_t> Message;
    std::string ErrorText;
    // The connect attempt the event belongs to.
    uint64_t ConnectionId = 0;

    GSEvent() = default;
    GSEvent(GSEventType type, std::string errorText);
    GSEvent(GSEventType type, uint16_t messageId, uint32_t sequenceF, uint32_t sequenceB, std::vector<uint8_t> payload,
            std::string errorText);
};

// One queued request.
struct GSSendData {
    uint32_t Length = 0;
    uint16_t Type = 0;
    uint32_t SequenceIDf = 0;
    std::vector<uint8_t> Data;

    GSSendData() = default;
    GSSendData(uint16_t type, uint32_t sequenceF, std::vector<uint8_t> payload);
};

// Raised to a caller that uses an object after its disposal.
class ObjectDisposedException : public std::logic_error {
public:
    explicit ObjectDisposedException(const std::string& objectName);
    const std::string& ObjectName() const { return objectName_; }

private:
    std::string objectName_;
};

class SocketConnection;

using SocketConnected = std::function<void(SocketConnection* connection)>;
using SendTimedout = std::function<void(SocketConnection* connection)>;
using ConnectTimedout = std::function<void(SocketConnection* connection)>;
using SocketDisconnected = std::function<void(SocketConnection* connection)>;
using SocketError = std::function<void(SocketConnection* connection, const std::string& errorText)>;
// The payload is the reply's bytes, valid during the call (scripts receive
// it as a byte string).
using SocketMessage = std::function<void(SocketConnection* connection, uint16_t messageType, uint32_t sequenceF,
                                         uint32_t sequenceB, std::string_view payload)>;

// Values the first Connect applies, the largest reply accepted, and the
// bounds of the replies waiting for the frame update: once either is reached
// the reader stops reading, so that TCP flow control holds the server back
// until the frames catch up (a single reply always fits an empty queue).
struct SocketConnectionSettings {
    int sendTimeoutMs = 15000;
    int connectTimeoutMs = 10000;
    uint32_t maxPayloadSize = 16u * 1024u * 1024u;
    size_t maxQueuedReplies = 4096;
    size_t maxQueuedReplyBytes = 32u * 1024u * 1024u;
};

// One TCP conversation with the game server. Requests are written by a send
// thread; the connect thread, the reader and the send thread dispatch events
// into a queue that a process thread relays to the main-thread queue, which
// the frame update drains into the script handlers. All public operations
// except DispatchEvent belong to the main thread.
class SocketConnection {
public:
    static constexpr size_t kSendBufferSize = 20480;
    static constexpr int kReceiveBufferSize = 20480;
    static constexpr int kSocketSendBufferSize = 8192;
    static constexpr int kIdleWaitMs = 1000;
    static constexpr size_t kHeaderSize = wire::kRequestHeaderSize;
    static constexpr size_t kReplyHeaderSize = 14;

    // A new connection on a new scene object "SocketConnection" (in the
    // scene "AppScene" when it exists) whose SocketConnectionComponent runs
    // the frame update. Dispose destroys that object. The connection is
    // destroyed on a thread of its own once released, so that joining its
    // threads never holds up a frame.
    static std::shared_ptr<SocketConnection> Create();
    // The frame update of every live connection, for hosts that run no
    // player loop (tools, benchmarks).
    static void UpdateAll(float gameTime);
    // Disposes every live connection (a restart of the script state).
    // Returns how many there were.
    static size_t DisposeAll();
    static size_t LiveCount();
    // Settings copied by every connection made afterwards.
    static SocketConnectionSettings& DefaultSettings();

    SocketConnection();
    // Stops and joins every thread, also without Dispose.
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    void Connect(const std::string& host, uint16_t port);
    void Send(uint16_t messageType, uint32_t sequenceF, const uint8_t* payload, size_t length);
    void Send(uint16_t messageType, uint32_t sequenceF, std::string_view payload) {
        Send(messageType, sequenceF, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    }
    void Send(uint16_t messageType, uint32_t sequenceF, const std::vector<uint8_t>& payload) {
        Send(messageType, sequenceF, payload.data(), payload.size());
    }
    uint32_t NextSequence();
    void CancelCurrentSend();
    void ResumeSend();
    void Disconnect(bool force = false);
    void Dispose();

    // The frame update: delivers the queued events to the handlers.
    void Update(float gameTime);

    // Hands an event to the main thread; any thread.
    void DispatchEvent(GSEvent&& event);

    const std::string& Host() const { return host_; }
    uint16_t Port() const { return port_; }
    int SendTimeout() const { return sendTimeOut_.load(); }
    void SetSendTimeout(int milliseconds);
    // Seconds; kept in milliseconds of a wide type, so any int fits. A value
    // of 0 or less makes the next connect attempt use the default.
    int ConnectionTimeout() const { return static_cast<int>(connectTimeoutMs_.load() / 1000); }
    void SetConnectionTimeout(int seconds) { connectTimeoutMs_.store(static_cast<int64_t>(seconds) * 1000); }
    uint32_t MaxPayloadSize() const { return maxPayload_.load(); }
    void SetMaxPayloadSize(uint32_t bytes) { maxPayload_.store(bytes); }
    bool IsSocketConnected() const;
    bool IsClosed() const;
    bool IsDisposed() const { return disposed_.load(); }
    // Replies read but not yet handed to the handlers.
    size_t QueuedReplyCount() const;
    float LastSendTime() const { return lastSendTime_.load(); }
    float LastReceiveTime() const { return lastReceiveTime_.load(); }

    // Applied by the first Connect; change before it.
    SocketConnectionSettings& Settings() { return settings_; }

    SocketConnected OnSocketConnected;
    SendTimedout OnSendTimedout;
    ConnectTimedout OnConnectTimedout;
    SocketDisconnected OnSocketDisconnected;
    SocketError OnSocketError;
    SocketMessage OnSocketMessage;

private:
    struct Link;

    void Init();
    std::shared_ptr<Link> CurrentLink() const;
    void CloseLink(const std::shared_ptr<Link>& link, bool abandon);
    void OnClosed(const std::shared_ptr<Link>& link);
    void OnError(const std::shared_ptr<Link>& link, const std::string& text);
    void OnError(const std::shared_ptr<Link>& link, const engine::SocketException& failure);
    void Dispatch(const std::shared_ptr<Link>& link, GSEvent&& event);

    void ConnectThread(uint64_t generation, std::string host, uint16_t port, std::thread previous);
    // The bound of the next connect attempt in milliseconds.
    int64_t EffectiveConnectTimeoutMs() const;
    void ReadThread(std::shared_ptr<Link> link);
    bool Feed(const std::shared_ptr<Link>& link, const uint8_t* data, size_t length);
    // Blocks the reader while the queued replies are at their bounds.
    void WaitForQueueRoom(const std::shared_ptr<Link>& link, size_t bytes);
    void QueueRoomChanged();

    void SendThread();
    // Returns true when the send thread should wait before its next pass.
    bool WriteFrame(const std::shared_ptr<Link>& link, uint64_t serial, size_t total);
    void ProcessThread();
    void ProcessEvent(GSEvent& event);
    void StopThreads();

    SocketConnectionSettings settings_;

    mutable std::mutex linkLock_;
    std::shared_ptr<Link> link_;  // the client and stream of the latest attempt
    uint64_t connectGeneration_ = 0;
    uint64_t nextLinkId_ = 1;

    AutoResetEvent sendEvent_;
    AutoResetEvent msgEvent_;

    std::thread sendThread_;
    std::thread processThread_;
    std::thread connectThread_;
    std::thread readThread_;  // touched only by connect threads (serialised) and the destructor

    std::mutex msgLock_;
    RingQueue<GSEvent> msgQueue_;
    std::mutex sendLock_;
    RingQueue<GSSendData> sendQueue_;
    uint64_t sendHeadSerial_ = 0;  // bumped whenever the head frame leaves the queue
    std::mutex queueLock_;
    RingQueue<GSEvent> queue_;
    RingQueue<GSEvent> delivering_;  // main thread only

    // Replies anywhere between the reader and the handlers.
    mutable std::mutex flowLock_;
    std::condition_variable flowRoom_;
    size_t queuedReplies_ = 0;
    size_t queuedReplyBytes_ = 0;

    uint32_t sendSequencef_ = 0;

    // Send thread only.
    std::vector<uint8_t> sendBuffer_;
    uint64_t partialLink_ = 0;
    uint64_t partialSerial_ = 0;
    size_t partialWritten_ = 0;

    // Read thread only.
    wire::FrameReader reader_;
    std::vector<uint8_t> receiveBuffer_;

    std::atomic<bool> pauseSending_{false};
    std::atomic<bool> disposed_{false};
    std::atomic<int> sendTimeOut_{0};
    std::atomic<int64_t> connectTimeoutMs_{0};
    std::atomic<uint32_t> maxPayload_;
    bool isInitialize_ = false;
    std::atomic<float> currTime_{-1.0f};
    std::atomic<float> lastSendTime_{0.0f};
    std::atomic<float> lastReceiveTime_{0.0f};

    std::string host_;
    uint16_t port_ = 0;
    engine::Ref<engine::GameObject> gameObject_;

    BufferPool pool_;
};

}  // namespace kez
