#pragma once

#include <cstddef>
#include <memory>

#include "platform/net/HttpRequest.h"

namespace engine {

namespace http_detail {
struct ClientCore;
}

// The HTTP client: one worker thread drives every transfer through libcurl's
// multi interface; completions, fragments and progress reach the main thread
// through MainThread::Post. The worker is started by the first Send and joined
// by the destructor, so it never outlives the client.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client that requests use unless given another.
    static HttpClient& Default();

    // True once the application quits (Application::isQuitting) or after
    // SetQuitting(true); the system's handlers then drop their completions.
    static bool IsQuitting();
    static void SetQuitting(bool quitting);

    // Aborts every request of this client that is queued or processing.
    void AbortAll();
    // Requests sent and not yet completed on the main thread.
    std::size_t ActiveCount() const;

private:
    friend class HttpRequest;
    std::shared_ptr<http_detail::ClientCore> core_;
};

}  // namespace engine
