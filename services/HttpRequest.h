#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/HttpRequest.h"
#include "services/HttpResponse.h"

namespace kez {

using FinishDelegate = std::function<void(const std::shared_ptr<HttpResponse>& response)>;

// A one-off HTTP request of the scripts (GET or POST, form fields, binary
// parts), handed to its callbacks once per send as an HttpResponse.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    // The largest response body a request holds, by default the downloader's
    // limit for bodies kept in memory; a longer body fails the request (state
    // Error). Read by every Send.
    static std::uint64_t MaxBodySize;

    // The accepted methods, case-sensitive.
    static const std::map<std::string, engine::HttpMethod>& _methods();

    // Raise std::invalid_argument for a method other than "GET" or "POST" and
    // for a url that is not absolute.
    static std::shared_ptr<HttpRequest> Request(const std::string& url, const std::string& method);
    static std::shared_ptr<HttpRequest> Request(const std::string& url, const std::string& method,
                                                const std::string& serverUrl);

    void SetFormUsage(int usage);
    void SetConnectTimeout(int seconds);
    void SetTimeout(int seconds);
    void SetConnectTimeout(std::chrono::milliseconds t) { _request->SetConnectTimeout(t); }
    void SetTimeout(std::chrono::milliseconds t) { _request->SetTimeout(t); }
    void SetDisableCache(bool disable) { _request->SetDisableCache(disable); }
    void AddField(const std::string& name, const std::string& value);
    void AddBinaryData(const std::string& name, std::vector<std::uint8_t> bytes);
    void AddBinaryData(const std::string& name, std::vector<std::uint8_t> bytes, const std::string& fileName);
    void AddBinaryData(const std::string& name, std::vector<std::uint8_t> bytes, const std::string& fileName,
                       const std::string& mimeType);
    void AddCallback(FinishDelegate callback);
    void ClearCallBack() { _finishCallbacks.clear(); }
    void Send();
    int State() const { return static_cast<int>(_request->State()); }

    const engine::HttpRequest& ClientRequest() const { return *_request; }
    const std::shared_ptr<engine::HttpRequest>& ClientRequestHandle() const { return _request; }

    // Script states come and go (restart); completions of requests sent from
    // an earlier state are dropped instead of reaching the new one.
    static std::uint64_t ScriptGeneration();
    static void NewScriptGeneration();

private:
    HttpRequest(const std::string& url, const std::string& method, const std::string& serverUrl);
    void OnRequestFinished(engine::HttpResponse* response);
    void DoCallback(const std::shared_ptr<HttpResponse>& response);

    std::shared_ptr<engine::HttpRequest> _request;
    std::vector<FinishDelegate> _finishCallbacks;
    std::uint64_t _generation = 0;
};

}  // namespace kez
