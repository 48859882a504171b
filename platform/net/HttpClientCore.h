#pragma once

// Internal to the HTTP client: the state shared by the client object, its
// requests and its worker thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/net/HttpRequest.h"

namespace engine::http_detail {

struct Transfer;

// What the headers of the final response said.
struct ResponseHead {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct ClientCore : std::enable_shared_from_this<ClientCore> {
    ClientCore();
    ~ClientCore();

    // Main thread.
    void Submit(const std::shared_ptr<HttpRequest>& request);
    void Abort(const std::shared_ptr<HttpRequest>& request);
    void AbortAll();
    std::size_t ActiveCount() const;
    // Any thread: the consumer took fragments, the transfer may go on.
    void Resume(const std::weak_ptr<HttpRequest>& request, std::uint64_t serial);
    // Joins the worker; transfers still running are dropped without completion.
    void Stop();

    // Main-thread deliveries (posted by the worker).
    static void DeliverFragments(const std::shared_ptr<HttpRequest>& r, std::uint64_t serial, const ResponseHead& head);
    static void DeliverProgress(const std::shared_ptr<HttpRequest>& r, std::uint64_t serial);
    struct Outcome {
        HttpRequestState state = HttpRequestState::Error;
        ResponseHead head;
        std::vector<std::uint8_t> body;
        std::string error;
        std::int64_t downloaded = 0;
        std::int64_t length = 0;
    };
    void DeliverFinal(const std::shared_ptr<HttpRequest>& r, std::uint64_t serial, Outcome outcome);

    // Worker thread.
    void Run();
    void PostFinal(Transfer& t, Outcome outcome);

    enum class CommandKind { Add, Abort, Resume };
    struct Command {
        CommandKind kind;
        std::shared_ptr<HttpRequest> request;
        std::weak_ptr<HttpRequest> weak;
        std::uint64_t serial = 0;
        std::unique_ptr<Transfer> transfer;
    };
    void Enqueue(Command command);

    std::mutex lock;  // guards commands, stopping, started, multi wake-ups
    std::vector<Command> commands;
    bool stopping = false;
    bool started = false;
    std::thread worker;
    void* multi = nullptr;  // CURLM*

    mutable std::mutex activeLock;
    std::unordered_map<HttpRequest*, std::shared_ptr<HttpRequest>> active;
};

}  // namespace engine::http_detail
