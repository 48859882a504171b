/*
 * Runs HTTP downloads from pooling to clean-up. LoaderOf returns the pooled object for a URL and
 * target or makes one, and Start claims the temporary file and sends the request. The response
 * handlers then keep the body in memory, append fragments at once, or queue them for a
 * DownloadWriter thread, which posts its result back to the main thread. These paths end in
 * OnFinish, which reports and then disposes, except that a threaded write overtaken by a reset
 * ends in AbandonThreadedWrite. The pool and the temporary-file claims are unlocked shared maps
 * that the writer thread does not touch.
 */
#include "resources/AbstractDownloader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZUtils.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/io/AtomicFile.h"
#include "platform/io/SafePath.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/Time.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponse.h"

namespace fs = std::filesystem;

namespace kez {
namespace {

using Pool = std::map<std::string, std::map<std::string, std::shared_ptr<AbstractDownloader>>>;

// Keyed first by class name, then by the string PoolKey builds.
Pool& DownloadersPool() {
    static Pool pool;
    return pool;
}

// Temporary files being written and their writers, so that two downloads
// never share one. A writer leaves its entry before it is destroyed.
std::map<std::string, AbstractDownloader*>& ClaimedTemps() {
    static std::map<std::string, AbstractDownloader*> claimed;
    return claimed;
}

float g_checkProgressTime = 0.5f;
// A negative value means that no poll has run yet, so the first one is due at once.
double g_lastCheckProgressTime = -1.0;
std::atomic<std::uint64_t> g_writePollGeneration{0};

// The progress poll runs on scaled game time: a paused game polls no more.
double Now() { return engine::Time::timeAsDouble(); }

// Letter case does not matter, so "AB12" equals "ab12". The lambda takes unsigned char because
// tolower is undefined for negative values other than EOF.
bool SameHex(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Appends the fragments and makes them reach the disk before returning.
void AppendFragments(std::FILE* f, const std::string& path, const std::vector<std::vector<std::uint8_t>>& fragments) {
    for (auto& frag : fragments) {
        if (frag.empty()) continue;
        if (std::fwrite(frag.data(), 1, frag.size(), f) != frag.size()) {
            throw std::runtime_error("write failed: " + path);
        }
    }
    // fwrite may leave bytes in the stdio buffer, so a full disk can show up only here.
    if (std::fflush(f) != 0) throw std::runtime_error("flush failed: " + path);
#ifdef __linux__
    // Start the write-back now, so that the sync before the move finds little left to do.
    ::sync_file_range(::fileno(f), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// Moves the verified temporary file over the target in one step.
void ReplaceTarget(const std::string& temp, const std::string& target) {
    // Turns the returned error into an exception, so that callers handle it in the same catch
    // block as write errors.
    if (auto r = engine::AtomicFile::Commit(temp, target); !r) throw std::runtime_error(r.error);
}

void RemoveQuietly(const std::string& path) {
    // This overload reports errors through the code instead of throwing, and the code is dropped:
    // a file already gone is no problem here.
    std::error_code ec;
    fs::remove(path, ec);
}

std::string TargetRootDir() {
    if (!AbstractDownloader::TargetRoot.empty()) return AbstractDownloader::TargetRoot;
    return engine::Application::persistentDataPath();
}

}  // namespace

// ---- static state -----------------------------------------------------------

float AbstractDownloader::CheckProgressTime() { return g_checkProgressTime; }

void AbstractDownloader::SetCheckProgressTime(float seconds) {
    if (seconds > 0) g_checkProgressTime = seconds;
}

std::size_t AbstractDownloader::PoolCount() {
    std::size_t n = 0;
    for (auto& [cls, byUrl] : DownloadersPool()) n += byUrl.size();
    return n;
}

std::string AbstractDownloader::PoolKey() const {
    // One URL for two targets (or for a file and for memory) needs two downloads.
    return FilePath.empty() ? Url : Url + "\n" + FilePath;
}

// An existing entry is returned as it stands, without Init, so the md5, abUrl and progressKey of
// the later call are not taken over. Null comes back for an empty URL or a refused target.
std::shared_ptr<AbstractDownloader> AbstractDownloader::LoaderOf(
    const char* className, const std::function<std::shared_ptr<AbstractDownloader>()>& make, const std::string& url,
    const std::string& serverUrl, const std::string& md5, const std::string& path, const std::string& filePath,
    const std::string& abUrl, const std::string& progressKey) {
    if (url.empty()) {
        KEZLog::Error("AutoNew", "url is null.");
        return nullptr;
    }
    std::string target;
    if (!filePath.empty()) {
        const std::string root = TargetRootDir();
        // A target below the root as given, or below the root its links reach.
        auto below = [&filePath](const std::string& r) {
            // The second test refuses a path that in turn contains the root.
            return engine::SafePath::IsInside(r, filePath) && !engine::SafePath::IsInside(filePath, r);
        };
        auto belowResolved = [&] {
            const auto resolved = engine::SafePath::Resolve(root);
            return resolved && below(*resolved);
        };
        if (root.empty() || !(below(root) || belowResolved())) {
            KEZLog::Error(className, "download target outside the data directory: {0}", filePath);
            return nullptr;
        }
        // Normalised as text, without looking at the disk, so that two spellings share one pool
        // entry and one temporary file: /data/x/../a.bin becomes /data/a.bin.
        target = fs::path(filePath).lexically_normal().string();
    }
    auto& byUrl = DownloadersPool()[className];
    // Must be built just as PoolKey builds it from Url and FilePath, or Dispose would not find the
    // entry again.
    const std::string key = target.empty() ? url : url + "\n" + target;
    auto it = byUrl.find(key);
    if (it != byUrl.end()) return it->second;
    auto downloader = make();
    downloader->Init(url, md5, path, target, abUrl, progressKey, serverUrl);
    // Stored only after Init, so an exception in make or Init leaves no half-built downloader in
    // the pool.
    byUrl[key] = downloader;
    return downloader;
}

void AbstractDownloader::CheckDownloadProgress() {
    const double now = Now();
    // A clock that went back (a fresh loop) counts as a due poll.
    if (g_lastCheckProgressTime >= 0 && now >= g_lastCheckProgressTime &&
        now - g_lastCheckProgressTime < g_checkProgressTime) {
        return;
    }
    // The shared pointers are copied out first, because a callback may add or remove pool entries,
    // which would upset a loop over the maps.
    std::vector<std::shared_ptr<AbstractDownloader>> live;
    for (auto& [cls, byUrl] : DownloadersPool()) {
        for (auto& [url, d] : byUrl) live.push_back(d);
    }
    for (auto& d : live) {
        // Tested at each one's turn, since an earlier callback may have ended this download.
        if (d->IsCompleted || d->IsDisposed) continue;
        const float progress = d->Progress();
        // A copy, since a callback may add another one and so move the vector being walked.
        auto callbacks = d->_progressCallbacks;
        for (auto& cb : callbacks) cb(DownloadStatus::Progress, progress);
        if (OnDownloadAssetCallback) {
            OnDownloadAssetCallback(DownloadStatus::Progress, progress, d->OrgPath, d->MD5);
        }
    }
    g_lastCheckProgressTime = now;
}

void AbstractDownloader::ReleaseAll() {
    Pool pool;
    // Emptied first, so that dispose handlers cannot change the maps walked here. ForceDispose
    // skips unfinished downloads; these only lose their pool reference.
    pool.swap(DownloadersPool());
    for (auto& [cls, byUrl] : pool) {
        for (auto& [url, d] : byUrl) d->ForceDispose();
    }
}

void AbstractDownloader::AbandonRunning() {
    for (auto& [cls, byUrl] : DownloadersPool()) {
        for (auto& [url, d] : byUrl) {
            if (d->IsCompleted) continue;
            // HandleProgress and OnFinish test this flag: the download still cleans up after
            // itself, but they call no listener.
            d->_abandoned = true;
            d->_finishCallbacks.clear();
            d->_progressCallbacks.clear();
        }
    }
}

// Downloads started from now on take the new value, so only older threaded completions are turned
// away.
void AbstractDownloader::CancelWritePolls() { g_writePollGeneration.fetch_add(1); }

// ---- instance -----------------------------------------------------------------

AbstractDownloader::~AbstractDownloader() {
    // The flag comes before the join, so that the writer drops batches still queued instead of
    // writing them. The join must come before the members go, since the thread uses them through
    // its owner reference.
    _disposedForWriter.store(true);
    if (_writer) _writer->Join();
    ReleaseTempClaim();
}

void AbstractDownloader::SetDesc(const std::string& value) {
    _desc = value;
    auto handlers = SetDescEvent;
    for (auto& h : handlers) h(value);
}

void AbstractDownloader::Init(const std::string& url, const std::string& md5, const std::string& path,
                              const std::string& filePath, const std::string& abUrl, const std::string& progressKey,
                              const std::string& serverUrl) {
    Url = url;
    MD5 = md5;
    OrgPath = path;
    FilePath = filePath;
    ABUrl = abUrl;
    ProgressKey = progressKey;
    HttpRequest = engine::HttpRequest::Create(url, engine::HttpMethod::Get, serverUrl);
    IsDownloading = false;
    SetProgress(0);
    IsCompleted = false;
    IsError = false;
    IsDisposed = false;
    ResultObject.reset();
    IsWriteFinish = false;
    IsIORight = true;
    IsDownloadCompleted = false;
    // SetTimeOut replaces this default and must therefore be called after Init.
    HttpRequest->SetTimeout(std::chrono::seconds(kDefaultTimeoutSeconds));
    HttpRequest->SetDisableCache(true);
}

void AbstractDownloader::AddCallback(DownloaderDelgate callback) {
    // An empty function is dropped here because calling it later would throw. One added after
    // completion is not called.
    if (callback) _finishCallbacks.push_back(std::move(callback));
}

void AbstractDownloader::AddProgressCallback(DownloaderProgressDelegate callback) {
    if (callback) _progressCallbacks.push_back(std::move(callback));
}

void AbstractDownloader::SetConnectTimeout(int seconds) {
    SetConnectTimeout(std::chrono::milliseconds(std::chrono::seconds(seconds)));
}
void AbstractDownloader::SetTimeOut(int seconds) {
    SetTimeOut(std::chrono::milliseconds(std::chrono::seconds(seconds)));
}
void AbstractDownloader::SetConnectTimeout(std::chrono::milliseconds t) {
    // After disposal there is no request left, and the setting is ignored.
    if (HttpRequest) HttpRequest->SetConnectTimeout(t);
}
void AbstractDownloader::SetTimeOut(std::chrono::milliseconds t) {
    if (HttpRequest) HttpRequest->SetTimeout(t);
}

// While the request exists it holds the count; DoDispose saves the last value, so it can still be
// read afterwards.
std::int64_t AbstractDownloader::Downloaded() const { return HttpRequest ? HttpRequest->Downloaded() : _downloaded; }
std::int64_t AbstractDownloader::DownloadSize() const {
    return HttpRequest ? HttpRequest->DownloadLength() : _downloadSize;
}

void AbstractDownloader::Start() {
    // _started stays set, so a downloader sends at most one request, even if Start is called again
    // after a failure.
    if (IsDownloading || IsCompleted || _started || !HttpRequest) return;
    _started = true;
    IsDownloading = true;
    _writePollGeneration = g_writePollGeneration.load();
    std::weak_ptr<AbstractDownloader> weak = weak_from_this();
    // The request holds its downloader until completion (DoDispose lets go),
    // so a download left by everyone else (ReleaseAll) still completes.
    std::shared_ptr<AbstractDownloader> self = shared_from_this();
    // Progress needs no strong reference, since the finish handler below already keeps the
    // downloader alive.
    HttpRequest->SetOnProgress([weak](engine::HttpRequest&, std::int64_t done, std::int64_t total) {
        if (auto self = weak.lock()) self->HandleProgress(done, total);
    });
    if (FilePath.empty()) {
        HttpRequest->SetMaxBodySize(MaxMemoryDownloadSize);
        HttpRequest->SetOnFinished(
            [self](engine::HttpRequest&, engine::HttpResponse* response) { self->HandleInMemory(response); });
    } else {
        HttpRequest->SetOnFinished([self](engine::HttpRequest&, engine::HttpResponse* response) {
            if (useThreadDownload) {
                self->HandleFragmentsThreaded(response);
            } else {
                self->HandleFragments(response);
            }
        });
        // With streaming, the finish handler may run several times, with further fragments, until
        // IsStreamingFinished is true.
        HttpRequest->SetUseStreaming(true);
        HttpRequest->SetDisableCache(true);
        HttpRequest->SetStreamFragmentSize(kFragmentSize);
        // A setting of 0 or below becomes 1, so the queue has room for at least one fragment.
        HttpRequest->SetMaxFragmentQueueLength(MFragQueLen > 0 ? MFragQueLen : 1);
        const std::string temp = TempPath();
        auto claim = ClaimedTemps().find(temp);
        // A successful yield erases the map entry, which makes this iterator invalid, so it is set
        // to end before the next test.
        if (claim != ClaimedTemps().end() && claim->second->YieldAbortedTemp()) {
            claim = ClaimedTemps().end();
        }
        if (claim != ClaimedTemps().end()) {
            // Another live download writes this temporary file.
            KEZLog::Warning(ClassName(), "Error: io failed. url: " + Url);
            engine::Debug::LogException("temporary file in use by another download: " + temp);
            // The failure goes through the main thread's queue instead of being reported directly
            // by Start, and the state is tested again because the download may have ended
            // meanwhile. _tempClaimed is still false, so DiscardTemp leaves the other download's
            // file alone.
            engine::MainThread::Post([self] {
                if (!self->IsCompleted && !self->IsDisposed) self->OnFinish(nullptr, false);
            });
            return;
        }
        ClaimedTemps()[temp] = this;
        _tempClaimed = true;
        std::error_code ec;
        // An error is not reported here; a missing directory shows up when the temporary file
        // cannot be opened.
        fs::create_directories(fs::path(FilePath).parent_path(), ec);
        // Fragments are appended, so bytes left by an earlier run would end up in front of the new
        // ones.
        RemoveQuietly(temp);
    }
    HttpRequest->Send();
    if (onStart) {
        try {
            // A hook that throws is logged and does not stop the request already sent.
            onStart(ABUrl);
        } catch (const std::exception& e) {
            engine::Debug::LogError(std::string("onStart: ") + e.what());
        }
    }
}

void AbstractDownloader::HandleProgress(std::int64_t received, std::int64_t expected) {
    if (IsCompleted || IsDisposed || _abandoned) return;
    // An unknown length counts as 0. With 512 of 2048 bytes received the result is 0.25.
    const float progress = expected > 0 ? static_cast<float>(received) / static_cast<float>(expected) : 0.0f;
    OnProgress(progress);
    // Progress() is asked again because derived classes may override how the value is stored or
    // read.
    if (OnDownloadProgress) OnDownloadProgress(ProgressKey, Progress());
}

// When this returns true, OnFinish has already run and disposed the downloader, so callers must
// return at once.
bool AbstractDownloader::CheckResponse(engine::HttpResponse* response) {
    if (engine::HttpClient::IsQuitting()) {
        OnFinish(nullptr, false);
        return true;
    }
    if (!response) {
        KEZLog::Warning(ClassName(), std::string("Http Request State: ") +
                                         engine::HttpRequestStateName(HttpRequest->State()) + " url: " + Url);
        OnFinish(nullptr, false);
        return true;
    }
    const int status = response->StatusCode();
    // Redirects are followed by the client; a 3xx left over is no resource.
    if (status < 200 || status >= 300) {
        KEZLog::Warning(ClassName(),
                        "Http Request code not between 200~400: " + std::to_string(status) + " url: " + Url);
        if (!response->Message().empty()) {
            KEZLog::Warning(ClassName(), response->Message() + " (url:" + Url + ")");
        }
        OnFinish(nullptr, false);
        return true;
    }
    return false;
}

void AbstractDownloader::HandleInMemory(engine::HttpResponse* response) {
    if (IsCompleted || IsDisposed) return;
    if (CheckResponse(response)) return;
    // A copy in shared ownership, so that callbacks may keep the bytes after the response is gone.
    auto body = std::make_shared<std::vector<std::uint8_t>>(response->Data());
    // An empty MD5 means there is nothing to compare, and the body is accepted.
    if (MD5.empty() || SameHex(KEZUtils::CalcMD5(*body), MD5)) {
        OnFinish(body, true);
    } else {
        KEZLog::Warning(ClassName(), "Error: md5 verification failed. url: " + Url);
        OnFinish(nullptr, false);
    }
}

// Serves the path without a thread. The writer thread stores its error in ioEx instead, and
// FinishThreadedWrite reports it.
void AbstractDownloader::FailIo(const std::string& what) {
    RemoveQuietly(TempPath());
    KEZLog::Warning(ClassName(), "Error: io failed. url: " + Url);
    engine::Debug::LogException(what);
    OnFinish(nullptr, false);
}

void AbstractDownloader::HandleFragments(engine::HttpResponse* response) {
    if (IsCompleted || IsDisposed || IsDownloadCompleted) return;
    if (CheckResponse(response)) return;
    const std::string temp = TempPath();
    try {
        auto fragments = response->GetStreamedFragments();
        // Append mode lets each call open the file anew and continue where the last one stopped,
        // so no handle is kept between calls.
        std::FILE* f = std::fopen(temp.c_str(), "ab");
        if (!f) throw std::runtime_error("cannot open " + temp);
        try {
            AppendFragments(f, temp, fragments);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        // Closing can report a write error held back until now, so its result counts as part of
        // the write.
        if (std::fclose(f) != 0) throw std::runtime_error("close failed: " + temp);
        if (!response->IsStreamingFinished()) return;
        IsDownloadCompleted = true;
        // The check comes before the move, so a mismatch leaves an existing target as it was.
        if (MD5.empty() || SameHex(KEZUtils::CalcMD5(temp), MD5)) {
            ReplaceTarget(temp, FilePath);
            IsWriteFinish = true;
            OnFinish(nullptr, true);
        } else {
            RemoveQuietly(temp);
            KEZLog::Warning(ClassName(), "Error: md5 verification failed. url: " + Url);
            OnFinish(nullptr, false);
        }
    } catch (const std::exception& e) {
        FailIo(e.what());
    }
}

void AbstractDownloader::HandleFragmentsThreaded(engine::HttpResponse* response) {
    if (IsCompleted || IsDisposed) return;
    if (CheckResponse(response)) return;
    if (IsDownloadCompleted) return;
    auto fragments = response->GetStreamedFragments();
    const bool last = response->IsStreamingFinished();
    // Made when the first fragments arrive, so a request that fails earlier starts no thread.
    if (!_writer) _writer = std::make_unique<DownloadWriter>(*this);
    _writer->Enqueue(std::move(fragments), last);
    // Later calls return above, so the writer gets a single last batch.
    if (last) IsDownloadCompleted = true;
}

void AbstractDownloader::FinishThreadedWrite() {
    // A failure or a disposal may have overtaken the posted completion.
    if (IsCompleted || IsDisposed) return;
    if (!IsIORight) {
        KEZLog::Warning(ClassName(), "Error: io failed. url: " + Url);
        engine::Debug::LogException(ioEx);
    }
    if (!IsMD5Right) KEZLog::Warning(ClassName(), "Error: md5 verification failed. url: " + Url);
    OnFinish(nullptr, IsMD5Right && IsIORight);
}

void AbstractDownloader::AbandonThreadedWrite() {
    if (IsCompleted || IsDisposed) return;
    IsDownloading = false;
    // Must be set before Dispose, which does nothing for a download that is not completed.
    IsCompleted = true;
    IsError = true;
    _finishCallbacks.clear();
    Dispose();
}

void AbstractDownloader::OnFinish(const DownloadBytes& resultObj, bool success) {
    // Dispose drops the references held by the pool and the request, so this one keeps the object
    // alive to the end of the method.
    auto keep = shared_from_this();
    if (!success) DiscardTemp();
    // Progress reaches 1 on failure too; IsError tells the outcomes apart. These fields are set
    // before the callbacks run, which therefore see the final state.
    SetProgress(1);
    // Also null after a successful file download, since only HandleInMemory passes bytes.
    ResultObject = success ? resultObj : nullptr;
    IsDownloading = false;
    IsCompleted = true;
    IsError = !success;
    if (success && !ABUrl.empty()) {
        engine::Preferences::DeleteKey(std::string(KEZDef::LazyWebDownloadPrefix) + ABUrl);
    }
    const DownloadStatus status = success ? DownloadStatus::Success : DownloadStatus::Failed;
    if (!engine::HttpClient::IsQuitting() && !_abandoned) {
        auto callbacks = _finishCallbacks;
        for (auto& cb : callbacks) cb(status, ResultObject);
        if (OnDownloadAssetCallback) OnDownloadAssetCallback(status, Progress(), OrgPath, MD5);
    }
    _finishCallbacks.clear();
    Dispose();
    // Runs after Dispose, when the pool entry and the claim are gone, so a LoaderOf call from the
    // hook for the same URL and target makes a new downloader.
    if (onFinished && !_abandoned) {
        try {
            onFinished(ABUrl, status);
        } catch (const std::exception& e) {
            engine::Debug::Log(std::string("onFinished: ") + e.what());
        }
    }
}

void AbstractDownloader::Dispose() {
    // A running download is left alone; OnFinish calls Dispose once it has ended.
    if (!IsCompleted || IsDisposed) return;
    auto keep = shared_from_this();
    auto poolIt = DownloadersPool().find(ClassName());
    if (poolIt != DownloadersPool().end()) {
        auto it = poolIt->second.find(PoolKey());
        // After ReleaseAll the same key may belong to a newer downloader, whose entry must stay.
        if (it != poolIt->second.end() && it->second.get() == this) poolIt->second.erase(it);
    }
    DoDispose();
    IsDisposed = true;
}

void AbstractDownloader::ForceDispose() {
    if (!IsCompleted || IsDisposed) return;
    auto keep = shared_from_this();
    // Unlike Dispose, this raises DisposeEvent and does not touch the pool, which ReleaseAll has
    // already emptied.
    auto handlers = DisposeEvent;
    for (auto& h : handlers) h();
    DoDispose();
    IsDisposed = true;
}

bool AbstractDownloader::YieldAbortedTemp() {
    // An aborted request (the resource module's reset) delivers no more
    // fragments; once the writer has stopped, the file is free for a new download.
    if (!HttpRequest || HttpRequest->State() != engine::HttpRequestState::Aborted) return false;
    // The writer must have stopped and closed the file before the claim is given up, or two
    // downloads could write to it at once.
    _disposedForWriter.store(true);
    if (_writer) _writer->Join();
    ReleaseTempClaim();
    return true;
}

void AbstractDownloader::DiscardTemp() {
    // Only the file this download writes: a temporary file claimed by
    // another download, or yielded to one, is left alone.
    if (!_tempClaimed) return;
    // The join comes before the removal, because a writer still running could create the file
    // again.
    _disposedForWriter.store(true);
    if (_writer) _writer->Join();
    RemoveQuietly(TempPath());
}

void AbstractDownloader::ReleaseTempClaim() {
    if (_tempClaimed) {
        // The key is derived from FilePath, which must therefore not change between Start and
        // here.
        ClaimedTemps().erase(TempPath());
        _tempClaimed = false;
    }
}

void AbstractDownloader::DoDispose() {
    _finishCallbacks.clear();
    _progressCallbacks.clear();
    _disposedForWriter.store(true);
    if (_writer) {
        _writer->Join();
        _writer.reset();
    }
    ReleaseTempClaim();
    if (HttpRequest) {
        _downloaded = HttpRequest->Downloaded();
        _downloadSize = HttpRequest->DownloadLength();
        // Breaks the cycle in which the request's handler holds the downloader and the downloader
        // holds the request. It also keeps the Abort below from reaching the handlers.
        HttpRequest->SetOnFinished(nullptr);
        HttpRequest->SetOnProgress(nullptr);
        const auto st = HttpRequest->State();
        if (st == engine::HttpRequestState::Initial || st == engine::HttpRequestState::Queued ||
            st == engine::HttpRequestState::Processing) {
            HttpRequest->Abort();
        }
        HttpRequest.reset();
    }
}

// ---- DownloadWriter -----------------------------------------------------------

DownloadWriter::DownloadWriter(AbstractDownloader& owner) : owner_(owner) {
    // Started in the body, when the members that Run uses have been built.
    thread_ = std::thread([this] { Run(); });
}

DownloadWriter::~DownloadWriter() { Join(); }

void DownloadWriter::Enqueue(std::vector<std::vector<std::uint8_t>> fragments, bool last) {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back({std::move(fragments), last});
    cv_.notify_one();
}

// May be called repeatedly: after the first call the thread is no longer joinable and file_ is
// null. It must not be called on the writer thread, which cannot join itself.
void DownloadWriter::Join() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        done_ = true;
        cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    // The thread has ended by now, so file_ needs no lock.
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void DownloadWriter::Run() {
    for (;;) {
        std::vector<Batch> batches;
        {
            std::unique_lock<std::mutex> guard(lock_);
            cv_.wait(guard, [this] { return done_ || !queue_.empty(); });
            // The queue decides, not done_ alone, so batches queued before Join still pass through
            // Write.
            if (queue_.empty()) return;  // done and nothing left
            // Takes the waiting batches in one step, so that the disk work below runs without the
            // lock and does not hold up Enqueue.
            batches.swap(queue_);
        }
        for (auto& b : batches) Write(b.fragments, b.last);
    }
}

void DownloadWriter::Write(std::vector<std::vector<std::uint8_t>>& fragments, bool last) {
    AbstractDownloader& d = owner_;
    const std::string temp = d.TempPath();
    if (d._disposedForWriter.load()) {
        // Disposed: write nothing and never reopen the file.
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        // No completion is posted on this path.
        if (last) d.IsWriteFinish = true;
        return;
    }
    // After an error further batches are skipped, but the last one still goes on below to report
    // it.
    if (d.IsIORight) {
        try {
            if (!file_) {
                file_ = std::fopen(temp.c_str(), "ab");
                if (!file_) throw std::runtime_error("cannot open " + temp);
            }
            AppendFragments(file_, temp, fragments);
        } catch (const std::exception& e) {
            d.ioEx = e.what();
            d.IsIORight = false;
        }
    }
    if (!last) return;
    if (file_) {
        // The test of IsIORight keeps an earlier error text from being overwritten.
        if (std::fclose(file_) != 0 && d.IsIORight) {
            d.ioEx = "close failed: " + temp;
            d.IsIORight = false;
        }
        file_ = nullptr;
    }
    bool md5Right = false;
    if (d.IsIORight) {
        try {
            md5Right = d.MD5.empty() || SameHex(KEZUtils::CalcMD5InThread(temp, d.locker), d.MD5);
            if (md5Right) {
                ReplaceTarget(temp, d.FilePath);
            } else {
                RemoveQuietly(temp);
            }
        } catch (const std::exception& e) {
            d.ioEx = e.what();
            d.IsIORight = false;
            md5Right = false;
        }
    }
    // A file that was not written whole is never checked or moved.
    if (!d.IsIORight) RemoveQuietly(temp);
    // Stored before IsWriteFinish, so a reader that sees the write finished also sees the final
    // result.
    d.IsMD5Right = md5Right;
    // A strong reference here could become the last one on this thread, and the destructor would
    // then try to join the thread it runs on.
    std::weak_ptr<AbstractDownloader> weak = d.weak_from_this();
    const auto generation = d._writePollGeneration;
    d.IsWriteFinish = true;
    engine::MainThread::Post([weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        // If Start stored 3 and a reset has since raised the counter to 4, the result is dropped
        // and only the clean-up runs.
        if (generation != g_writePollGeneration.load()) {
            self->AbandonThreadedWrite();
        } else {
            self->FinishThreadedWrite();
        }
    });
}

}  // namespace kez
