#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HttpResponse.h"

namespace engine {

class HttpClient;
namespace http_detail {
struct ClientCore;
struct Transfer;
}  // namespace http_detail

enum class HttpMethod { Get, Post };

// The request states in the engine's numbering, which scripts see as numbers.
enum class HttpRequestState : int {
    Initial = 0,
    Queued = 1,
    Processing = 2,
    Finished = 3,
    Error = 4,
    Aborted = 5,
    ConnectionTimedOut = 6,
    TimedOut = 7,
};

const char* HttpRequestStateName(HttpRequestState state);

// How form fields and binary parts become the body of a POST.
enum class HttpFormUsage : int {
    Automatic = 0,  // multipart when there are binary parts, else URL-encoded
    UrlEncoded = 1,
    Multipart = 2,
    RawJSon = 3,  // the fields as one JSON object of strings
    Unity = 4,    // the engine's own form encoding: same choice as Automatic
};

struct HttpBinaryPart {
    std::string name;
    std::vector<std::uint8_t> data;
    std::string fileName;
    std::string mimeType;
};

// One HTTP request. Configure it on the main thread, then Send it; the
// transfer runs on the client's worker thread and every callback arrives on
// the main thread (through MainThread). A request can be sent again once it
// has completed.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    // Called when the request ends in any way (response null without a
    // response). For streamed requests also once per batch of fragments with
    // the response's IsStreamingFinished() false.
    using FinishedHandler = std::function<void(HttpRequest& request, HttpResponse* response)>;
    using ProgressHandler = std::function<void(HttpRequest& request, std::int64_t downloaded, std::int64_t length)>;

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{20000};
    static constexpr std::chrono::milliseconds kDefaultTimeout{60000};
    static constexpr int kDefaultMaxRedirects = 5;

    // serverAddress: empty connects to the URL's host; otherwise "host",
    // "host:port" or a URL whose host (and port) is contacted instead while
    // the request keeps the URL's Host header and TLS name.
    static std::shared_ptr<HttpRequest> Create(std::string url, HttpMethod method = HttpMethod::Get,
                                               std::string serverAddress = {});

    // True for an absolute http or https URL with a host.
    static bool IsAbsoluteUrl(const std::string& url);

    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const std::string& Url() const { return url_; }
    HttpMethod Method() const { return method_; }
    const std::string& ServerAddress() const { return serverAddress_; }

    void SetConnectTimeout(std::chrono::milliseconds t) { connectTimeout_ = t; }
    std::chrono::milliseconds ConnectTimeout() const { return connectTimeout_; }
    void SetTimeout(std::chrono::milliseconds t) { timeout_ = t; }
    std::chrono::milliseconds Timeout() const { return timeout_; }
    // No local cache exists; switched off, the request asks caches on the way
    // for a fresh copy.
    void SetDisableCache(bool disable) { disableCache_ = disable; }
    bool DisableCache() const { return disableCache_; }
    void SetMaxRedirects(int n) { maxRedirects_ = n < 0 ? 0 : n; }
    int MaxRedirects() const { return maxRedirects_; }
    // A body larger than this fails the request with state Error (0: no limit).
    void SetMaxBodySize(std::uint64_t bytes) { maxBodySize_ = bytes; }
    std::uint64_t MaxBodySize() const { return maxBodySize_; }

    // Streaming: the body arrives in fragments of StreamFragmentSize bytes
    // (the last one shorter). At most MaxFragmentQueueLength fragments wait
    // for the consumer; beyond that the transfer pauses.
    void SetUseStreaming(bool on) { useStreaming_ = on; }
    bool UseStreaming() const { return useStreaming_; }
    void SetStreamFragmentSize(std::size_t bytes) { fragmentSize_ = bytes == 0 ? 1 : bytes; }
    std::size_t StreamFragmentSize() const { return fragmentSize_; }
    void SetMaxFragmentQueueLength(std::size_t n) { maxFragmentQueue_ = n == 0 ? 1 : n; }
    std::size_t MaxFragmentQueueLength() const { return maxFragmentQueue_; }

    void SetFormUsage(HttpFormUsage usage) { formUsage_ = usage; }
    HttpFormUsage FormUsage() const { return formUsage_; }
    void AddField(std::string name, std::string value);
    void AddBinaryData(std::string name, std::vector<std::uint8_t> data, std::string fileName = {},
                       std::string mimeType = {});
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }
    const std::vector<HttpBinaryPart>& BinaryParts() const { return parts_; }
    void SetHeader(std::string name, std::string value);

    void SetOnFinished(FinishedHandler handler) { onFinished_ = std::move(handler); }
    void SetOnProgress(ProgressHandler handler) { onProgress_ = std::move(handler); }
    bool HasOnFinished() const { return static_cast<bool>(onFinished_); }

    // Hands the request to the client (the process-wide one by default).
    // Returns false while the request is still queued or processing.
    bool Send();
    bool Send(HttpClient& client);
    // Ends a queued or processing request: state Aborted, and the finished
    // handler runs once more with no response.
    void Abort();

    HttpRequestState State() const { return state_.load(); }
    bool IsInFlight() const;
    std::int64_t Downloaded() const { return downloaded_.load(); }
    // The expected body length; 0 when the server gave none.
    std::int64_t DownloadLength() const { return downloadLength_.load(); }
    // The response of the last completion, or null.
    const std::shared_ptr<HttpResponse>& Response() const { return response_; }
    // Why the request ended without a response (transport error text).
    const std::string& ErrorText() const { return errorText_; }

private:
    friend struct http_detail::ClientCore;
    friend struct http_detail::Transfer;
    HttpRequest(std::string url, HttpMethod method, std::string serverAddress);

    std::string url_;
    HttpMethod method_;
    std::string serverAddress_;
    std::chrono::milliseconds connectTimeout_ = kDefaultConnectTimeout;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    bool disableCache_ = false;
    int maxRedirects_ = kDefaultMaxRedirects;
    std::uint64_t maxBodySize_ = 0;
    bool useStreaming_ = false;
    std::size_t fragmentSize_ = 4096;
    std::size_t maxFragmentQueue_ = 10;
    HttpFormUsage formUsage_ = HttpFormUsage::Automatic;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::vector<HttpBinaryPart> parts_;
    std::vector<std::pair<std::string, std::string>> headers_;
    FinishedHandler onFinished_;
    ProgressHandler onProgress_;

    std::atomic<HttpRequestState> state_{HttpRequestState::Initial};
    std::atomic<std::int64_t> downloaded_{0};
    std::atomic<std::int64_t> downloadLength_{0};
    std::shared_ptr<HttpResponse> response_;
    std::string errorText_;
    // Main-thread bookkeeping of the current send.
    std::uint64_t sendSerial_ = 0;
    bool delivered_ = true;  // the last send has completed (or none was made)
    std::atomic<bool> progressPending_{false};
    std::atomic<bool> deliveryPending_{false};
    std::weak_ptr<http_detail::ClientCore> core_;
    std::shared_ptr<http_detail::FragmentQueue> fragments_;
};

}  // namespace engine
