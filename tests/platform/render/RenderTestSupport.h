#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"

namespace render_test {

// A fresh engine per test (the loop's reset also resets the render state),
// with the errors and warnings of the log kept.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::Reset();
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error || t == engine::LogType::Warning) errors.push_back(text);
        });
    }
    void TearDown() override {
        engine::Debug::RemoveListener(logId_);
        engine::PlayerLoop::Reset();
    }
    // True when a logged error or warning holds the text.
    bool Logged(const std::string& part) const {
        for (const auto& e : errors)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> errors;

private:
    engine::LogListenerId logId_ = 0;
};

}  // namespace render_test
