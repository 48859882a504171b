/*
 * Collects the log lines that arrive between construction and destruction, so a test can count
 * those it caused. The listener, the counts and Clear share one mutex, because a threaded listener
 * may be called while a test is counting.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/log/Debug.h"

namespace kez::test {

// The log's lines while it lives, for counting what a test caused.
class LogLines {
public:
    LogLines() {
        id_ = engine::Debug::AddThreadedListener([this](const std::string& line, const std::string&, engine::LogType) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(line);
        });
    }
    ~LogLines() { engine::Debug::RemoveListener(id_); }
    // The registered lambda holds this object's address, and a copied id would be removed twice.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Lines holding every one of the texts.
    size_t CountAll(const std::vector<std::string>& texts) {
        std::lock_guard<std::mutex> g(lock_);
        size_t n = 0;
        for (const auto& l : lines_) {
            bool all = true;
            // With no texts `all` stays true, so every line counts.
            for (const auto& t : texts) all = all && l.find(t) != std::string::npos;
            n += all;
        }
        return n;
    }
    size_t Count(const std::string& text) { return CountAll({text}); }
    void Clear() {
        std::lock_guard<std::mutex> g(lock_);
        lines_.clear();
    }

private:
    engine::LogListenerId id_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace kez::test
