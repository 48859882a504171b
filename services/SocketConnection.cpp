/*
 * Keeps a TCP connection running on background threads and reports what happens to it through
 * handlers called from Update. A request travels from Send through sendQueue_ to the send thread;
 * received bytes go from the reader through Feed, and the resulting events pass msgQueue_, the
 * relay thread and queue_ before Update delivers them. A connect attempt that gets as far as a
 * socket has its own Link, whose atomic flags let several threads race to close it, while a
 * generation counter makes an overtaken attempt give up. The first Connect starts the send and
 * relay threads. Dispose only signals the end; joining is left to the destructor, which for
 * connections from Create normally runs on the reaper thread.
 */
#include "services/SocketConnection.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include <pthread.h>

#include "core/KEZLog.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/ResetList.h"
#include "platform/net/TcpSocket.h"
#include "platform/scene/Scene.h"
#include "services/SocketConnectionComponent.h"

namespace kez {

namespace {

// Serves as the log tag, the name of the scene object and the object name in
// ObjectDisposedException.
constexpr const char* kTag = "SocketConnection";

void EngineLog(const std::string& text) { engine::Debug::Log(text); }
void EngineLogError(const std::string& text) { engine::Debug::LogError(text); }
void TaggedInfo(const std::string& text) { KEZLog::Info(kTag, text); }
void TaggedException(const std::exception& e) { KEZLog::LogException(kTag, e); }

// Names show in debuggers and in /proc (at most 15 characters).
void NameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

// The lock guards the lists and the flag, but is not held while a connection updates or is
// disposed, because Unregister takes the same non-recursive mutex. Between those locked sections
// scratch belongs to the one UpdateAll that set updating.
struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<SocketConnection>> live;
    std::vector<std::shared_ptr<SocketConnection>> scratch;
    bool updating = false;
};

Registry& TheRegistry() {
    // Never destroyed: connections still alive at exit must not be joined
    // during static destruction.
    static Registry* registry = new Registry();
    return *registry;
}

// Finds the connection by address. One built directly through the constructor was never listed, so
// nothing happens for it. The list's reference moves into the posted task before the emptied slot
// is erased, so erasing cannot run a destructor under the lock.
void Unregister(const SocketConnection* connection) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = std::find_if(r.live.begin(), r.live.end(), [connection](const auto& p) { return p.get() == connection; });
    if (it != r.live.end()) {
        // Released on the next frame: a connection disposed by its own
        // handler is never destroyed inside its update.
        engine::MainThread::Post([keep = std::move(*it)]() mutable { keep.reset(); });
        r.live.erase(it);
    }
}

// Connections made by Create end here, on a thread of their own: their
// destructor joins their threads, and a connect thread may be inside a name
// lookup that nothing can interrupt, so no frame (the release after Dispose,
// the scripts' collector) ever waits for that. At exit the connections given
// so far are still destroyed before the services they log to.
class Reaper;
// Lets the reset hook find an existing reaper without creating one; null before the first release
// and again once destruction begins.
std::atomic<Reaper*> gReaper{nullptr};
// Tells Release that the static reaper has been destroyed, so a connection released later during
// exit is deleted in place instead of being given to a dead object.
std::atomic<bool> gReaperGone{false};

class Reaper {
public:
    // Made by the first release, so that it goes at exit before the
    // services that the connections it holds log to.
    static Reaper& Instance() {
        static Reaper reaper;
        return reaper;
    }
    Reaper() { gReaper.store(this); }
    // The pointer is cleared first so that the reset hook no longer finds this object. The join
    // then waits for Run to empty the queue, and only after that does the flag send later releases
    // down the direct path.
    ~Reaper() {
        gReaper.store(nullptr);
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        gReaperGone.store(true);
    }
    // The worker starts with the first connection given. The joinable test runs under the lock, so
    // two simultaneous callers cannot both start a thread.
    void Give(SocketConnection* connection) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            pending_.push_back(connection);
            if (!thread_.joinable()) thread_ = std::thread(&Reaper::Run, this);
        }
        wake_.notify_one();
    }
    // Waits until every connection given so far is destroyed (a reset of
    // the process-wide state, so that nothing of one test reaches the next).
    void Drain() {
        std::unique_lock<std::mutex> guard(lock_);
        // An empty queue is not enough: Run takes a connection off the queue before deleting it,
        // and busy_ covers that gap.
        idle_.wait(guard, [this] { return pending_.empty() && !busy_; });
    }

