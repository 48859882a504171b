/*
 * Provides two fixtures, the second built on the first. The base silences the console, resets the
 * player loop and collects each message that is not a plain log line, so a test can ask what was
 * reported. The derived one then points the engine's paths into its own temporary directory,
 * copies the built bundles there, reads their configuration and loads the manifest; its teardown
 * undoes this around the base's. A fixture that overrides SetUp or TearDown further down has to
 * call the one it overrides, as these do.
 */
#pragma once

// A fresh engine per test with the log's errors and warnings kept, and a
// variant on the sample package's bundles: package and data directories laid
// out as the client's, the bundles the build made for sample/ copied in, the
// resource module on a scene object.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/assets/AssetBundle.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResModule.h"

namespace rendering_test {

namespace fs = std::filesystem;

class RenderingTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t != engine::LogType::Log) logged.push_back(text);
        });
    }
    void TearDown() override {
        // The listener captures this fixture, so it has to go before the object is destroyed.
        engine::Debug::RemoveListener(logId_);
        engine::PlayerLoop::Reset();
    }
    // Whether an error or warning held the text.
    bool Logged(const std::string& part) const {
        for (const auto& l : logged)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> logged;

private:
    engine::LogListenerId logId_ = 0;
};

class SampleBundlesTest : public RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        kez::AbstractLoader::ResetStatics();
        std::random_device rd;
        // The random number and the process id in the name keep test processes that run side by
        // side out of each other's files.
        root_ =
            fs::temp_directory_path() / ("kez_rendering_" + std::to_string(rd()) + "_" + std::to_string(::getpid()));
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetPersistentDataPath((root_ / "data").generic_string());
        engine::Application::SetPackagePath((root_ / "pkg").generic_string());
        engine::Preferences::Close();
        kez::KEZDef::InitResSetting();
        const fs::path bundles = root_ / "pkg/Bundles/Android";
        // fs::copy creates only the last directory of its target, so the parents have to exist
        // first.
        fs::create_directories(bundles);
        fs::copy(fs::path(KEZ_BINARY_DIR) / "sample-package/Bundles/Android", bundles, fs::copy_options::recursive);
        std::ifstream config(bundles / "config.json");
        kez::KEZConf::InitConfig(std::string(std::istreambuf_iterator<char>(config), {}));
        go_ = engine::GameObject::Create("AppRoot");
        go_->AddComponent<kez::ResModule>();
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(kez::AssetBundleLoader::ReloadManifest());
    }
    void TearDown() override {
        kez::ResModule::Reset();
        RenderingTest::TearDown();
        kez::AbstractLoader::ResetStatics();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        engine::Resources::UnloadUnusedAssets();
        engine::Preferences::Close();
        kez::KEZConf::InitConfig("{}");
        std::error_code ec;
        // With an error code a failed removal does not throw out of the teardown.
        fs::remove_all(root_, ec);
    }

    fs::path root_;
    engine::GameObject* go_ = nullptr;
};

}  // namespace rendering_test
