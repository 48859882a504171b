/*
 * Builds a throwaway file tree for a test and brings the engine, configuration and loader statics
 * to a known state around it. SetUp points the application paths at a root of its own, copies the
 * package bundles there, creates the scene object with the resource module and loads the manifest
 * last, since that needs the paths, the files and the configuration. A test then starts loads,
 * steps the loop through the frame helpers and checks the recorded callbacks and log lines.
 * TearDown clears the same shared state and deletes the tree, so tests must not keep loaders or
 * bundles beyond it.
 */
#pragma once

// The loaders on real files: a package directory and a data directory laid
// out as the client's (Android), the package holding the loader bundles built
// by kez-pack, the resource module on a scene object for the asynchronous
// loads, and the loop stepped frame by frame on the virtual clock.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/TextAsset.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResModule.h"
#include "resources/ShaderCache.h"

namespace loader_env {

namespace fs = std::filesystem;
using kez::AbstractLoader;
using kez::AssetBundleLoader;
using kez::LoaderMode;

inline fs::path LoaderBundles() { return fs::path(KEZ_BINARY_DIR) / "fixtures/LoaderBundles/Android"; }
inline fs::path LoaderDataBundles() { return fs::path(KEZ_BINARY_DIR) / "fixtures/LoaderDataBundles/Android"; }

// A file that cannot be opened gives an empty string, as the stream iterator is at its end from
// the start.
inline std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are on file when the
// function returns. An existing file is replaced.
inline void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// What a loader's callbacks received.
struct Calls {
    std::vector<std::pair<bool, AbstractLoader::ResultPtr>> calls;
    // The callback captures this object by pointer, so a Calls must outlive the load and stay at
    // its address. The stored results also keep their objects referenced.
    AbstractLoader::LoaderDelgate Callback() {
        return [this](bool ok, const AbstractLoader::ResultPtr& r) { calls.emplace_back(ok, r); };
    }
};

// A null result and a result of another type both fail the cast and give the same placeholder.
inline std::string TextOf(const AbstractLoader::ResultPtr& r) {
    auto t = std::dynamic_pointer_cast<engine::TextAsset>(r);
    return t ? std::string(t->text()) : std::string("<no text>");
}

class LoaderEnvTest : public ::testing::Test {
protected:
    // A quarter second is exact in binary, so summed frames have no rounding error: four frames
    // make exactly 1 s.
    static constexpr double kDt = 0.25;

    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        AbstractLoader::ResetStatics();
        AbstractLoader::SetScriptStackProvider([] { return std::string("<stack>"); });
        std::random_device rd;
        // The random number and the process id keep test processes running side by side out of
        // each other's tree.
        root_ = fs::temp_directory_path() / ("kez_loaders_" + std::to_string(rd()) + "_" + std::to_string(::getpid()));
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetPersistentDataPath((root_ / "data").generic_string());
        engine::Application::SetPackagePath((root_ / "pkg").generic_string());
        engine::Preferences::Close();
        kez::KEZDef::InitResSetting();
        // The recursive copy creates its target directory but not the missing parents, so the path
        // must exist first.
        fs::create_directories(PkgRes());
        fs::copy(LoaderBundles(), PkgRes(), fs::copy_options::recursive);
        kez::KEZConf::InitConfig(R"({"ab_dirs": ["Pack"]})");
        // Exceptions count as errors and plain log lines are dropped. The listener captures the
        // fixture and must be removed before the fixture goes.
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error || t == engine::LogType::Exception) errors.push_back(text);
            else if (t == engine::LogType::Warning) warnings.push_back(text);
        });
        go_ = engine::GameObject::Create("AppRoot");
        module_ = go_->AddComponent<kez::ResModule>();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    }

    void TearDown() override {
        engine::HttpClient::Default().AbortAll();
        kez::ResModule::Reset();
        engine::Debug::RemoveListener(logId_);
        engine::PlayerLoop::Reset();
        AbstractLoader::ResetStatics();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        engine::Resources::UnloadUnusedAssets();
        engine::Preferences::Close();
        kez::KEZConf::InitConfig("{}");
        std::error_code ec;
        // The error code overload keeps a failed delete from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    fs::path PkgRes() const { return root_ / "pkg/Bundles/Android"; }
    fs::path DataRes() const { return root_ / "data/Bundles/Android"; }

    static void Frame() { engine::PlayerLoop::Step(kDt); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // Steps frames until done() holds; false after `limit` frames.
    static bool FramesUntil(const std::function<bool()>& done, int limit = 20) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }
    // Steps frames until done() holds or the wall-clock limit passes: the
    // bounded wait for real I/O.
    static bool StepUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static std::shared_ptr<AssetBundleLoader> CachedBundle(const std::string& url) {
        return AbstractLoader::GetCacheLoader<AssetBundleLoader>(url, &engine::AssetBundle::StaticType());
    }

    bool Logged(const std::vector<std::string>& lines, const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    fs::path root_;
    engine::GameObject* go_ = nullptr;
    kez::ResModule* module_ = nullptr;
    std::vector<std::string> errors, warnings;

private:
    engine::LogListenerId logId_ = 0;
};

}  // namespace loader_env