private:
    void Run() {
        NameThread("gs-reaper");
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
            // Stopping counts only once the queue is empty, so connections given before exit are
            // still deleted.
            if (pending_.empty()) return;
            SocketConnection* connection = pending_.front();
            pending_.pop_front();
            busy_ = true;
            // The destructor may block for long while it joins threads. Without the unlock, Give
            // would block with it, and so would the thread that dropped the last reference.
            guard.unlock();
            delete connection;
            guard.lock();
            busy_ = false;
            if (pending_.empty()) idle_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<SocketConnection*> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The deleter of the shared pointers made by Create; it runs on whichever thread drops the last
// reference.
void Release(SocketConnection* connection) {
    if (gReaperGone.load()) delete connection;
    else Reaper::Instance().Give(connection);
}

const bool kReaperReset = engine::ResetList::Add("kez.SocketConnection.Released", [] {
    if (Reaper* reaper = gReaper.load()) reaper->Drain();
});

}  // namespace

// One connect attempt: its client, whether its stream is open, and its
// closed latch.
struct SocketConnection::Link {
    // Stays 0 for the placeholder made by the constructor; published attempts count from 1, so
    // their events cannot match the placeholder.
    uint64_t id = 0;
    std::shared_ptr<engine::TcpSocket> client;
    // Set before the link is published and cleared by the first closer, which alone calls Close on
    // the client. A reader waiting for queue room also takes the cleared flag as its signal to
    // stop waiting.
    std::atomic<bool> hasClient{false};
    // Set once the connect has succeeded and the send options are in place; until then the send
    // thread leaves the link alone.
    std::atomic<bool> hasStream{false};
    // Set by the first OnClosed, so a link reports Disconnected at most once even when a forced
    // Disconnect and the reader both notice the end.
    std::atomic<bool> closed{false};
    // Closed from this side (Disconnect, a new connect, disposal): replies
    // still queued for it are no longer handed to the scripts.
    std::atomic<bool> abandoned{false};
};

const char* GSEventTypeName(GSEventType type) {
    switch (type) {
        case GSEventType::Connecting: return "Connecting";
        case GSEventType::ConnectTimedout: return "ConnectTimedout";
        case GSEventType::SendTimedout: return "SendTimedout";
        case GSEventType::Connected: return "Connected";
        case GSEventType::Disconnected: return "Disconnected";
        case GSEventType::Message: return "Message";
        case GSEventType::Error: return "Error";
    }
    return "Unknown";
}

GSEvent::GSEvent(GSEventType type, std::string errorText) : Type(type), ErrorText(std::move(errorText)) {}

GSEvent::GSEvent(GSEventType type, uint16_t messageId, uint32_t sequenceF, uint32_t sequenceB,
                 std::vector<uint8_t> payload, std::string errorText)
    : Type(type),
      MessageID(messageId),
      SequenceIDf(sequenceF),
      SequenceIDb(sequenceB),
      Message(std::move(payload)),
      ErrorText(std::move(errorText)) {}

// Members are initialised in their declared order, Length before Data, so the size is read before
// the payload is moved away. Declaring Data first would leave Length describing a moved-from
// vector.
GSSendData::GSSendData(uint16_t type, uint32_t sequenceF, std::vector<uint8_t> payload)
    : Length(static_cast<uint32_t>(payload.size())), Type(type), SequenceIDf(sequenceF), Data(std::move(payload)) {}

ObjectDisposedException::ObjectDisposedException(const std::string& objectName)
    : std::logic_error("Cannot access a disposed object.\nObject name: '" + objectName + "'."),
      objectName_(objectName) {}

// ------------------------------------------------------------- registry

std::shared_ptr<SocketConnection> SocketConnection::Create() {
    // The custom deleter sends the final release to the reaper rather than running the joining
    // destructor on the releasing thread.
    std::shared_ptr<SocketConnection> connection(new SocketConnection(), &Release);
    engine::GameObject* object = engine::GameObject::Create(kTag);
    engine::Scene app = engine::SceneManager::GetSceneByName("AppScene");
    if (app.IsValid() && object->scene() != app) engine::SceneManager::MoveGameObjectToScene(object, app);
    object->AddComponent<SocketConnectionComponent>(connection);
    // Kept so that Dispose can destroy the scene object; a connection built directly has no object
    // here and skips that step.
    connection->gameObject_ = engine::Ref<engine::GameObject>(object);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.live.push_back(connection);
    return connection;
}

void SocketConnection::UpdateAll(float gameTime) {
    Registry& r = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // A handler that calls UpdateAll would otherwise overwrite scratch while the outer call is
        // still iterating over it.
        if (r.updating) return;
        r.updating = true;
        // Handlers may create or dispose connections, which changes live, so the loop walks a
        // copy. A connection created during the pass gets its first update in the next one.
        r.scratch.assign(r.live.begin(), r.live.end());
    }
    for (auto& connection : r.scratch) {
        // A handler earlier in this pass may have disposed a connection that is still in the copy.
        if (!connection->IsDisposed()) connection->Update(gameTime);
    }
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // Plain references to connections still in the live list: clearing
        // destroys nothing.
        for (auto& connection : r.scratch) connection.reset();
        r.scratch.clear();
        r.updating = false;
    }
}

