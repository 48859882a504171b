#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpRequest.h"

namespace kez {

enum class DownloadStatus : int { Progress = 0, Success = 1, Failed = 2 };

using DownloadBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The names keep their historic spelling; scripts see them under these names.
using DownloaderDelgate = std::function<void(DownloadStatus status, const DownloadBytes& resultObj)>;
using DownloaderProgressDelegate = std::function<void(DownloadStatus status, float progress)>;
using DowloaderStartDelegate = std::function<void(const std::string& path)>;
using DowloaderFinishedDelegate = std::function<void(const std::string& path, DownloadStatus status)>;

class DownloadWriter;

// A file fetched over HTTP: streamed into "<target>.tmp", checked against its
// MD5 and moved over the target, or kept in memory. Live downloaders are
// pooled by class, URL and target; one downloader has one request and lives
// from its first request until its completion callbacks have run.
class AbstractDownloader : public std::enable_shared_from_this<AbstractDownloader> {
public:
    static constexpr int kDefaultTimeoutSeconds = 180;
    static constexpr std::size_t kFragmentSize = 1048576;

    // Static state the scripts may read and write.
    static inline DowloaderStartDelegate onStart;
    static inline DowloaderFinishedDelegate onFinished;
    static inline bool useThreadDownload = false;
    static inline int MFragQueLen = 1;
    static float CheckProgressTime();
    static void SetCheckProgressTime(float seconds);  // values not above 0 are ignored
    // Bodies kept in memory fail beyond this many bytes; the scripts' one-off
    // requests start from the same limit.
    static constexpr std::uint64_t DefaultMaxMemoryDownloadSize = 64ull * 1024 * 1024;
    static inline std::uint64_t MaxMemoryDownloadSize = DefaultMaxMemoryDownloadSize;

    // The resource module's listeners: keyed progress, and the global
    // download listener (status, progress, OrgPath, MD5).
    static inline std::function<void(const std::string& key, float progress)> OnDownloadProgress;
    static inline std::function<void(DownloadStatus, float, const std::string&, const std::string&)>
        OnDownloadAssetCallback;
    // Where download targets must lie; empty means the data directory.
    static inline std::string TargetRoot;

    virtual ~AbstractDownloader();

    virtual const char* ClassName() const = 0;

    // Virtual operations, in slot order.
    virtual float Progress() const { return _progress; }
    virtual void SetProgress(float value) { _progress = value; }
    virtual const std::string& Desc() const { return _desc; }
    virtual void SetDesc(const std::string& value);
    virtual void Init(const std::string& url, const std::string& md5, const std::string& path,
                      const std::string& filePath, const std::string& abUrl, const std::string& progressKey,
                      const std::string& serverUrl);
    virtual void OnFinish(const DownloadBytes& resultObj, bool success);
    virtual void OnProgress(float progress) { SetProgress(progress); }
    virtual void DoDispose();

    void Start();
    void AddCallback(DownloaderDelgate callback);
    void AddProgressCallback(DownloaderProgressDelegate callback);
    void SetConnectTimeout(int seconds);
    void SetTimeOut(int seconds);
    // The same settings with finer steps, for short-lived tests and tools.
    void SetConnectTimeout(std::chrono::milliseconds t);
    void SetTimeOut(std::chrono::milliseconds t);
    void Release() { Dispose(); }
    void Dispose();
    void ForceDispose();

    static void CheckDownloadProgress();
    static void ReleaseAll();
    // Downloads still running at a restart: their callbacks, the listeners and
    // the finish hook never hear from them again, so nothing of the old state
    // reaches the new one (the resource module's reset, before ReleaseAll).
    static void AbandonRunning();
    // Drops the write completions still pending (the resource module's reset).
    static void CancelWritePolls();
    // Live downloaders of every class.
    static std::size_t PoolCount();

    std::string Url;
    std::string MD5;
    std::string OrgPath;
    std::string FilePath;
    std::string ABUrl;
    std::string ProgressKey;
    std::shared_ptr<engine::HttpRequest> HttpRequest;

    bool IsDownloading = false;
    bool IsCompleted = false;
    bool IsError = false;
    bool IsDisposed = false;
    DownloadBytes ResultObject;
    std::atomic<bool> IsWriteFinish{false};
    std::atomic<bool> IsMD5Right{false};
    std::atomic<bool> IsIORight{true};
    bool IsDownloadCompleted = false;

    bool IsSuccess() const { return !IsError; }
    std::int64_t Downloaded() const;
    std::int64_t DownloadSize() const;

    std::vector<std::function<void(const std::string&)>> SetDescEvent;
    std::vector<std::function<void()>> DisposeEvent;

protected:
    AbstractDownloader() = default;
    // Pooled creation shared by the concrete classes.
    static std::shared_ptr<AbstractDownloader> LoaderOf(
        const char* className, const std::function<std::shared_ptr<AbstractDownloader>()>& make, const std::string& url,
        const std::string& serverUrl, const std::string& md5, const std::string& path, const std::string& filePath,
        const std::string& abUrl, const std::string& progressKey);

private:
    friend class DownloadWriter;
    void HandleProgress(std::int64_t received, std::int64_t expected);
    void HandleInMemory(engine::HttpResponse* response);
    void HandleFragments(engine::HttpResponse* response);
    void HandleFragmentsThreaded(engine::HttpResponse* response);
    // Quitting, no response, bad status: true when the download has ended.
    bool CheckResponse(engine::HttpResponse* response);
    void FinishThreadedWrite();
    // A write that ends after a reset: no callbacks, but the downloader still
    // lets go of its request, its writer and its temporary file.
    void AbandonThreadedWrite();
    void FailIo(const std::string& what);
    std::string TempPath() const { return FilePath + ".tmp"; }
    void ReleaseTempClaim();
    // A failed download stops its writer and removes its temporary file.
    void DiscardTemp();
    // Gives up the temporary file when the request was aborted; true when done.
    bool YieldAbortedTemp();
    std::string PoolKey() const;

    std::vector<DownloaderDelgate> _finishCallbacks;
    std::vector<DownloaderProgressDelegate> _progressCallbacks;
    std::unique_ptr<DownloadWriter> _writer;
    std::string _desc;
    std::mutex locker;
    std::string ioEx;
    std::int64_t _downloaded = 0;
    std::int64_t _downloadSize = 0;
    float _progress = 0.0f;
    bool _tempClaimed = false;
    bool _started = false;
    bool _abandoned = false;                 // running at a restart: reports to no one
    std::uint64_t _writePollGeneration = 0;  // CancelWritePolls count at Start
    std::atomic<bool> _disposedForWriter{false};
};

// The threaded file writer of one downloader: batches are written strictly in
// arrival order on one worker thread, which the downloader joins when it is
// disposed or destroyed.
class DownloadWriter {
public:
    explicit DownloadWriter(AbstractDownloader& owner);
    ~DownloadWriter();
    void Enqueue(std::vector<std::vector<std::uint8_t>> fragments, bool last);
    void Join();

private:
    void Run();
    void Write(std::vector<std::vector<std::uint8_t>>& fragments, bool last);

    AbstractDownloader& owner_;
    std::mutex lock_;
    std::condition_variable cv_;
    struct Batch {
        std::vector<std::vector<std::uint8_t>> fragments;
        bool last;
    };
    std::vector<Batch> queue_;
    bool done_ = false;
    std::FILE* file_ = nullptr;
    std::thread thread_;
};

}  // namespace kez
