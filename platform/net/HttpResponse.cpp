/*
 * Passes body fragments between threads through a mutex-guarded queue and holds the server's
 * answer that reads from it. A producer tests Full and calls Push; GetStreamedFragments drains the
 * same queue through TakeAll, which then runs the callback stored by SetOnTaken. A response built
 * without a queue returns no fragments and has its body in the data vector alone.
 */
#include "platform/net/HttpResponse.h"

#include <algorithm>
#include <cctype>

namespace engine {
namespace http_detail {

std::size_t FragmentQueue::Size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size();
}

bool FragmentQueue::Full() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size() >= limit_;
}

// Appends even when the queue is at its limit, so the caller must test Full first.
void FragmentQueue::Push(std::vector<std::uint8_t> fragment) {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back(std::move(fragment));
}

std::vector<std::vector<std::uint8_t>> FragmentQueue::TakeAll() {
    std::vector<std::vector<std::uint8_t>> out;
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> guard(lock_);
        out.reserve(items_.size());
        for (auto& f : items_) out.push_back(std::move(f));
        items_.clear();
        notify = onTaken_;
    }
    // Runs a copy after the lock is released: a callback that called Size or Full under the lock
    // would deadlock on the non-recursive mutex.
    if (!out.empty() && notify) notify();
    return out;
}

void FragmentQueue::SetOnTaken(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(lock_);
    onTaken_ = std::move(fn);
}

}  // namespace http_detail

HttpResponse::HttpResponse(int statusCode, std::string message,
                           std::vector<std::pair<std::string, std::string>> headers, std::vector<std::uint8_t> data,
                           std::shared_ptr<http_detail::FragmentQueue> stream)
    : statusCode_(statusCode),
      message_(std::move(message)),
      headers_(std::move(headers)),
      data_(std::move(data)),
      stream_(std::move(stream)) {}

bool HttpResponse::IsSuccess() const { return (statusCode_ >= 200 && statusCode_ < 300) || statusCode_ == 304; }

std::string HttpResponse::DataAsText() const { return std::string(data_.begin(), data_.end()); }

// The returned pointer refers into this response and must not outlive it.
const std::string* HttpResponse::GetFirstHeaderValue(const std::string& name) const {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto& [n, v] : headers_) {
        if (n == lower) return &v;
    }
    return nullptr;
}

std::vector<std::vector<std::uint8_t>> HttpResponse::GetStreamedFragments() {
    if (!stream_) return {};
    return stream_->TakeAll();
}

}  // namespace engine