size_t SocketConnection::DisposeAll() {
    Registry& r = TheRegistry();
    std::vector<std::shared_ptr<SocketConnection>> all;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // Dispose removes each connection from live under the same lock, so the loop needs its own
        // list and must run unlocked. The returned count is the size of that list.
        all = r.live;
    }
    for (auto& connection : all) connection->Dispose();
    return all.size();
}

size_t SocketConnection::LiveCount() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.live.size();
}

SocketConnectionSettings& SocketConnection::DefaultSettings() {
    static SocketConnectionSettings settings;
    return settings;
}

// ------------------------------------------------------------- lifetime

SocketConnection::SocketConnection()
    : settings_(DefaultSettings()),
      sendBuffer_(kSendBufferSize),
      reader_(wire::FrameReader::Direction::Replies, [this](size_t size) { return pool_.Acquire(size); }),
      receiveBuffer_(kReceiveBufferSize) {
    maxPayload_.store(settings_.maxPayloadSize);
    // A placeholder with all flags false keeps link_ non-null from the start; IsSocketConnected,
    // IsClosed and the send thread dereference it without a test.
    link_ = std::make_shared<Link>();
}

SocketConnection::~SocketConnection() { StopThreads(); }

// Ends the threads in three stages: mark the object disposed, wake whatever may be waiting, then
// join. It works whether or not Dispose ran before, and threads that were never started are
// skipped by the joinable tests.
void SocketConnection::StopThreads() {
    disposed_.store(true);
    {
        std::lock_guard<std::mutex> guard(linkLock_);
        // Raised under the lock that ConnectThread holds to publish its link. Either the link is
        // already published, and the CloseLink below reaches it, or the attempt sees the change
        // and gives up.
        ++connectGeneration_;
    }
    sendEvent_.Set();
    CloseLink(CurrentLink(), true);
    msgEvent_.Set();
    QueueRoomChanged();
    // The latest connect thread joins the earlier ones before it ends.
    if (connectThread_.joinable()) connectThread_.join();
    // Joined after the connect thread, because that thread may still be assigning readThread_;
    // looking at it earlier would race with the assignment.
    if (readThread_.joinable()) readThread_.join();
    if (sendThread_.joinable()) sendThread_.join();
    if (processThread_.joinable()) processThread_.join();
}

// Runs once, from the first Connect. It copies the settings over the live values, so a timeout or
// payload limit set through the setters before that call is replaced; change Settings() instead.
void SocketConnection::Init() {
    sendTimeOut_.store(settings_.sendTimeoutMs);
    connectTimeoutMs_.store(settings_.connectTimeoutMs);
    maxPayload_.store(settings_.maxPayloadSize);
    lastSendTime_.store(-1.0f);
    lastReceiveTime_.store(-1.0f);
    sendThread_ = std::thread(&SocketConnection::SendThread, this);
    processThread_ = std::thread(&SocketConnection::ProcessThread, this);
    isInitialize_ = true;
}

// Closing the socket ends the reader, which then reports Disconnected by itself. With force the
// event is queued at once, even if no reader ever ran, and the closed latch stops the reader from
// reporting it again.
void SocketConnection::Disconnect(bool force) {
    auto link = CurrentLink();
    CloseLink(link, true);
    if (force) OnClosed(link);
}

void SocketConnection::Dispose() {
    // The exchange makes a second call, including one from a handler during disposal, return
    // without effect.
    if (disposed_.exchange(true)) return;
    sendEvent_.Set();
    Disconnect(false);
    msgEvent_.Set();
    QueueRoomChanged();
    if (engine::GameObject* object = gameObject_.get()) engine::Object::Destroy(object);
    // Last, because it gives up the registry's reference. The threads have only been told to stop
    // at this point; the destructor joins them.
    Unregister(this);
}

// ------------------------------------------------------------- links

std::shared_ptr<SocketConnection::Link> SocketConnection::CurrentLink() const {
    std::lock_guard<std::mutex> guard(linkLock_);
    return link_;
}

// Callable from several threads at once: each exchange lets just one caller perform its step. A
// null link is ignored. It queues no event, so callers that want one dispatch it themselves.
void SocketConnection::CloseLink(const std::shared_ptr<Link>& link, bool abandon) {
    if (!link) return;
    // Marked before the socket closes, so a connect attempt woken by the close already sees that
    // this side caused it and stays silent.
    if (abandon) link->abandoned.store(true);
    if (link->hasStream.exchange(false)) EngineLog("[SocketConnection] stream dispose");
    if (link->hasClient.exchange(false)) {
        EngineLog("[SocketConnection] _client dispose");
        link->client->Close();
    }
    // A reader held back by full queues ends with its stream.
    QueueRoomChanged();
}

void SocketConnection::OnClosed(const std::shared_ptr<Link>& link) {
    if (link->closed.exchange(true)) return;
    Dispatch(link, GSEvent(GSEventType::Disconnected, std::string()));
}

void SocketConnection::OnError(const std::shared_ptr<Link>& link, const std::string& text) {
    Dispatch(link, GSEvent(GSEventType::Error, text));
}

