#pragma once

// kez-client's start scene loaded in-process, with the loop
// stepped frame by frame on the virtual clock and the root's steps recorded,
// through its test hook, with their frame (0 = the frame in which the start
// handler runs).
// The scene is startup/StartScene.cpp's.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/FPSCounter.h"
#include "core/KEZCo.h"
#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZNotification.h"
#include "core/KEZScheduler.h"
#include "core/LuaManager.h"
#include "platform/app/Application.h"
#include "platform/app/Input.h"
#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"
#include "platform/host/HostBridge.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "resources/ResModule.h"
#include "services/KEZSDK.h"
#include "startup/KEZApp.h"
#include "startup/StartScene.h"
#include "startup/UIManager.h"
#include "ui/toolkit/UILabel.h"

namespace kez::test {

struct StepLine {
    int frame;
    std::string text;
};

class AppTestScene : public ::testing::Test {
protected:
    static constexpr double kDt = 0.25;  // exact in binary: scaled times add up exactly

    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        // Every process-wide state (windows, waits, flags, the host's record)
        // is on the loop's reset list.
        engine::PlayerLoop::Reset();

        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("kezapp_" + std::to_string(rd()) + "_" + std::to_string(::getpid()));
        // A package with the sample's window templates (and their manifest),
        // whose configuration only bundles the window folder,
        const auto pkgRes = root_ / "pkg" / "Bundles" / "Android";
        std::filesystem::create_directories(pkgRes);
        std::filesystem::copy(std::filesystem::path(KEZ_BINARY_DIR) / "fixtures/WindowBundles/Android", pkgRes,
                              std::filesystem::copy_options::recursive);
        WriteFile(pkgRes / "config.json", R"({"ab_dirs": ["Loading"]})");
        // and a script tree whose entry does nothing.
        std::filesystem::create_directories(root_ / "pkg" / "src");
        WriteFile(root_ / "pkg" / "src" / "main.lua", "function main() end\n");
        // The binding layer's base script, shipped in the tree as the client's is.
        std::filesystem::create_directories(root_ / "pkg" / "src" / "base");
        std::filesystem::copy_file(std::filesystem::path(KEZ_SOURCE_DIR) / "platform/lua/base/kezlua.lua",
                                   root_ / "pkg" / "src" / "base" / "kezlua.lua");
        engine::Application::SetPersistentDataPath((root_ / "data").generic_string());
        engine::Application::SetPackagePath((root_ / "pkg").generic_string());

        KEZApp::OnStep = [this](std::string_view step) {
            lines_.push_back({engine::Time::frameCount() - 1, std::string(step)});
        };
        listener_ =
            engine::Debug::AddListener([this](const std::string& message, const std::string&, engine::LogType type) {
                const std::string prefix = "[KEZApp] ";
                if (message.rfind(prefix, 0) != 0) return;
                // The root's own errors (missing managers); other parts report
                // their own.
                if (type == engine::LogType::Error || type == engine::LogType::Exception) {
                    errors_.push_back(message);
                } else {
                    rootLogLines_.push_back(message);
                }
            });
    }

    void TearDown() override {
        engine::Debug::RemoveListener(listener_);
        engine::PlayerLoop::Reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // kez-client's own start scene: the application root with every manager
    // and the loading-interface root with its camera and the inactive
    // frame-rate display.
    void BuildScene() {
        objects_ = LoadStartScene();
        ASSERT_TRUE(objects_.appRoot && objects_.loadingRoot && objects_.loadingCamera);
        lui_ = objects_.loadingRoot.get();
        root_object_ = objects_.appRoot.get();
        app_ = root_object_->GetComponent<KEZApp>();
        fps_ = lui_->GetComponentInChildren<FPSCounter>(true);
        ASSERT_NE(fps_, nullptr);
        fpsObject_ = fps_->gameObject();
        label_ = fpsObject_->GetComponent<UILabel>();
    }

    // The player's stored language choice, supported by the data copy of
    // "config.json".
    void UseLanguage(const std::string& lang) {
        const auto dir = root_ / "data" / "Bundles" / "Android";
        std::filesystem::create_directories(dir);
        WriteFile(dir / "config.json", R"({"ab_dirs": ["Loading"], "support_langs": ["en_us", ")" + lang + R"("]})");
        engine::Preferences::SetString("Zelk.Lang", lang);
    }

    static void WriteFile(const std::filesystem::path& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine::PlayerLoop::Step(kDt);
    }

    // Frames in which a step line was written, in order.
    std::vector<int> FramesOf(const std::string& text) const {
        std::vector<int> out;
        for (const auto& l : lines_)
            if (l.text == text) out.push_back(l.frame);
        return out;
    }
    std::vector<std::string> LinesOfFrame(int frame) const {
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.frame == frame) out.push_back(l.text);
        return out;
    }
    // The lines from the first `from` on, up to (excluding) the first `to` after it.
    std::vector<std::string> Between(const std::string& from, const std::string& to, size_t start = 0) const {
        std::vector<std::string> out;
        bool in = false;
        for (size_t i = start; i < lines_.size(); ++i) {
            if (!in && lines_[i].text == from) in = true;
            else if (in && lines_[i].text == to) break;
            if (in) out.push_back(lines_[i].text);
        }
        return out;
    }

    std::filesystem::path root_;
    engine::LogListenerId listener_ = 0;
    std::vector<StepLine> lines_;
    std::vector<std::string> errors_;
    // Lines of the root that are no errors: it writes none.
    std::vector<std::string> rootLogLines_;
    StartSceneObjects objects_;
    engine::GameObject* lui_ = nullptr;
    engine::GameObject* fpsObject_ = nullptr;
    engine::GameObject* root_object_ = nullptr;
    UILabel* label_ = nullptr;
    FPSCounter* fps_ = nullptr;
    KEZApp* app_ = nullptr;
};

}  // namespace kez::test
