/*
 * Runs an httplib server on its own thread and answers from a table of handlers keyed by path. A
 * request is recorded first, then its handler is looked up and called; the functions that add
 * routes differ in the handler they build. One mutex guards the routes, the recorded requests and
 * the stop flag, so routes can change while the server runs. Two helpers beside the class find a
 * port without a listener and pump the main-thread queue.
 */
#include "tests/support/HttpTestServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/loop/MainThread.h"

namespace kez::test {

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
        // Recorded before the lookup, so requests that end in a 404 are listed too, and a client
        // that has its reply finds its request already recorded.
        Record(req);
        // The handler is copied under the lock but called without it: WaitOrStop takes the same
        // non-recursive mutex, and a stalling handler would hold up every other request.
        Handler handler;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = routes_.find(req.path);
            if (it != routes_.end()) handler = it->second;
        }
        if (!handler) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
            return;
        }
        handler(req, res);
    };
    server_->Get(".*", dispatch);
    server_->Post(".*", dispatch);
    // One request per connection: a kept-alive idle connection would hold the
    // server's stop for its keep-alive time-out.
    server_->set_keep_alive_max_count(1);
    // Bound here and not on the thread, so that port_ is known and Url() works as soon as the
    // constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HttpTestServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is lost on a server that has not begun to listen.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpTestServer::~HttpTestServer() {
    {
        // The flag changes under the lock so that a handler between its check of the flag and its
        // sleep cannot miss the notification. Waking the handlers comes before the join, which
        // would otherwise last as long as their stalls.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::Route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces an earlier handler of the same path; a request already being answered keeps the
    // copy it took.
    routes_[path] = std::move(handler);
}

// Builds the entry from the request first and takes the lock only to append it. The multimaps keep
// repeated headers, parts and parameters.
void HttpTestServer::Record(const httplib::Request& req) {
    Recorded r;
    r.method = req.method;
    r.path = req.path;
    r.host = req.get_header_value("Host");
    for (auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = req.body;
    r.contentType = req.get_header_value("Content-Type");
    for (auto& [name, file] : req.files) {
        r.parts.emplace(name, Recorded::Part{file.content, file.filename, file.content_type});
    }
    for (auto& [k, v] : req.params) r.params.emplace(k, v);
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(std::move(r));
}

// Returns a copy, so the caller can walk through it while further requests arrive.
std::vector<HttpTestServer::Recorded> HttpTestServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::size_t HttpTestServer::RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t n = 0;
    // The path is compared without the query string, which httplib splits off into params.
    for (auto& r : requests_) n += r.path == path ? 1 : 0;
    return n;
}

void HttpTestServer::WaitOrStop(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> guard(lock_);
    // The wait releases the lock, so other requests go on meanwhile. The predicate makes it return
    // at once when the stop came first, and ignores spurious wake-ups.
    stopCv_.wait_for(guard, duration, [this] { return stopping_; });
}

void HttpTestServer::Serve(const std::string& path, std::string body, std::string contentType) {
    Route(path, [body = std::move(body), contentType = std::move(contentType)](const httplib::Request&,
                                                                               httplib::Response& res) {
        res.status = 200;
        res.set_content(body, contentType.c_str());
    });
}

void HttpTestServer::Status(const std::string& path, int status, std::string body) {
    Route(path, [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/plain");
    });
}

void HttpTestServer::Redirect(const std::string& path, const std::string& location, int status) {
    Route(path, [location, status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
        res.set_content("redirect body, not the resource", "text/plain");
    });
}

void HttpTestServer::Stall(const std::string& path, std::chrono::milliseconds stall, std::string body) {
    Route(path, [this, stall, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
        // Nothing has been sent at this point, so the client waits for the status line as well as
        // for the body.
        WaitOrStop(stall);
        res.status = 200;
        res.set_content(body, "application/octet-stream");
    });
}

void HttpTestServer::StallBody(const std::string& path, std::string body, std::size_t sendFirst,
                               std::chrono::milliseconds stall) {
    // httplib calls the content provider after the handler has returned and dispatch's copy of it
    // is gone, so the provider shares ownership of the body.
    auto shared = std::make_shared<std::string>(std::move(body));
    Route(path, [this, shared, sendFirst, stall](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [this, shared, sendFirst, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                     // With a body of 10 bytes and sendFirst 4, the call at offset
                                     // 0 writes 4 bytes and the call at offset 4 stalls. sendFirst
                                     // must be below the body's size: at the full size the
                                     // response is complete and no stall happens.
                                     if (offset < sendFirst) {
                                         sink.write(shared->data() + offset, sendFirst - offset);
                                         return true;
                                     }
                                     WaitOrStop(stall);
                                     // Ends the response short of its announced length, so the
                                     // client sees a broken transfer even after the stall.
                                     return false;
                                 });
    });
}

void HttpTestServer::Slow(const std::string& path, std::string body, std::size_t sendFirst,
                          std::chrono::milliseconds pause) {
    auto shared = std::make_shared<std::string>(std::move(body));
    Route(path, [this, shared, sendFirst, pause](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [this, shared, sendFirst, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset < sendFirst) {
                                         sink.write(shared->data() + offset, sendFirst - offset);
                                         return true;
                                     }
                                     // The second call arrives at offset sendFirst; after the
                                     // pause it writes all that remains, which completes the
                                     // announced length.
                                     WaitOrStop(pause);
                                     sink.write(shared->data() + offset, shared->size() - offset);
                                     return true;
                                 });
    });
}

void HttpTestServer::Cut(const std::string& path, std::string body, std::size_t cutAt) {
    auto shared = std::make_shared<std::string>(std::move(body));
    Route(path, [shared, cutAt](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [shared, cutAt](size_t offset, size_t, httplib::DataSink& sink) {
                                     // With a body of 100 bytes and cutAt 60, the client is told
                                     // 100 and gets 60. A cutAt of 0 sends the headers alone;
                                     // cutAt must not exceed the body's size.
                                     if (offset < cutAt) {
                                         sink.write(shared->data() + offset, cutAt - offset);
                                         return true;
                                     }
                                     return false;  // closes the connection mid-body
                                 });
    });
}

void HttpTestServer::ServeForHost(const std::string& path, const std::string& host, std::string body) {
    Route(path, [host, body = std::move(body)](const httplib::Request& req, httplib::Response& res) {
        // Compares the whole header value, so a port sent by the client must be part of host too.
        if (req.get_header_value("Host") != host) {
            res.status = 421;
            res.set_content("wrong host: " + req.get_header_value("Host"), "text/plain");
            return;
        }
        res.status = 200;
        res.set_content(body, "application/octet-stream");
    });
}

void HttpTestServer::Handle(const std::string& path, Handler handler) { Route(path, std::move(handler)); }

// Binds to port 0, which lets the kernel choose a free port, reads the choice back and closes the
// socket. Returns 0 when binding or reading back fails.
int UnusedLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// Drains before each check, so callbacks queued for the main thread have run by the time done()
// looks at their effects. done() is called at least once, even with a limit of zero, and its
// result counts before the clock does.
bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        engine::MainThread::Drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace kez::test