// Builds the text as a plus sign and the error name, then the native code, then the message,
// separated by semicolons.
void SocketConnection::OnError(const std::shared_ptr<Link>& link, const engine::SocketException& failure) {
    OnError(link, "+" + std::string(engine::SocketErrorName(failure.Error())) + ";" +
                      std::to_string(failure.NativeErrorCode()) + ";" + failure.what());
}

// Stamps the event with its attempt so that ProcessEvent can recognise replies of an older one. A
// failure before the link is published, such as in the name lookup, has a null link and gets 0.
void SocketConnection::Dispatch(const std::shared_ptr<Link>& link, GSEvent&& event) {
    event.ConnectionId = link ? link->id : 0;
    DispatchEvent(std::move(event));
}

bool SocketConnection::IsSocketConnected() const {
    auto link = CurrentLink();
    return link->hasClient.load() && link->client && link->client->Connected();
}

bool SocketConnection::IsClosed() const { return CurrentLink()->closed.load(); }

void SocketConnection::SetSendTimeout(int milliseconds) {
    // Stored for later connects and for the send thread, which passes the current value with each
    // write; a stream that is already open gets the option below as well.
    sendTimeOut_.store(milliseconds);
    auto link = CurrentLink();
    if (link->hasStream.load()) link->client->SetSendTimeout(milliseconds);
}

// ------------------------------------------------------------- connecting

void SocketConnection::Connect(const std::string& host, uint16_t port) {
    if (!isInitialize_) Init();
    // Callers must be ready for this exception; Send, CancelCurrentSend and ResumeSend return
    // silently on a disposed connection instead.
    if (disposed_.load()) throw ObjectDisposedException(kTag);
    host_ = host;
    port_ = port;
    uint64_t generation;
    std::shared_ptr<Link> previous;
    {
        std::lock_guard<std::mutex> guard(linkLock_);
        // Taking a new number and reading the old link under one lock leaves no gap. If attempt 1
        // has published, its link is closed below; if not, it later compares its 1 with the
        // current 2 and stops.
        generation = ++connectGeneration_;
        previous = link_;
    }
    // The earlier connection ends now, so that nothing of it reaches the
    // scripts after this call except its close.
    CloseLink(previous, true);
    // The old thread is handed to the new one, which joins it, so the main thread never waits for
    // a slow name lookup. However many attempts pile up, connectThread_ holds only the newest and
    // each thread holds the one before.
    std::thread earlier = std::move(connectThread_);
    connectThread_ = std::thread(&SocketConnection::ConnectThread, this, generation, host, port, std::move(earlier));
    EngineLog("[SocketConnection] GameConnect: " + host + ":" + std::to_string(port) +
              ", GameConnect: connection created");
}

// Uses the live value when positive, then the connection's own setting, then the built-in default.
// With SetConnectionTimeout(0) and a setting of 5000 the result is 5000; with a setting of 0 as
// well it is 10000.
int64_t SocketConnection::EffectiveConnectTimeoutMs() const {
    const int64_t set = connectTimeoutMs_.load();
    if (set > 0) return set;
    // An unbounded connect would wait forever on a listener whose backlog is
    // full: 0 or less means the default.
    return settings_.connectTimeoutMs > 0 ? settings_.connectTimeoutMs : SocketConnectionSettings{}.connectTimeoutMs;
}

