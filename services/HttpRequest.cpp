/*
 * Gives scripts a single HTTP request over the engine's client: a factory checks and builds it,
 * setters pass fields and limits straight to the engine request, and Send starts it. On completion
 * the engine's handler calls OnRequestFinished, which wraps the answer and compares script
 * generations, then DoCallback runs the registered callbacks and removes them. The generation is
 * stamped at Send, so a script restart between sending and completion is noticed.
 */
#include "services/HttpRequest.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>

#include "platform/log/Debug.h"
#include "platform/net/HttpClient.h"
#include "resources/AbstractDownloader.h"

namespace kez {
namespace {

// Only compared for equality with the number a request was stamped with; the value itself carries
// no meaning.
std::atomic<std::uint64_t> g_scriptGeneration{0};

}  // namespace

std::uint64_t HttpRequest::MaxBodySize = AbstractDownloader::DefaultMaxMemoryDownloadSize;

// A function-local static, built on the first call, so a lookup does not depend on the order in
// which other statics are initialised.
const std::map<std::string, engine::HttpMethod>& HttpRequest::_methods() {
    static const std::map<std::string, engine::HttpMethod> methods = {
        {"GET", engine::HttpMethod::Get},
        {"POST", engine::HttpMethod::Post},
    };
    return methods;
}

std::uint64_t HttpRequest::ScriptGeneration() { return g_scriptGeneration.load(); }
void HttpRequest::NewScriptGeneration() { g_scriptGeneration.fetch_add(1); }

std::shared_ptr<HttpRequest> HttpRequest::Request(const std::string& url, const std::string& method) {
    return Request(url, method, "");
}

std::shared_ptr<HttpRequest> HttpRequest::Request(const std::string& url, const std::string& method,
                                                  const std::string& serverUrl) {
    // The constructor is private, out of reach of make_shared. Shared ownership is required,
    // because Send calls shared_from_this.
    return std::shared_ptr<HttpRequest>(new HttpRequest(url, method, serverUrl));
}

// Both arguments are checked before the engine request is created, so a bad url or method throws
// with nothing half built.
HttpRequest::HttpRequest(const std::string& url, const std::string& method, const std::string& serverUrl) {
    if (!engine::HttpRequest::IsAbsoluteUrl(url)) {
        throw std::invalid_argument("HttpRequest: not an absolute url: " + url);
    }
    auto it = _methods().find(method);
    if (it == _methods().end()) {
        throw std::invalid_argument("HttpRequest: unsupported method: " + method);
    }
    _request = engine::HttpRequest::Create(url, it->second, serverUrl);
    // Starting values, in force until SetConnectTimeout or SetTimeout replaces them.
    _request->SetConnectTimeout(std::chrono::seconds(20));
    _request->SetTimeout(std::chrono::seconds(60));
}

void HttpRequest::SetFormUsage(int usage) {
    // A number outside the enum is refused before the cast, and the usage set earlier stays in
    // force.
    if (usage < 0 || usage > static_cast<int>(engine::HttpFormUsage::Unity)) {
        engine::Debug::LogWarning("HttpRequest: unknown form usage " + std::to_string(usage));
        return;
    }
    _request->SetFormUsage(static_cast<engine::HttpFormUsage>(usage));
}

void HttpRequest::SetConnectTimeout(int seconds) { _request->SetConnectTimeout(std::chrono::seconds(seconds)); }

void HttpRequest::SetTimeout(int seconds) { _request->SetTimeout(std::chrono::seconds(seconds)); }

void HttpRequest::AddField(const std::string& name, const std::string& value) { _request->AddField(name, value); }

void HttpRequest::AddBinaryData(const std::string& name, std::vector<std::uint8_t> bytes) {
    _request->AddBinaryData(name, std::move(bytes));
}

void HttpRequest::AddBinaryData(const std::string& name, std::vector<std::uint8_t> bytes, const std::string& fileName) {
    _request->AddBinaryData(name, std::move(bytes), fileName);
}

void HttpRequest::AddBinaryData(const std::string& name, std::vector<std::uint8_t> bytes, const std::string& fileName,
                                const std::string& mimeType) {
    _request->AddBinaryData(name, std::move(bytes), fileName, mimeType);
}

void HttpRequest::AddCallback(FinishDelegate callback) {
    // Calling an empty std::function throws, which would keep the callbacks after it from running.
    if (callback) _finishCallbacks.push_back(std::move(callback));
}

void HttpRequest::Send() {
    // A send still under way keeps its handler; replacing it here would lose
    // that completion.
    if (_request->IsInFlight()) return;
    _generation = ScriptGeneration();
    _request->SetMaxBodySize(MaxBodySize);
    // The request keeps this object alive while in flight, so callbacks run
    // even when the scripts dropped it; the hold ends at completion.
    auto self = shared_from_this();
    _request->SetOnFinished([self](engine::HttpRequest& request, engine::HttpResponse* response) {
        // The request holds this handler, the handler holds self and self holds the request;
        // clearing it breaks that cycle. It comes before the callbacks, so a handler installed by
        // a callback that sends again is not wiped.
        request.SetOnFinished(nullptr);
        self->OnRequestFinished(response);
    });
    _request->Send();
}

void HttpRequest::OnRequestFinished(engine::HttpResponse*) {
    auto response = HttpResponse::Response(_request, _request->Response());
    if (_generation != ScriptGeneration()) {
        // Sent by a script state that is gone.
        _finishCallbacks.clear();
        return;
    }
    // Whatever a callback throws is logged here and does not travel back into the engine's
    // completion code.
    try {
        DoCallback(response);
    } catch (const std::exception& e) {
        engine::Debug::LogException(std::string("HttpRequest callback: ") + e.what());
    } catch (...) {
        engine::Debug::LogException("HttpRequest callback failed");
    }
}

void HttpRequest::DoCallback(const std::shared_ptr<HttpResponse>& response) {
    // Iterates over a copy, since a callback may add to or clear the member list, which would
    // invalidate iterators into it.
    const auto callbacks = _finishCallbacks;
    // While quitting, the callbacks are skipped but still removed below.
    if (!engine::HttpClient::IsQuitting()) {
        for (auto& cb : callbacks) cb(response);
    }
    // Callbacks added while these ran belong to the next send.
    const auto n = std::min(callbacks.size(), _finishCallbacks.size());
    // With two callbacks run and one added meanwhile, n is min(2, 3) = 2 and the added one stays.
    // If they cleared the list, n is 0 and the erase stays within range.
    _finishCallbacks.erase(_finishCallbacks.begin(), _finishCallbacks.begin() + static_cast<long>(n));
}

}  // namespace kez
