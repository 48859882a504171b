/*
 * Holds the application's settings in one State object and turns pause, quit and low-memory
 * signals into calls on the scene's behaviours and on registered listeners. Quitting takes two
 * steps: Quit records the request, and deliverQuit announces it, at once outside a frame or
 * otherwise through the after-frame hook installed at the bottom. The low-memory listeners live
 * outside State under their own mutex, while the settings are read and written without a lock.
 * Reset puts all of this back to its starting values.
 */
#include "platform/app/Application.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/Lifecycle.h"

namespace engine {
namespace {

struct LowMemoryListener {
    LowMemoryListenerId id;
    std::function<void()> fn;
};

// The initializers double as the reset values, since Reset assigns a fresh State over the old one.
struct State {
    RuntimePlatform platform = RuntimePlatform::Android;
    std::string dataDir;
    std::string packageDir;
    std::string version = "1.0";
    std::string identifier = "com.kez.client";
    std::string productName = "kez";
    int targetFrameRate = -1;
    bool runInBackground = false;
    ThreadPriority loadingPriority = ThreadPriority::BelowNormal;
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    bool paused = false;
    // Set by the first Quit; quitting follows only when delivery begins, so between the two the
    // application still counts as playing.
    bool quitRequested = false;
    bool quitting = false;
    int exitCode = 0;
    int pointerSize = 8;
    std::vector<std::string> openedURLs;
};

// Built on first use, so static initializers in other source files can call the setters before
// this file's own have run.
State& S() {
    static State s;
    return s;
}

std::mutex& listenerLock() {
    static std::mutex m;
    return m;
}

std::vector<LowMemoryListener>& listeners() {
    static std::vector<LowMemoryListener> l;
    return l;
}

// Read and advanced with listenerLock held. Reset leaves the counter alone, so an id kept from
// before a reset cannot match a listener added after it.
LowMemoryListenerId& nextListener() {
    static LowMemoryListenerId n = 1;
    return n;
}

// Drops trailing slashes so that paths can be joined with "/": "/data/app//" becomes "/data/app".
// The size check keeps a lone "/" and also stops back() from being called on an empty string.
std::string trimSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

void deliverQuit() {
    State& s = S();
    if (s.quitting) return;
    // Set before the delivery, so a quit handler that gets back here returns at once, and handlers
    // already see isQuitting() as true.
    s.quitting = true;
    Lifecycle::DeliverApplicationQuit();
}

}  // namespace

const char* RuntimePlatformName(RuntimePlatform p) {
    switch (p) {
        case RuntimePlatform::OSXEditor: return "OSXEditor";
        case RuntimePlatform::OSXPlayer: return "OSXPlayer";
        case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
        case RuntimePlatform::WindowsEditor: return "WindowsEditor";
        case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
        case RuntimePlatform::LinuxEditor: return "LinuxEditor";
    }
    // Reached for a value cast from an integer that matches no enumerator.
    return "Unknown";
}

RuntimePlatform Application::platform() { return S().platform; }
void Application::SetPlatform(RuntimePlatform p) { S().platform = p; }
bool Application::isEditor() {
    auto p = S().platform;
    return p == RuntimePlatform::OSXEditor || p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::LinuxEditor;
}
bool Application::isMobilePlatform() {
    auto p = S().platform;
    return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}

const std::string& Application::persistentDataPath() { return S().dataDir; }

void Application::SetPersistentDataPath(std::string path) {
    path = trimSlash(std::move(path));
    // An empty path creates nothing and simply clears the setting.
    if (!path.empty()) {
        std::error_code ec;
        // The error_code overload reports failure without throwing; the failure is logged and the
        // path is stored all the same.
        std::filesystem::create_directories(path, ec);
        if (ec) Debug::LogError("Cannot create the data directory " + path + ": " + ec.message());
    }
    S().dataDir = std::move(path);
}

// Stays empty while no data directory is set, because appending to an empty string would give
// "/cache" at the file system root. The directory is only named here, not created.
std::string Application::temporaryCachePath() { return S().dataDir.empty() ? std::string() : S().dataDir + "/cache"; }

const std::string& Application::dataPath() { return S().packageDir; }

std::string Application::streamingAssetsPath() {
    const State& s = S();
    if (s.platform == RuntimePlatform::Android) return "jar:file://" + s.packageDir + "!/assets";
    return s.packageDir;
}

void Application::SetPackagePath(std::string path) { S().packageDir = trimSlash(std::move(path)); }

const std::string& Application::version() { return S().version; }
void Application::SetVersion(std::string v) { S().version = std::move(v); }
const std::string& Application::identifier() { return S().identifier; }
void Application::SetIdentifier(std::string v) { S().identifier = std::move(v); }
const std::string& Application::productName() { return S().productName; }
void Application::SetProductName(std::string v) { S().productName = std::move(v); }
const std::string& Application::unityVersion() {
    static const std::string v = "2021.3.0f1";
    return v;
}

int Application::targetFrameRate() { return S().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { S().targetFrameRate = fps; }
bool Application::isPlaying() { return !S().quitting; }
bool Application::runInBackground() { return S().runInBackground; }
void Application::SetRunInBackground(bool v) { S().runInBackground = v; }
ThreadPriority Application::backgroundLoadingPriority() { return S().loadingPriority; }
void Application::SetBackgroundLoadingPriority(ThreadPriority p) { S().loadingPriority = p; }
NetworkReachability Application::internetReachability() { return S().reachability; }
void Application::SetInternetReachability(NetworkReachability v) { S().reachability = v; }

void Application::Pause(bool paused) {
    State& s = S();
    // Once quitting has begun no more pause changes are delivered; a quit that is merely requested
    // does not block them.
    if (s.paused == paused || s.quitting) return;
    // Stored before the delivery, so a behaviour asking isPaused() in its handler gets the new
    // state.
    s.paused = paused;
    Lifecycle::DeliverApplicationPause(paused);
}

bool Application::isPaused() { return S().paused; }
// Focus has no state of its own; it is the opposite of paused.
bool Application::isFocused() { return !S().paused; }

void Application::Quit(int exitCode) {
    State& s = S();
    // The first request wins: Quit(3) followed by Quit(0) leaves the exit code at 3.
    if (s.quitRequested) return;
    s.quitRequested = true;
    s.exitCode = exitCode;
    // Inside a frame only the request is kept, and ProcessPendingQuit delivers it when the frame
    // is over, so behaviours are not told to quit halfway through their updates.
    if (!detail::InFrame()) deliverQuit();
}

bool Application::isQuitRequested() { return S().quitRequested; }
bool Application::isQuitting() { return S().quitting; }
int Application::exitCode() { return S().exitCode; }

void Application::ProcessPendingQuit() {
    // May run after every frame: deliverQuit does nothing from the second time on.
    if (S().quitRequested) deliverQuit();
}

LowMemoryListenerId Application::AddLowMemoryListener(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(listenerLock());
    LowMemoryListenerId id = nextListener()++;
    listeners().push_back({id, std::move(fn)});
    return id;
}

void Application::RemoveLowMemoryListener(LowMemoryListenerId id) {
    std::lock_guard<std::mutex> g(listenerLock());
    auto& l = listeners();
    // An id that is not in the list removes nothing.
    l.erase(std::remove_if(l.begin(), l.end(), [&](const LowMemoryListener& x) { return x.id == id; }), l.end());
}

void Application::SignalLowMemory() {
    if (!MainThread::IsMainThread()) {
        // Posts the same function, which then passes the thread check and runs the listeners
        // there.
        MainThread::Post([] { SignalLowMemory(); });
        return;
    }
    // The listeners are called from a copy with the lock released, because std::mutex is not
    // recursive and a listener that adds or removes one would otherwise block on it. As a result,
    // one removed during the round is still called in it, and one added waits for the next signal.
    std::vector<LowMemoryListener> copy;
    {
        std::lock_guard<std::mutex> g(listenerLock());
        copy = listeners();
    }
    for (auto& l : copy) {
        // Handled per listener, so a std::exception from one is logged and the rest still run.
        try {
            // Calling an empty std::function would throw std::bad_function_call.
            if (l.fn) l.fn();
        } catch (const std::exception& e) {
            Debug::LogException(std::string("Exception: ") + e.what());
        }
    }
}

int Application::systemMemorySize() { return SystemInfo::systemMemorySize(); }
void Application::SetSystemMemorySize(int mb) { SystemInfo::SetSystemMemorySize(mb); }
int Application::pointerSize() { return S().pointerSize; }
void Application::SetPointerSize(int bytes) {
    // Other sizes are ignored and the previous one stays: 16 after 8 leaves 8.
    if (bytes == 4 || bytes == 8) S().pointerSize = bytes;
}

void Application::OpenURL(const std::string& url) { S().openedURLs.push_back(url); }
const std::vector<std::string>& Application::openedURLs() { return S().openedURLs; }

void Application::Reset() {
    // Also forgets a pending or delivered quit, the exit code and the recorded URLs.
    S() = State();
    {
        std::lock_guard<std::mutex> g(listenerLock());
        listeners().clear();
    }
    Screen::Reset();
    SystemInfo::Reset();
    Preferences::Close();
}

namespace {

// Quit delivery once a frame is over, and the application state among the
// process-wide resets.
const bool kInstalled = [] {
    // Runs during static initialization, which connects Quit to the player loop without a call
    // from elsewhere.
    detail::Hooks().afterFrame = &Application::ProcessPendingQuit;
    return ResetList::Add("engine.Application", &Application::Reset);
}();

}  // namespace

}  // namespace engine