// Carries one attempt from name lookup to a running reader. After each step that can take long it
// checks whether it is still the newest, and an overtaken attempt leaves without an event.
void SocketConnection::ConnectThread(uint64_t generation, std::string host, uint16_t port, std::thread previous) {
    NameThread("gs-connect");
    // Everything of the earlier attempts is dispatched before this one starts.
    if (previous.joinable()) previous.join();
    // The old reader must be gone: assigning to a joinable std::thread terminates the program, and
    // reader_ and receiveBuffer_ are shared by successive connections. It does end, because
    // Connect has already closed its link.
    if (readThread_.joinable()) readThread_.join();
    // True once a newer Connect, disposal or the destructor has made this attempt pointless.
    auto superseded = [&] {
        std::lock_guard<std::mutex> guard(linkLock_);
        return disposed_.load() || generation != connectGeneration_;
    };
    if (superseded()) return;
    // A send timeout on the previous connection may have left sending paused, which would hold up
    // the first request of the new one.
    pauseSending_.store(false);

    std::shared_ptr<Link> link;
    try {
        std::vector<engine::IPEndPoint> addresses = engine::ResolveHost(host, port);
        if (superseded()) return;
        for (const auto& address : addresses) EngineLog("[SocketConnection] IPAddress: " + address.Address());
        if (addresses.empty()) throw std::runtime_error("No address is associated with the host " + host);
        // Only the first address is tried; when it fails the attempt fails, even if the lookup
        // returned more.
        const engine::IPEndPoint& target = addresses.front();

        auto candidate = std::make_shared<Link>();
        if (target.Family() == engine::AddressFamily::InterNetworkV6) {
            EngineLog("[SocketConnection] Connect InterNetworkV6");
        } else {
            EngineLog("[SocketConnection] Connect InterNetwork");
        }
        candidate->client = std::make_shared<engine::TcpSocket>(target.Family());
        candidate->hasClient.store(true);
        // Set before connecting because TCP agrees on its window scale during the handshake.
        candidate->client->SetReceiveBufferSize(kReceiveBufferSize);
        {
            std::lock_guard<std::mutex> guard(linkLock_);
            // Checked and published under one lock, so a newer Connect or a Dispose either stops
            // the attempt here or finds the link and closes it, even in the middle of the connect.
            if (disposed_.load() || generation != connectGeneration_) return;
            candidate->id = nextLinkId_++;
            link_ = candidate;
        }
        link = candidate;
        {
            // Requests left over from the earlier connection are discarded, not sent to the new
            // one; their buffers return to the pool.
            std::lock_guard<std::mutex> guard(sendLock_);
            while (!sendQueue_.Empty()) pool_.Release(std::move(sendQueue_.Pop().Data));
            // A write of the old head may still be running on the send thread. The new serial
            // stops it from removing a request queued for this connection when it finishes.
            ++sendHeadSerial_;
        }

        const int64_t timeoutMs = EffectiveConnectTimeoutMs();
        engine::ConnectResult result = link->client->Connect(target, timeoutMs);
        // The wait was ended by a close, so there is nothing to report.
        if (result == engine::ConnectResult::Closed) return;
        if (result == engine::ConnectResult::TimedOut) {
            EngineLog("[SocketConnection] connectcallback: Connect Timed out, timeout:" +
                      std::to_string(timeoutMs / 1000));
            // Closed without being abandoned, and before the event is queued, so the handler finds
            // a closed socket and can call Connect again.
            CloseLink(link, false);
            Dispatch(link, GSEvent(GSEventType::ConnectTimedout, std::string()));
            return;
        }

        link->client->SetSendTimeout(sendTimeOut_.load());
        link->client->SetSendBufferSize(kSocketSendBufferSize);
        // Opens the link to the send thread, so the socket options above have to be set first.
        link->hasStream.store(true);
        // Drops a half-received reply of the previous stream, whose bytes would corrupt the
        // decoding of this one. The old reader was joined above, so nothing else is using reader_.
        pool_.Release(reader_.Reset());
        if (!link->hasClient.load()) {
            // Closed while the connect completed; a close from this side
            // (disconnect, a newer connect, disposal) needs no report.
            if (!link->abandoned.load()) OnError(link, "Error on BeginRead: CanRead:False");
            return;
        }
        // Queued before the reader starts, so the handlers see Connected ahead of the first reply.
        Dispatch(link, GSEvent(GSEventType::Connected, std::string()));
        readThread_ = std::thread(&SocketConnection::ReadThread, this, link);
        sendEvent_.Set();
    } catch (const engine::SocketException& e) {
        // An error provoked by closing the socket from this side, or one in an overtaken attempt,
        // is not reported to the handlers.
        if ((link && link->abandoned.load()) || superseded()) return;
        OnError(link, e);
    } catch (const std::exception& e) {
        if ((link && link->abandoned.load()) || superseded()) return;
        EngineLogError(std::string("[SocketConnection] Connect: Failed to create TcpClient:\n") + e.what());
        OnError(link, e.what());
    }
}

// ------------------------------------------------------------- receiving

void SocketConnection::ReadThread(std::shared_ptr<Link> link) {
    NameThread("gs-read");
    // The loop ends when the stream does or when Feed refuses a reply; on each of these paths
    // OnClosed has been called, so a started reader always leads to a Disconnected event.
    for (;;) {
        size_t n = 0;
        try {
            n = link->client->Receive(receiveBuffer_.data(), receiveBuffer_.size());
        } catch (const engine::SocketException& e) {
            EngineLog(std::string("HandleDataReceived:SocketException-") + e.what());
            EngineLog("HandleDataReceived:OnClosed_0");
            OnClosed(link);
            return;
        } catch (const std::exception& e) {
            EngineLog(std::string("HandleDataReceived:Exception-") + e.what());
            EngineLog("HandleDataReceived:OnClosed_0");
            OnClosed(link);
            return;
        }
        // Zero bytes from a TCP receive means the peer has finished sending.
        if (n == 0) {
            EngineLog("HandleDataReceived:OnClosed_0");
            OnClosed(link);
            return;
        }
        // This is the game time passed to the latest Update, not a clock reading, so it advances
        // once per frame and stays at -1 until the first Update has finished.
        lastReceiveTime_.store(currTime_.load());
        if (!Feed(link, receiveBuffer_.data(), n)) return;
    }
}

