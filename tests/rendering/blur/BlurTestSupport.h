/*
 * Resets the player loop around each test and collects the text of messages logged as errors, so a
 * test can check what was reported or that nothing was.
 */
#pragma once

// The blur and painter tests: a fresh loop, the error lines kept.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"

namespace kez::test {

class ErrorRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        listener_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors_.push_back(m);
        });
    }
    void TearDown() override {
        // The listener captures this fixture, so it is removed first.
        engine::Debug::RemoveListener(listener_);
        engine::PlayerLoop::Reset();
    }

    engine::LogListenerId listener_ = 0;
    std::vector<std::string> errors_;
};

}  // namespace kez::test
