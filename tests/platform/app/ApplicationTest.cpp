/*
 * Checks the process-wide state behind Application, Input, Screen and SystemInfo: setters are
 * called the way a host would call them, and the getters are read back. Frame-bound behaviour,
 * such as touch phases, key edges and low-memory signals from other threads, is advanced with
 * PlayerLoop::Step. Because this state is static, the fixture resets the loop before and after
 * each test, and the last test relies on that reset to restore the defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <unistd.h>

#include "platform/app/Application.h"
#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/PlayerLoop.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { PlayerLoop::Reset(); }
    void TearDown() override { PlayerLoop::Reset(); }
};

TEST_F(ApplicationTest, PlatformAndPaths) {
    EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
    EXPECT_TRUE(Application::isMobilePlatform());
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    std::string data = (fs::temp_directory_path() / ("kez-app-" + std::to_string(::getpid())) / "data").string();
    // Setting the path drops the trailing slash and creates the directory, including the parent
    // that does not exist yet.
    Application::SetPersistentDataPath(data + "/");
    EXPECT_EQ(Application::persistentDataPath(), data);
    EXPECT_TRUE(fs::is_directory(data));
    Application::SetPackagePath("/opt/pkg/");
    EXPECT_EQ(Application::dataPath(), "/opt/pkg");
    // On Android, streaming assets lie inside the package, so the path is a jar url. After the
    // switch to Windows it is the package path itself.
    EXPECT_EQ(Application::streamingAssetsPath(), "jar:file:///opt/pkg!/assets");
    Application::SetPlatform(RuntimePlatform::WindowsPlayer);
    EXPECT_EQ(Application::streamingAssetsPath(), "/opt/pkg");
    EXPECT_STREQ(RuntimePlatformName(RuntimePlatform::IPhonePlayer), "IPhonePlayer");
    // Removes the per-process parent too, not just "data".
    fs::remove_all(fs::path(data).parent_path());

    EXPECT_EQ(Application::pointerSize(), 8);
    Application::SetPointerSize(4);
    EXPECT_EQ(Application::pointerSize(), 4);
    // An unsupported size is ignored and the previous 4 stays.
    Application::SetPointerSize(3);  // not a pointer size
    EXPECT_EQ(Application::pointerSize(), 4);
    Application::SetSystemMemorySize(2048);
    EXPECT_EQ(SystemInfo::systemMemorySize(), 2048);
}

TEST_F(ApplicationTest, LowMemoryFromAnyThreadReachesListenersOnTheMainThread) {
    int heard = 0;
    bool onMain = false;
    auto id = Application::AddLowMemoryListener([&] {
        ++heard;
        // Records the thread of the latest call, so the check at the end is about the signal that
        // came from the worker.
        onMain = MainThread::IsMainThread();
    });
    // Raised on the main thread, the signal reaches the listener before the call returns.
    Application::SignalLowMemory();
    EXPECT_EQ(heard, 1);
    // The join guarantees that the signal has been posted before the count is read. The listener
    // still waits for the next step to run it.
    std::thread([] { Application::SignalLowMemory(); }).join();
    EXPECT_EQ(heard, 1);  // posted
    PlayerLoop::Step(0.01);
    EXPECT_EQ(heard, 2);
    EXPECT_TRUE(onMain);
    Application::RemoveLowMemoryListener(id);
    Application::SignalLowMemory();
    EXPECT_EQ(heard, 2);
}

TEST_F(ApplicationTest, QuitOutsideAFrameIsImmediateAndOnce) {
    EXPECT_TRUE(Application::isPlaying());
    Application::Quit(3);
    // The first request wins: a later code does not replace 3.
    Application::Quit(5);
    EXPECT_TRUE(Application::isQuitting());
    EXPECT_FALSE(Application::isPlaying());
    EXPECT_EQ(Application::exitCode(), 3);
}

TEST_F(ApplicationTest, TouchPhasesAdvanceFrameByFrame) {
    // The finger id is 3 but the touch sits at index 0; GetTouch takes the index, the other calls
    // take the id.
    Input::BeginTouch(3, {10, 20});
    EXPECT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    PlayerLoop::Step(0.01);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    Input::MoveTouch(3, {15, 20});
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // Movement since the previous position: 15 - 10 = 5 in x.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(5, 0));
    PlayerLoop::Step(0.01);
    Input::EndTouch(3);
    // An ended touch stays readable until the next step, so that frame's code can still see it.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    PlayerLoop::Step(0.01);
    EXPECT_EQ(Input::touchCount(), 0);

    Input::PressKey(KeyCode::Escape);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    PlayerLoop::Step(0.01);
    // The down edge lasts one frame, while the held state continues until a release.
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));

    // Mouse buttons and typed text also last one frame.
    Input::PressMouseButton(1);
    Input::TypeText("ab");
    EXPECT_TRUE(Input::GetMouseButtonDown(1));
    EXPECT_EQ(Input::inputString(), "ab");
    PlayerLoop::Step(0.01);
    EXPECT_FALSE(Input::GetMouseButtonDown(1));
    EXPECT_TRUE(Input::GetMouseButton(1));
    EXPECT_EQ(Input::inputString(), "");
    Input::ReleaseMouseButton(1);
    EXPECT_TRUE(Input::GetMouseButtonUp(1));
    // A release clears the held state and raises the up edge at once, with no step in between.
    EXPECT_FALSE(Input::GetMouseButton(1));
}

TEST_F(ApplicationTest, ScreenAndSystemInfoAreSettable) {
    Screen::SetResolution(1280, 720, true);
    EXPECT_EQ(Screen::width(), 1280);
    // The safe area was not set here; it follows the new resolution.
    EXPECT_EQ(Screen::safeArea(), Rect(0, 0, 1280, 720));
    Screen::SetSleepTimeout(SleepTimeout::NeverSleep);
    EXPECT_EQ(Screen::sleepTimeout(), -1);
    SystemInfo::Set("deviceModel", std::string("Pixel"));
    EXPECT_EQ(SystemInfo::deviceModel(), "Pixel");
    EXPECT_TRUE(SystemInfo::Has("supportsInstancing"));
    EXPECT_EQ(SystemInfo::GetString("unsupportedIdentifier"), "n/a");
    // Switching one format off leaves the other formats as they were.
    SystemInfo::SetTextureFormatSupported("ASTC_6x6", false);
    EXPECT_FALSE(SystemInfo::SupportsTextureFormat("ASTC_6x6"));
    EXPECT_TRUE(SystemInfo::SupportsTextureFormat("ASTC_4x4"));
    // Drops the values set above and brings back the default device and resolution.
    PlayerLoop::Reset();
    EXPECT_EQ(SystemInfo::deviceModel(), "Headless Phone");
    EXPECT_EQ(Screen::width(), 1920);
}

}  // namespace