// Splits what one read returned over the header fields and payloads (the
// codec's receive state machine); any segmentation of the stream decodes the
// same.
bool SocketConnection::Feed(const std::shared_ptr<Link>& link, const uint8_t* data, size_t length) {
    // Read once, so a limit changed during the call cannot make the check and the error text below
    // disagree.
    const uint32_t limit = maxPayload_.load();
    const auto status = reader_.Feed(data, length, limit, [&](GSMessage&& reply) {
        // Runs before the reply is queued and may block. While it does, the reader makes no
        // further Receive call, and that is what pushes back on the server.
        WaitForQueueRoom(link, reply.Data.size());
        Dispatch(link, GSEvent(GSEventType::Message, reply.Type, reply.SequenceIDf, reply.SequenceIDb,
                               std::move(reply.Data), std::string()));
    });
    if (status == wire::FrameReader::Status::Ok) return true;
    // The stream cannot be followed past a reply we refuse to hold.
    OnError(link, "Error Read the Message, payload too large: " + std::to_string(reader_.pending().Size) +
                      " bytes (limit " + std::to_string(limit) + ")");
    EngineLog("ReadNextState:OnClosed");
    // Not marked as abandoned, so complete replies received before the oversized one still reach
    // the handlers. They then see Error, followed by Disconnected.
    CloseLink(link, false);
    OnClosed(link);
    return false;
}

// With the default bounds and 31 MiB queued, a 2 MiB reply waits because 33 exceeds 32, while a 1
// MiB reply passes. With nothing queued the sizes are not compared at all, otherwise a reply above
// the byte bound would wait forever.
void SocketConnection::WaitForQueueRoom(const std::shared_ptr<Link>& link, size_t bytes) {
    std::unique_lock<std::mutex> guard(flowLock_);
    auto room = [&] {
        return queuedReplies_ == 0 || (queuedReplies_ < settings_.maxQueuedReplies &&
                                       queuedReplyBytes_ + bytes <= settings_.maxQueuedReplyBytes);
    };
    // No reply is dropped: the one in hand is queued once there is room, or
    // when the stream is closed (the frame update then decides on it).
    while (!room() && !disposed_.load() && link->hasClient.load())
        flowRoom_.wait_for(guard, std::chrono::milliseconds(kIdleWaitMs));
    // Counted even when the wait ended through a close, because the reply is queued in that case
    // too and Update subtracts every reply it takes out. Skipping it would make the unsigned
    // counters wrap.
    ++queuedReplies_;
    queuedReplyBytes_ += bytes;
}

// The flags the waiter tests change without flowLock_. Passing through the lock ensures that a
// waiter that saw the old values is already asleep when the notification comes; otherwise it could
// miss it and sleep on for up to a second.
void SocketConnection::QueueRoomChanged() {
    { std::lock_guard<std::mutex> guard(flowLock_); }
    flowRoom_.notify_all();
}

size_t SocketConnection::QueuedReplyCount() const {
    std::lock_guard<std::mutex> guard(flowLock_);
    return queuedReplies_;
}

// ------------------------------------------------------------- sending

void SocketConnection::Send(uint16_t messageType, uint32_t sequenceF, const uint8_t* payload, size_t length) {
    // Without a connection the request is dropped silently rather than kept for the next one.
    if (disposed_.load() || !IsSocketConnected()) return;
    // Keeps the payload length plus the header within 32 bits, which also makes the narrowing to
    // Length exact.
    if (length > UINT32_MAX - kHeaderSize) {
        EngineLogError("[SocketConnection] Send: payload too large: " + std::to_string(length));
        return;
    }
    std::vector<uint8_t> data = pool_.Acquire(length);
    // An empty payload may come with a null pointer, which memcpy must not be given.
    if (length) std::memcpy(data.data(), payload, length);
    {
        std::lock_guard<std::mutex> guard(sendLock_);
        sendQueue_.Push(GSSendData(messageType, sequenceF, std::move(data)));
    }
    sendEvent_.Set();
}

// Never returns 0: when the counter wraps from 4294967295 to 0, the call gives 1. The counter has
// no lock and belongs to the main thread.
uint32_t SocketConnection::NextSequence() {
    ++sendSequencef_;
    return std::max<uint32_t>(1, sendSequencef_);
}

// Drops the request at the head of the queue and lets sending go on with the next. If part of it
// has already been written, the send thread notices the changed serial and closes the connection
// instead.
void SocketConnection::CancelCurrentSend() {
    if (disposed_.load() || !IsSocketConnected()) return;
    std::vector<uint8_t> dropped;
    {
        std::lock_guard<std::mutex> guard(sendLock_);
        if (!sendQueue_.Empty()) {
            dropped = std::move(sendQueue_.Pop().Data);
            ++sendHeadSerial_;
        }
    }
    pool_.Release(std::move(dropped));
    pauseSending_.store(false);
    sendEvent_.Set();
}

