/*
 * Runs HTTP transfers on one worker thread per client and reports their results on the main
 * thread. Submit builds a Transfer from the request and queues it as a command; the worker takes
 * the commands in batches, drives curl, and posts fragments, progress and one final outcome
 * through MainThread. Each send has a serial, and commands and deliveries carrying an older one
 * are ignored, which lets a request be sent again. The command list and the table of active
 * requests have separate mutexes that are not held together here.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/app/Application.h"
#include "platform/loop/MainThread.h"
#include "platform/net/HttpClientCore.h"
#include "platform/net/HttpTransfer.h"

namespace engine {
namespace http_detail {
namespace {

std::atomic<bool> g_quitting{false};

void GlobalInit() {
    // Several clients may be constructed, but curl's global setup must run once, before other curl
    // calls.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLM* M(void* p) { return static_cast<CURLM*>(p); }

// Also strips the CR LF that ends a raw header line. The casts to unsigned char matter because
// isspace is undefined for negative char values.
std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

}  // namespace

// curl calls this once per header line, and the data is not null-terminated, hence the copy with
// an explicit length. Returning anything but the full length would fail the transfer.
size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t len = size * count;
    std::string line(data, len);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after a redirect or an interim 1xx).
        t.head = ResponseHead{};
        const auto sp1 = line.find(' ');
        if (sp1 != std::string::npos) {
            const auto sp2 = line.find(' ', sp1 + 1);
            // atoi stops at the space after the code. "HTTP/1.1 404 Not Found" gives status 404
            // and reason "Not Found"; "HTTP/2 200" has no second space and leaves the reason
            // empty.
            t.head.status = std::atoi(line.c_str() + sp1 + 1);
            if (sp2 != std::string::npos) t.head.reason = Trim(line.substr(sp2 + 1));
        }
        return len;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive in HTTP, so they are stored in lower case. Repeated
        // names stay as separate entries in the order received.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        t.head.headers.emplace_back(std::move(name), Trim(line.substr(colon + 1)));
    }
    return len;
}

size_t Transfer::OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t len = size * count;
    // A maxBody of 0 means no limit. With a limit of 1000 and 900 bytes received, a block of 200
    // is refused whole, and tooLarge lets Run report the real cause instead of a write error.
    if (t.maxBody != 0 && t.received + len > t.maxBody) {
        t.tooLarge = true;
        return 0;  // fails the transfer with a write error
    }
    if (!t.streaming) {
        t.body.insert(t.body.end(), data, data + len);
        t.received += len;
        return len;
    }
    // Data that only fills the fragment under way is always taken, so the
    // network keeps flowing while the consumer handles the queue; data that
    // would complete fragments beyond the queue's limit holds the transfer
    // instead of buffering more (an empty queue takes any amount).
    const std::size_t completes = (t.current.size() + len) / t.fragmentSize;
    // With fragments of 100 bytes and 60 in current, 30 more bytes complete none and are taken,
    // while 50 more complete one. If the queue then holds 4 with a limit of 4, the transfer
    // pauses.
    if (completes > 0) {
        const std::size_t queued = t.queue->Size();
        if (queued > 0 && queued + completes > t.queue->Limit()) {
            // Nothing may be stored or counted before this return, because curl hands over the
            // same bytes again after the pause ends. The Resume command clears the flag.
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    t.received += len;
    bool pushed = false;
    size_t offset = 0;
    while (offset < len) {
        const size_t room = t.fragmentSize - t.current.size();
        const size_t n = std::min(room, len - offset);
        t.current.insert(t.current.end(), data + offset, data + offset + n);
        offset += n;
        if (t.current.size() == t.fragmentSize) {
            // The buffer is moved into the queue, so current is given a fresh vector with its
            // capacity reserved before more bytes are appended.
            t.queue->Push(std::move(t.current));
            t.current = {};
            t.current.reserve(t.fragmentSize);
            pushed = true;
        }
    }
    // At most one delivery waits per send: the exchange posts only if none was pending, and
    // DeliverFragments clears the flag before it calls the handler, so later pushes post again.
    if (pushed && !t.request->deliveryPending_.exchange(true)) {
        auto request = t.request;
        const auto serial = t.serial;
        // The head is copied because the worker may change or destroy the transfer before the main
        // thread runs the callback.
        ResponseHead head = t.head;
        MainThread::Post(
            [request, serial, head = std::move(head)] { ClientCore::DeliverFragments(request, serial, head); });
    }
    return len;
}

// curl calls this often, even when nothing has moved, so unchanged counts are dropped. As with
// fragments, one pending post covers several updates and the handler reads the latest counts.
// Returning nonzero would abort the transfer.
int Transfer::OnProgress(void* user, std::int64_t dltotal, std::int64_t dlnow, std::int64_t, std::int64_t) {
    auto& t = *static_cast<Transfer*>(user);
    HttpRequest& r = *t.request;
    if (r.downloaded_.load() == dlnow && r.downloadLength_.load() == dltotal) return 0;
    r.downloaded_.store(dlnow);
    r.downloadLength_.store(dltotal);
    if (!r.progressPending_.exchange(true)) {
        auto request = t.request;
        const auto serial = t.serial;
        MainThread::Post([request, serial] { ClientCore::DeliverProgress(request, serial); });
    }
    return 0;
}

// curl calls this once a connection is ready and before the request is sent. Run uses the flag to
// tell a connection timeout from a later one.
int Transfer::OnPrereq(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// ---- Transfer ---------------------------------------------------------------

Transfer::Transfer() : easy(curl_easy_init()) { errorBuffer[0] = '\0'; }

Transfer::~Transfer() {
    if (mime) curl_mime_free(static_cast<curl_mime*>(mime));
    // The easy handle refers to the header and connect-to lists without copying them, so they are
    // freed after it.
    if (easy) curl_easy_cleanup(static_cast<CURL*>(easy));
    if (headerList) curl_slist_free_all(static_cast<curl_slist*>(headerList));
    if (connectTo) curl_slist_free_all(static_cast<curl_slist*>(connectTo));
}

// curl keeps the address of this object, so a Transfer must stay where it is while its handle is
// in use. Moving the unique_ptr that owns it is fine.
void Transfer::InstallCallbacks() {
    CURL* e = static_cast<CURL*>(easy);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    // Despite the option's name, 0 turns the progress callback on; curl leaves it off by default.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &OnPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
}

// ---- ClientCore -------------------------------------------------------------

ClientCore::ClientCore() {
    GlobalInit();
    multi = curl_multi_init();
}

ClientCore::~ClientCore() {
    // The worker must be joined before the multi handle it uses is freed.
    Stop();
    if (multi) curl_multi_cleanup(M(multi));
}

// Commands that arrive after Stop has begun are dropped silently. The first accepted one starts
// the worker, which needs this same mutex before it reads the list and so cannot miss the command
// pushed below.
void ClientCore::Enqueue(Command command) {
    std::lock_guard<std::mutex> guard(lock);
    if (stopping) return;
    if (!started) {
        started = true;
        worker = std::thread([this] { Run(); });
    }
    commands.push_back(std::move(command));
    // Ends the worker's wait in curl_multi_poll. A wake-up sent while it is not waiting makes its
    // next poll return at once, so it is not lost.
    curl_multi_wakeup(M(multi));
}

void ClientCore::Submit(const std::shared_ptr<HttpRequest>& request) {
    // The request's settings are read here, on the calling thread, so the worker does not need
    // them later.
    auto transfer = Transfer::Build(*request);
    {
        std::lock_guard<std::mutex> guard(activeLock);
        // Registered before either path below, because DeliverFinal removes the entry for build
        // errors too.
        active[request.get()] = request;
    }
    if (!transfer->buildError.empty()) {
        // Never reaches the network; completes like any failed request.
        Outcome outcome;
        outcome.state = HttpRequestState::Error;
        outcome.error = transfer->buildError;
        auto self = shared_from_this();
        const auto serial = request->sendSerial_;
        MainThread::Post([self, request, serial, outcome = std::move(outcome)]() mutable {
            self->DeliverFinal(request, serial, std::move(outcome));
        });
        return;
    }
    Command c{CommandKind::Add, request, {}, request->sendSerial_, std::move(transfer)};
    Enqueue(std::move(c));
}

void ClientCore::Abort(const std::shared_ptr<HttpRequest>& request) {
    Enqueue(Command{CommandKind::Abort, request, {}, request->sendSerial_, nullptr});
}

void ClientCore::Resume(const std::weak_ptr<HttpRequest>& request, std::uint64_t serial) {
    Enqueue(Command{CommandKind::Resume, nullptr, request, serial, nullptr});
}

// Copies the list first, so that activeLock is free while the requests' own Abort runs.
void ClientCore::AbortAll() {
    std::vector<std::shared_ptr<HttpRequest>> all;
    {
        std::lock_guard<std::mutex> guard(activeLock);
        for (auto& [ptr, request] : active) all.push_back(request);
    }
    for (auto& request : all) request->Abort();
}

std::size_t ClientCore::ActiveCount() const {
    std::lock_guard<std::mutex> guard(activeLock);
    return active.size();
}

// Can be called more than once: the client's destructor calls it, and the core's destructor calls
// it again. The mutex is released before the join, since the worker needs it to see stopping.
void ClientCore::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        if (multi) curl_multi_wakeup(M(multi));
    }
    if (worker.joinable()) worker.join();
    // Declared ahead of the guard on activeLock, so the dropped commands and their transfers are
    // destroyed after both mutexes are released.
    std::vector<Command> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        dropped.swap(commands);
    }
    std::lock_guard<std::mutex> guard(activeLock);
    active.clear();
}

// The callback holds the core and the request by shared pointer, so both stay alive until the main
// thread has run it.
void ClientCore::PostFinal(Transfer& t, Outcome outcome) {
    auto self = shared_from_this();
    auto request = t.request;
    const auto serial = t.serial;
    MainThread::Post([self, request, serial, outcome = std::move(outcome)]() mutable {
        self->DeliverFinal(request, serial, std::move(outcome));
    });
}

void ClientCore::Run() {
    std::unordered_map<HttpRequest*, std::unique_ptr<Transfer>> transfers;
    // The handle must leave the multi handle before erase destroys the transfer, and t is dangling
    // afterwards.
    auto removeTransfer = [&](Transfer* t) {
        curl_multi_remove_handle(M(multi), static_cast<CURL*>(t->easy));
        transfers.erase(t->request.get());
    };
    for (;;) {
        std::vector<Command> batch;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping) break;
            // Swapping the list out keeps the mutex held briefly and leaves the curl calls below
            // outside it.
            batch.swap(commands);
        }
        for (auto& c : batch) {
            switch (c.kind) {
                case CommandKind::Add: {
                    Transfer* t = c.transfer.get();
                    auto it = transfers.find(t->request.get());
                    // The map holds one transfer per request, so one left from an earlier send is
                    // detached before it is replaced.
                    if (it != transfers.end()) removeTransfer(it->second.get());
                    auto queued = HttpRequestState::Queued;
                    // Changes the state only if it is still Queued. If Abort already set Aborted,
                    // that stays, and the Abort command that follows removes the transfer.
                    t->request->state_.compare_exchange_strong(queued, HttpRequestState::Processing);
                    t->InstallCallbacks();
                    curl_multi_add_handle(M(multi), static_cast<CURL*>(t->easy));
                    transfers[t->request.get()] = std::move(c.transfer);
                    break;
                }
                case CommandKind::Abort: {
                    auto it = transfers.find(c.request.get());
                    // The transfer may have completed already, or belong to a newer send that this
                    // abort must not touch.
                    if (it == transfers.end() || it->second->serial != c.serial) break;
                    Transfer* t = it->second.get();
                    Outcome outcome;
                    outcome.state = HttpRequestState::Aborted;
                    PostFinal(*t, std::move(outcome));
                    removeTransfer(t);
                    break;
                }
                case CommandKind::Resume: {
                    auto request = c.weak.lock();
                    if (!request) break;
                    auto it = transfers.find(request.get());
                    if (it == transfers.end() || it->second->serial != c.serial) break;
                    Transfer* t = it->second.get();
                    if (t->paused && t->queue->Size() < t->queue->Limit()) {
                        // Cleared first because curl_easy_pause can call OnWrite before it
                        // returns, and OnWrite may set the flag again.
                        t->paused = false;
                        curl_easy_pause(static_cast<CURL*>(t->easy), CURLPAUSE_CONT);
                    }
                    break;
                }
            }
        }
        int running = 0;
        curl_multi_perform(M(multi), &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(M(multi), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            if (!t) continue;
            // Copied now, because the message is no longer valid once removeTransfer has detached
            // the handle.
            const CURLcode rc = msg->data.result;
            Outcome outcome;
            CURL* e = static_cast<CURL*>(t->easy);
            curl_off_t length = 0;
            curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            outcome.downloaded = static_cast<std::int64_t>(t->received);
            // curl reports -1 when the server gave no length; callers see 0.
            outcome.length = length < 0 ? 0 : static_cast<std::int64_t>(length);
            if (rc == CURLE_OK) {
                long code = 0;
                curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
                // Finished means that a complete response arrived, whatever its status, so a 404
                // ends here too.
                outcome.state = HttpRequestState::Finished;
                outcome.head = std::move(t->head);
                outcome.head.status = static_cast<int>(code);
                if (t->streaming) {
                    // The last fragment is usually shorter than fragmentSize. It gets no fragment
                    // delivery of its own; the final delivery announces it.
                    if (!t->current.empty()) t->queue->Push(std::move(t->current));
                } else {
                    outcome.body = std::move(t->body);
                }
            } else if (t->tooLarge) {
                outcome.state = HttpRequestState::Error;
                outcome.error = "response body larger than " + std::to_string(t->maxBody) + " bytes";
            } else if (rc == CURLE_OPERATION_TIMEDOUT) {
                outcome.state = t->connected ? HttpRequestState::TimedOut : HttpRequestState::ConnectionTimedOut;
                // The buffer holds curl's detailed message if it wrote one, otherwise the generic
                // text for the code is used.
                outcome.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(rc);
            } else {
                outcome.state = HttpRequestState::Error;
                outcome.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(rc);
            }
            PostFinal(*t, std::move(outcome));
            removeTransfer(t);
        }
        // Waits for socket activity, a wake-up or at most one second, then goes round again.
        curl_multi_poll(M(multi), nullptr, 0, 1000, nullptr);
    }
    for (auto& [ptr, t] : transfers) curl_multi_remove_handle(M(multi), static_cast<CURL*>(t->easy));
    transfers.clear();
}

void ClientCore::DeliverFragments(const std::shared_ptr<HttpRequest>& r, std::uint64_t serial,
                                  const ResponseHead& head) {
    // Checked before the flag is cleared, so a late post from an earlier send cannot clear the
    // flag of the current one.
    if (r->sendSerial_ != serial) return;
    r->deliveryPending_.store(false);
    if (r->delivered_ || r->State() != HttpRequestState::Processing) return;
    // The first delivery creates the response, and later ones reuse it, so the handler sees the
    // same object with its queue. onFinished_ therefore runs several times for a streamed request,
    // with the state still Processing until the last call.
    if (!r->response_) {
        r->response_ = std::make_shared<HttpResponse>(head.status, head.reason, head.headers,
                                                      std::vector<std::uint8_t>{}, r->fragments_);
    }
    auto handler = r->onFinished_;
    auto keep = r->response_;
    if (handler) handler(*r, keep.get());
}

void ClientCore::DeliverProgress(const std::shared_ptr<HttpRequest>& r, std::uint64_t serial) {
    if (r->sendSerial_ != serial) return;
    r->progressPending_.store(false);
    if (r->delivered_ || r->State() != HttpRequestState::Processing) return;
    auto handler = r->onProgress_;
    if (handler) handler(*r, r->Downloaded(), r->DownloadLength());
}

void ClientCore::DeliverFinal(const std::shared_ptr<HttpRequest>& r, std::uint64_t serial, Outcome outcome) {
    if (r->sendSerial_ != serial || r->delivered_) return;
    // Set before the handler runs, which ends the in-flight period and allows the handler to send
    // the same request again.
    r->delivered_ = true;
    {
        std::lock_guard<std::mutex> guard(activeLock);
        auto it = active.find(r.get());
        if (it != active.end() && it->second == r) active.erase(it);
    }
    r->downloaded_.store(outcome.downloaded);
    r->downloadLength_.store(outcome.length);
    // An abort wins over any outcome: if the transfer finished just before Abort was called, the
    // request still ends as Aborted without a response.
    if (r->State() == HttpRequestState::Aborted || outcome.state == HttpRequestState::Aborted) {
        r->state_.store(HttpRequestState::Aborted);
        r->response_.reset();
        r->errorText_ = "aborted";
    } else if (outcome.state == HttpRequestState::Finished) {
        auto& head = outcome.head;
        // Fragment deliveries may already have handed this response out, so it is updated in place
        // rather than replaced.
        if (r->fragments_ && r->response_) {
            r->response_->statusCode_ = head.status;
            r->response_->message_ = head.reason;
            r->response_->headers_ = std::move(head.headers);
        } else {
            r->response_ = std::make_shared<HttpResponse>(head.status, std::move(head.reason), std::move(head.headers),
                                                          std::move(outcome.body), r->fragments_);
        }
        if (r->fragments_) r->response_->streamingFinished_ = true;
        r->state_.store(HttpRequestState::Finished);
    } else {
        r->response_.reset();
        r->errorText_ = std::move(outcome.error);
        r->state_.store(outcome.state);
    }
    // The local copies keep the handler and the response alive if the handler replaces itself or
    // calls Send, which resets response_.
    auto handler = r->onFinished_;
    auto keep = r->response_;
    if (handler) handler(*r, keep.get());
}

}  // namespace http_detail

// ---- HttpClient -------------------------------------------------------------

HttpClient::HttpClient() : core_(std::make_shared<http_detail::ClientCore>()) {
    // The main-thread queue must outlive the worker that posts into it.
    (void)MainThread::PendingCount();
}

// Stops explicitly, because posted callbacks may still share the core and delay its destructor.
HttpClient::~HttpClient() { core_->Stop(); }

HttpClient& HttpClient::Default() {
    static HttpClient client;
    return client;
}

// Either flag is enough, so SetQuitting(false) does not hide that the application is quitting.
bool HttpClient::IsQuitting() { return http_detail::g_quitting.load() || Application::isQuitting(); }
void HttpClient::SetQuitting(bool quitting) { http_detail::g_quitting.store(quitting); }

void HttpClient::AbortAll() { core_->AbortAll(); }

std::size_t HttpClient::ActiveCount() const { return core_->ActiveCount(); }

}  // namespace engine
