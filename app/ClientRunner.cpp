#include "app/ClientRunner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/app/Application.h"
#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/host/HostBridge.h"
#include "platform/io/BoundedJson.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "scripting/LuaHostBinding.h"
#include "startup/StartScene.h"

namespace kez {
namespace {

std::atomic<bool> stopRequested{false};

// The first SIGINT or SIGTERM asks for a clean end after the current frame;
// a frame that never ends (a script stuck in a loop) would hold that off, so
// a second one ends the client at once, as the signal does by default.
extern "C" void onStopSignal(int sig) {
    if (stopRequested.exchange(true)) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

// The in-process host stands in for the host activity, which ends the
// application when the scripts ask it to ("quitGame"). Taking the record
// each frame also keeps it from growing for as long as the client runs.
bool hostAskedToQuit() {
    bool quit = false;
    for (const auto& call : engine::HostBridge::TakeCalls())
        if (call.method == "quitGame") quit = true;
    return quit;
}

ClientOptions& current() {
    static ClientOptions o;
    return o;
}

// Frame rate the loop paces itself to: the target when set, else the mobile default.
int pacingRate() {
    int fps = engine::Application::targetFrameRate();
    return fps > 0 ? fps : 30;
}

// Applies a device file; false with *error when it is not a JSON object of
// numbers, booleans and strings.
bool applyDeviceFile(const std::string& path, std::string* error) {
    using namespace engine;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the file";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json doc = BoundedJson::Parse(text.str());
    if (doc.is_discarded() || !doc.is_object()) {
        *error = "not a JSON object";
        return false;
    }
    int width = Screen::width(), height = Screen::height();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::json& v = it.value();
        if (key == "screenWidth" || key == "screenHeight" || key == "pointerSize") {
            if (!v.is_number_integer() || v.get<long long>() <= 0 || v.get<long long>() > 1 << 20) {
                *error = "\"" + key + "\" needs a positive whole number";
                return false;
            }
            int n = v.get<int>();
            if (key == "screenWidth") width = n;
            else if (key == "screenHeight") height = n;
            else if (n != 4 && n != 8) {
                *error = "\"pointerSize\" must be 4 or 8";
                return false;
            } else {
                Application::SetPointerSize(n);
            }
        } else if (key == "screenDpi") {
            if (!v.is_number()) {
                *error = "\"screenDpi\" needs a number";
                return false;
            }
            Screen::SetDpi(v.get<float>());
        } else if (v.is_boolean()) {
            SystemInfo::Set(key, v.get<bool>());
        } else if (v.is_number_integer()) {
            SystemInfo::Set(key, static_cast<int>(v.get<long long>()));
        } else if (v.is_number()) {
            SystemInfo::Set(key, v.get<float>());
        } else if (v.is_string()) {
            SystemInfo::Set(key, v.get<std::string>());
        } else {
            *error = "\"" + key + "\" needs a number, a boolean or a string";
            return false;
        }
    }
    Screen::SetResolution(width, height, Screen::fullScreen());
    return true;
}

}  // namespace

const ClientOptions& CurrentClientOptions() { return current(); }

int RunClient(const ClientOptions& options) {
    using namespace engine;
    using Clock = std::chrono::steady_clock;
    current() = options;

    std::error_code ec;
    if (!std::filesystem::is_directory(options.packageDir, ec)) {
        std::fprintf(stderr, "kez-client: package directory not found: %s\n", options.packageDir.c_str());
        return 2;
    }
    Debug::SetConsoleOutput(true);
    MainThread::BindCurrentThread();
    Application::SetPlatform(RuntimePlatform::Android);
    Application::SetPackagePath(std::filesystem::absolute(options.packageDir, ec).lexically_normal().string());
    Application::SetPersistentDataPath(std::filesystem::absolute(options.dataDir, ec).lexically_normal().string());
    if (!std::filesystem::is_directory(Application::persistentDataPath(), ec)) {
        std::fprintf(stderr, "kez-client: cannot use the data directory %s\n", options.dataDir.c_str());
        return 2;
    }
    if (!options.hostFile.empty()) {
        std::string error;
        if (!HostBridge::LoadBehaviourFile(options.hostFile, &error)) {
            std::fprintf(stderr, "kez-client: host behaviour file %s: %s\n", options.hostFile.c_str(), error.c_str());
            return 2;
        }
    }

    if (!options.deviceFile.empty()) {
        std::string error;
        if (!applyDeviceFile(options.deviceFile, &error)) {
            std::fprintf(stderr, "kez-client: device file %s: %s\n", options.deviceFile.c_str(), error.c_str());
            return 2;
        }
    }

    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    InstallLuaHostBindings();
    LoadStartScene();

    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::time_point nextFrame = start;
    long long frames = 0;
    while (!Application::isQuitting()) {
        if (stopRequested.load()) Application::Quit(0);
        if (options.frames >= 0 && frames >= options.frames) break;
        Clock::time_point now = Clock::now();
        if (options.seconds >= 0 && std::chrono::duration<double>(now - start).count() >= options.seconds) break;
        if (Application::isQuitting()) break;

        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        PlayerLoop::Step(dt);
        ++frames;
        if (hostAskedToQuit()) Application::Quit(0);

        // Pace to the target rate; after a long stall start counting afresh
        // instead of running a burst of frames.
        auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / pacingRate()));
        nextFrame += period;
        now = Clock::now();
        if (nextFrame < now - period) nextFrame = now;
        if (nextFrame > now) std::this_thread::sleep_until(nextFrame);
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!Application::isQuitting()) Application::Quit(0);
    PlayerLoop::Shutdown();
    std::fprintf(stderr, "kez-client: %lld frames in %.2f s (game time %.2f s)\n", frames, elapsed,
                 static_cast<double>(Time::time()));
    return Application::exitCode();
}

}  // namespace kez
