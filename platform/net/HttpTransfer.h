#pragma once

// Internal to the HTTP client: one transfer on the worker thread, built from a
// snapshot of its request at Send time so that the worker never reads the
// request's settings while the main thread may change them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/HttpClientCore.h"
#include "platform/net/HttpRequest.h"

namespace engine::http_detail {

struct Transfer {
    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Configures a libcurl handle from the request; buildError tells why the
    // request cannot be sent (bad URL or server address).
    static std::unique_ptr<Transfer> Build(HttpRequest& request);
    void InstallCallbacks();
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnWrite(char* data, size_t size, size_t count, void* user);
    static int OnPrereq(void* user, char*, char*, int, int);
    static int OnProgress(void* user, std::int64_t dltotal, std::int64_t dlnow, std::int64_t, std::int64_t);

    std::shared_ptr<HttpRequest> request;
    std::uint64_t serial = 0;
    void* easy = nullptr;        // CURL*
    void* headerList = nullptr;  // curl_slist*
    void* connectTo = nullptr;   // curl_slist*
    void* mime = nullptr;        // curl_mime*
    std::string postBody;
    std::string buildError;
    char errorBuffer[256];

    bool streaming = false;
    std::size_t fragmentSize = 0;
    std::shared_ptr<FragmentQueue> queue;
    std::vector<std::uint8_t> current;
    bool paused = false;

    std::vector<std::uint8_t> body;
    std::uint64_t received = 0;
    std::uint64_t maxBody = 0;
    bool tooLarge = false;
    bool connected = false;  // a connection was made or reused for the request
    ResponseHead head;
};

// Parses an absolute http(s) URL: scheme, host (IPv6 in brackets) and port
// (the scheme's default when absent). False for anything else.
bool ParseAbsoluteUrl(const std::string& url, std::string& scheme, std::string& host, long& port);

}  // namespace engine::http_detail
