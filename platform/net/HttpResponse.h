#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace http_detail {

struct ClientCore;

// The bounded hand-over of streamed fragments from the worker thread to the
// main thread. The worker pauses the transfer while Size() reaches the limit;
// taking fragments tells it to go on.
class FragmentQueue {
public:
    explicit FragmentQueue(std::size_t limit) : limit_(limit) {}

    std::size_t Limit() const { return limit_; }
    std::size_t Size() const;
    bool Full() const;
    void Push(std::vector<std::uint8_t> fragment);
    std::vector<std::vector<std::uint8_t>> TakeAll();
    // Set by the client: called (on the taking thread) after fragments were taken.
    void SetOnTaken(std::function<void()> fn);

private:
    mutable std::mutex lock_;
    std::deque<std::vector<std::uint8_t>> items_;
    std::size_t limit_;
    std::function<void()> onTaken_;
};

}  // namespace http_detail

// What the server answered. Header names are stored in lower case.
class HttpResponse {
public:
    HttpResponse(int statusCode, std::string message, std::vector<std::pair<std::string, std::string>> headers,
                 std::vector<std::uint8_t> data, std::shared_ptr<http_detail::FragmentQueue> stream = nullptr);

    int StatusCode() const { return statusCode_; }
    // The reason text of the status line.
    const std::string& Message() const { return message_; }
    // 200 to 299, and 304.
    bool IsSuccess() const;
    const std::vector<std::uint8_t>& Data() const { return data_; }
    std::string DataAsText() const;
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
    // The first value of a header (name in any case), or null.
    const std::string* GetFirstHeaderValue(const std::string& name) const;

    bool IsStreamed() const { return static_cast<bool>(stream_); }
    bool IsStreamingFinished() const { return streamingFinished_; }
    // Takes the fragments that arrived since the last call, in order.
    std::vector<std::vector<std::uint8_t>> GetStreamedFragments();

private:
    friend struct http_detail::ClientCore;
    int statusCode_;
    std::string message_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::vector<std::uint8_t> data_;
    std::shared_ptr<http_detail::FragmentQueue> stream_;
    bool streamingFinished_ = false;
};

}  // namespace engine
