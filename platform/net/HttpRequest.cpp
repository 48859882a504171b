/*
 * Holds a request's settings and state and turns them into a configured curl transfer. Send resets
 * the results of the previous run, takes a new serial and hands the request to the client's core,
 * which calls Transfer::Build to validate the addresses and set every curl option before the
 * worker sees it. The request counts as in flight until the core delivers its final outcome, and
 * Send refuses to start again before then. Abort only marks the state and asks the worker to stop,
 * so its completion arrives later.
 */
#include "platform/net/HttpRequest.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include "platform/loop/MainThread.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpClientCore.h"
#include "platform/net/HttpTransfer.h"

namespace engine {

const char* HttpRequestStateName(HttpRequestState state) {
    switch (state) {
        case HttpRequestState::Initial: return "Initial";
        case HttpRequestState::Queued: return "Queued";
        case HttpRequestState::Processing: return "Processing";
        case HttpRequestState::Finished: return "Finished";
        case HttpRequestState::Error: return "Error";
        case HttpRequestState::Aborted: return "Aborted";
        case HttpRequestState::ConnectionTimedOut: return "ConnectionTimedOut";
        case HttpRequestState::TimedOut: return "TimedOut";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "Unknown";
}

namespace http_detail {

namespace {

// One part of a parsed URL; false when the URL has none.
bool UrlPart(CURLU* u, CURLUPart what, unsigned flags, std::string& out) {
    char* part = nullptr;
    if (curl_url_get(u, what, &part, flags) != CURLUE_OK) return false;
    out = part;
    // curl allocates the text, so it must be released with curl_free after the copy. On failure
    // out is left untouched.
    curl_free(part);
    return true;
}

}  // namespace

bool ParseAbsoluteUrl(const std::string& url, std::string& scheme, std::string& host, long& port) {
    CURLU* u = curl_url();
    if (!u) return false;
    std::string portText;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && UrlPart(u, CURLUPART_SCHEME, 0, scheme) &&
              (scheme == "http" || scheme == "https") && UrlPart(u, CURLUPART_HOST, 0, host) && !host.empty() &&
              UrlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT, portText);
    if (ok) port = std::strtol(portText.c_str(), nullptr, 10);
    curl_url_cleanup(u);
    return ok;
}

namespace {

// "host", "host:port", "[v6]:port" or a URL; port 0 when it names none.
bool ParseServerAddress(const std::string& address, std::string& host, long& port) {
    std::string text = address;
    // curl's parser needs a scheme, so one is added just to split the text. "box:8080" gives host
    // "box" and port 8080.
    if (text.find("://") == std::string::npos) text = "http://" + text;
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK && UrlPart(u, CURLUPART_HOST, 0, host) &&
              !host.empty();
    port = 0;
    std::string portText;
    // Asked without the default-port flag, so an address that names no port leaves 0 even if it
    // has a scheme, and Build then uses the port of the request's URL.
    if (ok && UrlPart(u, CURLUPART_PORT, 0, portText)) port = std::strtol(portText.c_str(), nullptr, 10);
    curl_url_cleanup(u);
    return ok;
}

// Percent-encodes everything but unreserved characters, so "a b&c" becomes "a%20b%26c" and cannot
// break the form's separators. A length of 0 makes curl measure the string itself, which gives the
// same result for an empty one.
std::string Escape(CURL* e, const std::string& s) {
    char* out = curl_easy_escape(e, s.data(), static_cast<int>(s.size()));
    std::string r = out ? out : "";
    curl_free(out);
    return r;
}

}  // namespace

// Returns a transfer even on failure, with buildError set, and Submit turns that into a normal
// failed completion. The early returns all come before the header list is created, so it cannot
// leak.
std::unique_ptr<Transfer> Transfer::Build(HttpRequest& r) {
    auto t = std::make_unique<Transfer>();
    t->request = r.shared_from_this();
    t->serial = r.sendSerial_;
    CURL* e = static_cast<CURL*>(t->easy);
    if (!e) {
        t->buildError = "cannot create a transfer";
        return t;
    }
    std::string scheme, host;
    long port = 0;
    if (!ParseAbsoluteUrl(r.url_, scheme, host, port)) {
        t->buildError = "not an absolute http(s) URL: " + r.url_;
        return t;
    }
    curl_easy_setopt(e, CURLOPT_URL, r.url_.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for timeouts, which is needed when transfers run outside the
    // main thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Never a proxy taken from the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    // With no redirects allowed, a 3xx response is delivered as the final one.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.maxRedirects_ > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(r.maxRedirects_));
    // Zero differs between the two limits: here it selects curl's default connect timeout, while
    // for the total time below it means no limit.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout_.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout_.count()));

    if (!r.serverAddress_.empty()) {
        std::string serverHost;
        long serverPort = 0;
        if (!ParseServerAddress(r.serverAddress_, serverHost, serverPort)) {
            t->buildError = "bad server address: " + r.serverAddress_;
            return t;
        }
        if (serverPort == 0) serverPort = port;
        // Only the URL's own host and port are redirected, so a redirect to
        // another host connects where it says.
        const std::string entry =
            host + ":" + std::to_string(port) + ":" + serverHost + ":" + std::to_string(serverPort);
        t->connectTo = curl_slist_append(nullptr, entry.c_str());
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, static_cast<curl_slist*>(t->connectTo));
    }

    curl_slist* headers = nullptr;
    // A name with no value removes the header curl would add by itself for larger posts, which
    // avoids waiting for a 100 Continue reply.
    headers = curl_slist_append(headers, "Expect:");
    if (r.disableCache_) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    for (auto& [name, value] : r.headers_) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }

    if (r.method_ == HttpMethod::Post) {
        HttpFormUsage usage = r.formUsage_;
        if (usage == HttpFormUsage::Automatic || usage == HttpFormUsage::Unity) {
            // Without an explicit choice, binary parts decide: fields alone are sent URL-encoded,
            // and a single part makes the whole form multipart.
            usage = r.parts_.empty() ? HttpFormUsage::UrlEncoded : HttpFormUsage::Multipart;
        }
        if (usage == HttpFormUsage::Multipart) {
            curl_mime* mime = curl_mime_init(e);
            t->mime = mime;
            for (auto& [name, value] : r.fields_) {
                curl_mimepart* part = curl_mime_addpart(mime);
                curl_mime_name(part, name.c_str());
                // curl copies the field and part data, so the request's own buffers are not tied
                // to the transfer.
                curl_mime_data(part, value.data(), value.size());
            }
            for (auto& p : r.parts_) {
                curl_mimepart* part = curl_mime_addpart(mime);
                curl_mime_name(part, p.name.c_str());
                curl_mime_data(part, reinterpret_cast<const char*>(p.data.data()), p.data.size());
                if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
                if (!p.mimeType.empty()) curl_mime_type(part, p.mimeType.c_str());
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, mime);
        } else {
            if (usage == HttpFormUsage::RawJSon) {
                nlohmann::json object = nlohmann::json::object();
                // Each value becomes a JSON string, and a repeated name keeps its last value.
                // Fields a=1 and b=2 give {"a":"1","b":"2"}.
                for (auto& [name, value] : r.fields_) object[name] = value;
                // Invalid UTF-8 is replaced in the output; the default handler would throw.
                t->postBody = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                headers = curl_slist_append(headers, "Content-Type: application/json");
            } else {
                std::string body;
                for (auto& [name, value] : r.fields_) {
                    if (!body.empty()) body += '&';
                    body += Escape(e, name) + "=" + Escape(e, value);
                }
                for (auto& p : r.parts_) {
                    if (!body.empty()) body += '&';
                    // Only the name and the bytes of a part fit this format; its file name and
                    // MIME type are not sent.
                    body += Escape(e, p.name) + "=" + Escape(e, std::string(p.data.begin(), p.data.end()));
                }
                t->postBody = std::move(body);
            }
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->postBody.size()));
            // curl keeps this pointer without copying, so postBody must not change while the
            // transfer lives. The explicit size lets the body contain zero bytes.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postBody.data());
        }
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // Stored after the last append and freed by the destructor, because curl uses the list without
    // copying it.
    t->headerList = headers;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

