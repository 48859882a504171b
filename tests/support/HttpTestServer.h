#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kez::test {

// A real HTTP server on 127.0.0.1 and an ephemeral port, run inside the test.
// Routes are exact paths; an unknown path answers 404. Every request is
// recorded. Handlers that stall wake up when the server stops, so a test never
// waits for a stalled handler at tear-down.
class HttpTestServer {
public:
    struct Recorded {
        std::string method;
        std::string path;
        std::string host;  // the Host header as sent
        std::multimap<std::string, std::string> headers;
        std::string body;
        std::string contentType;
        // Multipart parts by name: content, file name, content type.
        struct Part {
            std::string content, fileName, contentType;
        };
        std::multimap<std::string, Part> parts;
        // URL-encoded form or query parameters.
        std::multimap<std::string, std::string> params;
    };

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path = "/") const;

    // 200 with the body.
    void Serve(const std::string& path, std::string body, std::string contentType = "application/octet-stream");
    // Any status with a body and optionally a reason phrase.
    void Status(const std::string& path, int status, std::string body = {});
    // A redirect (301, 302, 307...) to location; the redirect itself carries
    // a body of its own that must never be taken for the resource.
    void Redirect(const std::string& path, const std::string& location, int status = 302);
    // Answers only after `stall` (or when the server stops).
    void Stall(const std::string& path, std::chrono::milliseconds stall, std::string body = {});
    // Sends the headers and `sendFirst` bytes of the body, then stalls.
    void StallBody(const std::string& path, std::string body, std::size_t sendFirst, std::chrono::milliseconds stall);
    // Sends `sendFirst` bytes, pauses, then the rest: a slow but whole body.
    void Slow(const std::string& path, std::string body, std::size_t sendFirst, std::chrono::milliseconds pause);
    // Announces the whole length but closes the connection after cutAt bytes.
    void Cut(const std::string& path, std::string body, std::size_t cutAt);
    // 200 with the body, only when the Host header equals host; 421 otherwise.
    void ServeForHost(const std::string& path, const std::string& host, std::string body);
    // Any handler (GET and POST).
    void Handle(const std::string& path, Handler handler);

    std::vector<Recorded> Requests() const;
    std::size_t RequestCount(const std::string& path) const;

    // Waits until the server stops or the duration passed; for handlers.
    void WaitOrStop(std::chrono::milliseconds duration);

private:
    void Route(const std::string& path, Handler handler);
    void Record(const httplib::Request& req);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex lock_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    std::map<std::string, Handler> routes_;
    std::vector<Recorded> requests_;
};

// A port on 127.0.0.1 that was free a moment ago and has no listener.
int UnusedLocalPort();

// Drains the main-thread queue until done() holds or the limit passes; the
// bounded wait of every test that waits for real I/O. Returns done().
bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

}  // namespace kez::test