// The timed-out request is still at the head of the queue, so the send thread carries on from the
// byte where it stopped.
void SocketConnection::ResumeSend() {
    if (disposed_.load() || !IsSocketConnected()) return;
    pauseSending_.store(false);
    sendEvent_.Set();
}

void SocketConnection::SendThread() {
    NameThread("gs-send");
    if (disposed_.load()) return;
    const auto idle = std::chrono::milliseconds(kIdleWaitMs);
    for (;;) {
        bool wait = true;
        try {
            auto link = CurrentLink();
            bool ready = link->hasStream.load() && link->client->Connected() && !pauseSending_.load();
            uint64_t serial = 0;
            size_t total = 0;
            bool cancelledMidFrame = false;
            if (ready) {
                std::lock_guard<std::mutex> guard(sendLock_);
                // Identifies the head that is encoded now. The write happens outside the lock, and
                // WriteFrame later compares this number to learn whether the same request is still
                // in front.
                serial = sendHeadSerial_;
                // Bytes of a request are on this stream, but that request has since left the
                // queue. A partial write on an older link does not count, as a new stream starts
                // clean.
                if (partialWritten_ > 0 && partialLink_ == link->id && partialSerial_ != serial) {
                    cancelledMidFrame = true;
                } else if (!sendQueue_.Empty()) {
                    {
                        GSSendData& head = sendQueue_.Front();
                        total = static_cast<size_t>(head.Length) + kHeaderSize;
                        // The buffer grows to the largest frame so far and is not shrunk. The old
                        // contents need no copying, because the whole frame is encoded again on
                        // each pass, resumed ones included.
                        if (sendBuffer_.size() < total) sendBuffer_ = std::vector<uint8_t>(total);
                        uint8_t* b = sendBuffer_.data();
                        wire::WriteRequestHeader(b, head.Length, head.Type, head.SequenceIDf);
                        // Copied under the lock, since CancelCurrentSend can remove the request
                        // while the socket write is under way.
                        if (head.Length) std::memcpy(b + kHeaderSize, head.Data.data(), head.Length);
                    }
                } else {
                    ready = false;
                }
            }
            if (cancelledMidFrame) {
                // Part of the cancelled frame is already on the wire: the peer
                // could not find the next frame's start, so this stream ends.
                partialWritten_ = 0;
                OnError(link, "Send cancelled after a partial write; the connection is closed");
                // The reader's Receive ends with the socket and adds the Disconnected event.
                CloseLink(link, false);
            } else if (ready) {
                // After a complete frame the result is false, so queued requests follow one
                // another without waiting for a signal.
                wait = WriteFrame(link, serial, total);
            }
        } catch (...) {
            // Keep the thread alive; the next pass looks again.
        }
        if (wait) sendEvent_.WaitOne(idle);
        if (disposed_.load()) return;
    }
}

bool SocketConnection::WriteFrame(const std::shared_ptr<Link>& link, uint64_t serial, size_t total) {
    // A saved offset is valid only for the same request on the same link. If 300 of 1000 bytes
    // were written before a timeout, the retry sends bytes 300 to 999; on a new link it would
    // begin at 0.
    if (partialLink_ != link->id || partialSerial_ != serial) partialWritten_ = 0;
    size_t start = partialWritten_;
    size_t written = 0;
    try {
        link->client->Send(sendBuffer_.data() + start, total - start, sendTimeOut_.load(), &written);
        partialWritten_ = 0;
        std::vector<uint8_t> done;
        {
            std::lock_guard<std::mutex> guard(sendLock_);
            // The request may have been cancelled or flushed during the write. The queue may then
            // hold a different head, which has not been sent and must stay.
            if (serial == sendHeadSerial_ && !sendQueue_.Empty()) {
                done = std::move(sendQueue_.Pop().Data);
                ++sendHeadSerial_;
            }
        }
        pool_.Release(std::move(done));
        lastSendTime_.store(currTime_.load());
        return false;
    } catch (const engine::SocketException& e) {
        lastSendTime_.store(currTime_.load());
        partialLink_ = link->id;
        partialSerial_ = serial;
        // Adds to the earlier progress: starting at 300 and writing 200 more before failing gives
        // 500.
        partialWritten_ = start + written;
        // A stream closed by this side cannot write: wait for the next signal.
        if (e.Error() == engine::SocketError::OperationAborted || !link->hasStream.load()) return true;
        TaggedInfo(std::string(e.what()) + "\n  at SocketConnection.SendThread");
        // Paused before the event is queued. In the other order a handler could call ResumeSend
        // first, and this store would then undo it. The request stays queued until the handlers
        // resume, cancel or reconnect.
        pauseSending_.store(true);
        Dispatch(link, GSEvent(GSEventType::SendTimedout, std::string()));
        return true;
    } catch (const std::exception& e) {
        partialLink_ = link->id;
        partialSerial_ = serial;
        partialWritten_ = start + written;
        OnError(link, std::string(e.what()) + "\n  at SocketConnection.SendThread");
        // Sending is not paused here, so the same frame is tried again after the next signal or
        // the idle wait.
        return true;
    }
}