    t->maxBody = r.maxBodySize_;
    t->streaming = r.useStreaming_;
    if (t->streaming) {
        t->fragmentSize = r.fragmentSize_;
        // The queue is shared with the request: the worker pushes into it and the consumer takes
        // from it. Send must create it before Submit.
        t->queue = r.fragments_;
        t->current.reserve(t->fragmentSize);
    }
    return t;
}

}  // namespace http_detail

HttpRequest::HttpRequest(std::string url, HttpMethod method, std::string serverAddress)
    : url_(std::move(url)), method_(method), serverAddress_(std::move(serverAddress)) {}

HttpRequest::~HttpRequest() = default;

// Send, Abort and Build call shared_from_this, so a request has to be owned by a shared_ptr from
// the start.
std::shared_ptr<HttpRequest> HttpRequest::Create(std::string url, HttpMethod method, std::string serverAddress) {
    return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(url), method, std::move(serverAddress)));
}

// Applies the same check as Transfer::Build, so a URL accepted here is not rejected there.
bool HttpRequest::IsAbsoluteUrl(const std::string& url) {
    std::string scheme, host;
    long port = 0;
    return http_detail::ParseAbsoluteUrl(url, scheme, host, port);
}

void HttpRequest::AddField(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::AddBinaryData(std::string name, std::vector<std::uint8_t> data, std::string fileName,
                                std::string mimeType) {
    parts_.push_back({std::move(name), std::move(data), std::move(fileName), std::move(mimeType)});
}

// Replaces the value if the name exists, compared case-sensitively, while AddField keeps
// duplicates.
void HttpRequest::SetHeader(std::string name, std::string value) {
    for (auto& h : headers_) {
        if (h.first == name) {
            h.second = std::move(value);
            return;
        }
    }
    headers_.emplace_back(std::move(name), std::move(value));
}

// Stays true after Abort until DeliverFinal has run on the main thread.
bool HttpRequest::IsInFlight() const { return !delivered_; }

bool HttpRequest::Send() { return Send(HttpClient::Default()); }

bool HttpRequest::Send(HttpClient& client) {
    if (IsInFlight()) return false;
    // From here on, callbacks and commands left over from the previous send no longer match and
    // are ignored.
    ++sendSerial_;
    delivered_ = false;
    response_.reset();
    errorText_.clear();
    downloaded_.store(0);
    downloadLength_.store(0);
    progressPending_.store(false);
    deliveryPending_.store(false);
    state_.store(HttpRequestState::Queued);
    auto core = client.core_;
    core_ = core;
    // Each send gets a new queue, so fragments from an earlier one cannot mix with its data.
    fragments_.reset();
    if (useStreaming_) {
        fragments_ = std::make_shared<http_detail::FragmentQueue>(maxFragmentQueue_);
        std::weak_ptr<http_detail::ClientCore> weakCore = core;
        std::weak_ptr<HttpRequest> self = weak_from_this();
        const auto serial = sendSerial_;
        // The request owns the queue, so a strong pointer to it in this callback would form a
        // cycle and neither would be freed. Resume restarts a transfer that OnWrite paused on a
        // full queue.
        fragments_->SetOnTaken([weakCore, self, serial] {
            if (auto c = weakCore.lock()) c->Resume(self, serial);
        });
    }
    // Comes last, because Build reads the serial and the queue set above.
    core->Submit(shared_from_this());
    return true;
}

void HttpRequest::Abort() {
    if (!IsInFlight()) {
        // A request that was never sent is marked at once, with no call to its handler.
        if (state_.load() == HttpRequestState::Initial) state_.store(HttpRequestState::Aborted);
        return;
    }
    const auto st = state_.load();
    // A second Abort stops here, so only one command is queued.
    if (st != HttpRequestState::Queued && st != HttpRequestState::Processing) return;
    // Set before the worker is told, so that DeliverFinal reports an abort even if a finished
    // outcome is already waiting on the main thread.
    state_.store(HttpRequestState::Aborted);
    if (auto core = core_.lock()) core->Abort(shared_from_this());
}

}  // namespace engine
