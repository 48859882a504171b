// The start scene kez-client loads: the application root with its managers
// and the loading-interface root with its camera, switched on by the run step.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/StartScene.h"
#include "core/AppManagers.h"
#include "core/KEZApp.h"
#include "core/KEZCo.h"
#include "core/KEZCore.h"
#include "core/KEZNotification.h"
#include "core/KEZScheduler.h"
#include "core/LuaManager.h"
#include "core/UIManager.h"
#include "platform/app/Application.h"
#include "platform/host/HostBridge.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "resources/ResModule.h"
#include "services/KEZSDK.h"

namespace kez {
namespace {

namespace fs = std::filesystem;

// Loads the start scene against a minimal package in a temporary directory, checks its roots,
// components and camera, then steps the player loop until the camera is switched on. The loop,
// managers, windows and host bridge are static state shared by the whole process, so they are
// reset both before and after each test. A log listener gathers the application root's errors
// along the way, and the test ends by requiring that there were none.
class StartSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        AppManagers::Clear();
        KEZCo::Reset();
        UIManager::CloseAll();
        engine::HostBridge::Reset();
        std::string tmpl = (fs::temp_directory_path() / "kez-start-scene-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "pkg" / "src");
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "pkg" / "Bundles" / "Android");
        // The package holds just an empty configuration and a main function that does nothing.
        std::ofstream(dir_ / "pkg" / "Bundles" / "Android" / "config.json") << "{}";
        std::ofstream(dir_ / "pkg" / "src" / "main.lua") << "function main() end\n";
        engine::Application::SetPackagePath((dir_ / "pkg").string());
        engine::Application::SetPersistentDataPath((dir_ / "data").string());
        listener_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType type) {
            // rfind with position 0 matches only at the start of the text, so a message that
            // merely mentions the tag further in is not counted.
            if (text.rfind("[KEZApp] ", 0) == 0 && (type == engine::LogType::Error || type == engine::LogType::Exception))
                rootErrors_.push_back(text);
        });
    }
    void TearDown() override {
        // The listener captures this fixture, so it goes first: nothing logged by the resets below
        // can reach it.
        engine::Debug::RemoveListener(listener_);
        engine::PlayerLoop::Reset();
        AppManagers::Clear();
        KEZCo::Reset();
        UIManager::CloseAll();
        engine::HostBridge::Reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    int listener_ = 0;
    std::vector<std::string> rootErrors_;
};

TEST_F(StartSceneTest, RootsManagersAndTheLoadingCameraSwitchedOnByTheRunStep) {
    StartSceneObjects objects = LoadStartScene();
    ASSERT_TRUE(objects.appRoot && objects.loadingRoot && objects.loadingCamera);

    engine::GameObject* app = engine::GameObject::Find(kAppRootName);
    // Looking the root up by name must give the very object LoadStartScene returned, not a second
    // one of the same name.
    ASSERT_EQ(app, objects.appRoot.get());
    EXPECT_NE(app->GetComponent<KEZApp>(), nullptr);
    EXPECT_NE(app->GetComponent<KEZCore>(), nullptr);
    EXPECT_NE(app->GetComponent<KEZScheduler>(), nullptr);
    EXPECT_NE(app->GetComponent<KEZNotification>(), nullptr);
    EXPECT_NE(app->GetComponent<KEZSDK>(), nullptr);
    EXPECT_NE(app->GetComponent<LuaManager>(), nullptr);
    EXPECT_NE(app->GetComponent<ResModule>(), nullptr);

    engine::GameObject* lui = engine::GameObject::FindWithTag(kLoadingRootTag);
    ASSERT_EQ(lui, objects.loadingRoot.get());
    EXPECT_EQ(lui->name(), "LUi");
    EXPECT_EQ(lui->layer(), kUILayer);
    engine::Camera* camera = objects.loadingCamera.get();
    EXPECT_EQ(camera->transform()->parent(), lui->transform());
    EXPECT_EQ(camera->gameObject()->layer(), kUILayer);
    // The mask has one bit per layer, so this camera draws the UI layer and no other.
    EXPECT_EQ(camera->cullingMask, 1 << kUILayer);
    // The camera starts switched off; otherwise the loop below would end without a step and prove
    // nothing.
    EXPECT_FALSE(camera->enabled());

    // At most 10 steps of 0.25 s, 2.5 s of loop time, and it stops as soon as the camera is on. A
    // run step that never comes fails the check below instead of hanging.
    for (int i = 0; i < 10 && !camera->enabled(); ++i) engine::PlayerLoop::Step(0.25);
    EXPECT_TRUE(camera->enabled());
    // The message is only evaluated when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(rootErrors_.empty()) << rootErrors_.front();
}

}  // namespace
}  // namespace kez