// ------------------------------------------------------------- delivery

void SocketConnection::DispatchEvent(GSEvent&& event) {
    {
        std::lock_guard<std::mutex> guard(msgLock_);
        msgQueue_.Push(std::move(event));
    }
    msgEvent_.Set();
}

// Moves events from the queue the background threads fill to the one Update drains. A single
// thread does this, so events keep their order even though the two locks are taken one after the
// other.
void SocketConnection::ProcessThread() {
    NameThread("gs-process");
    const auto idle = std::chrono::milliseconds(kIdleWaitMs);
    for (;;) {
        try {
            GSEvent event;
            bool got = false;
            {
                std::lock_guard<std::mutex> guard(msgLock_);
                if (!msgQueue_.Empty()) {
                    event = msgQueue_.Pop();
                    got = true;
                }
            }
            if (got) {
                std::lock_guard<std::mutex> guard(queueLock_);
                queue_.Push(std::move(event));
                continue;
            }
            // Reached only with an empty queue, so events already waiting are passed on before the
            // thread ends.
            if (disposed_.load()) return;
            msgEvent_.WaitOne(idle);
        } catch (...) {
            // One failed pass must not end the relay.
        }
    }
}

void SocketConnection::Update(float gameTime) {
    if (!isInitialize_) {
        // No relay thread before the first connect; a forced disconnect may
        // still have queued its event.
        std::scoped_lock guard(msgLock_, queueLock_);
        while (!msgQueue_.Empty()) queue_.Push(msgQueue_.Pop());
    }
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Handlers run from the swapped-out queue without a lock, so they may call Send, Connect
        // or Dispose. Events queued meanwhile wait for the next Update.
        delivering_.Swap(queue_);
    }
    size_t replies = 0, replyBytes = 0;
    while (!delivering_.Empty()) {
        GSEvent event = delivering_.Pop();
        if (event.Type == GSEventType::Message) {
            ++replies;
            replyBytes += event.Message.size();
        }
        // Tested for each event, because a handler may dispose the connection halfway through. The
        // remaining events are still taken out and counted, and their buffers go back to the pool,
        // but no handler sees them.
        if (!disposed_.load()) ProcessEvent(event);
        pool_.Release(std::move(event.Message));
    }
    if (replies > 0) {
        {
            std::lock_guard<std::mutex> guard(flowLock_);
            // Subtracted once for the batch: replies of 100, 200 and 300 bytes lower the counters
            // by 3 and 600. A blocked reader therefore gets its room after the handlers have run.
            queuedReplies_ -= replies;
            queuedReplyBytes_ -= replyBytes;
        }
        flowRoom_.notify_all();
    }
    currTime_.store(gameTime);
}

// Calls the handler that belongs to the event, if one is set. An exception from it is logged and
// goes no further, so the rest of the batch is still delivered.
void SocketConnection::ProcessEvent(GSEvent& event) {
    try {
        switch (event.Type) {
            case GSEventType::ConnectTimedout:
                EngineLog("[SocketConnection] ProcessEvent: Connection Timedout");
                if (OnConnectTimedout) OnConnectTimedout(this);
                break;
            case GSEventType::SendTimedout:
                EngineLog("[SocketConnection] ProcessEvent: Sending Timedout");
                if (OnSendTimedout) OnSendTimedout(this);
                break;
            case GSEventType::Connected:
                EngineLog("[SocketConnection] ProcessEvent: Connection to GameServer");
                if (OnSocketConnected) OnSocketConnected(this);
                break;
            case GSEventType::Disconnected:
                EngineLog("[SocketConnection] ProcessEvent: Disconnected from Game");
                if (OnSocketDisconnected) OnSocketDisconnected(this);
                break;
            case GSEventType::Message: {
                // Replies of a connection this side has since closed or
                // replaced are dropped; those that came before the server
                // closed are still delivered.
                auto link = CurrentLink();
                // Only replies are filtered. If link 2 has been replaced by link 3, a queued reply
                // of link 2 is dropped here, while its Disconnected event still reaches the
                // handler.
                if (event.ConnectionId != link->id || link->abandoned.load()) break;
                if (OnSocketMessage)
                    OnSocketMessage(
                        this, event.MessageID, event.SequenceIDf, event.SequenceIDb,
                        std::string_view(reinterpret_cast<const char*>(event.Message.data()), event.Message.size()));
                break;
            }
            case GSEventType::Error:
                EngineLog("[SocketConnection] ProcessEvent: game error: " + event.ErrorText);
                if (OnSocketError) OnSocketError(this, event.ErrorText);
                break;
            default: break;
        }
    } catch (const std::exception& e) {
        TaggedException(e);
    } catch (...) {
        TaggedException(std::runtime_error("unknown exception"));
    }
}

}  // namespace kez
