/*
 * Gives asset tests paths to the built bundles, a whole-file byte reader and a fixture that
 * gathers logged errors. The fixture binds the main thread to the running test and listens to the
 * log from set-up until tear-down, so a test can compare a failed load with what was logged.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/assets/AssetBundle.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"

namespace assets_test {

// The bundles kez-pack built from tests/fixtures/bundles/fixtures.json.
inline std::string BundleRoot() { return std::string(KEZ_BINARY_DIR) + "/fixtures/Bundles/Android/"; }
inline std::string Bundle(const std::string& url) { return BundleRoot() + url; }

inline engine::bundle_format::Bytes ReadBytes(const std::string& path) {
    // A file that cannot be opened gives an empty result, not an exception, so callers that need
    // content check the size.
    std::ifstream in(path, std::ios::binary);
    return engine::bundle_format::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts and ends every test with no open bundle, no built-in resources and
// an empty main-thread queue.
class AssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::MainThread::BindCurrentThread();
        engine::MainThread::Clear();
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors.push_back(text);
        });
    }
    void TearDown() override {
        // The listener captures this, so it has to go before the fixture is destroyed.
        engine::Debug::RemoveListener(logId_);
        engine::AssetBundle::UnloadAllAssetBundles(true);
        engine::Resources::UnmountBuiltin();
        engine::Resources::UnloadUnusedAssets();
        engine::MainThread::Clear();
    }
    std::vector<std::string> errors;

private:
    engine::LogListenerId logId_ = 0;
};

}  // namespace assets_test
