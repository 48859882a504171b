#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// The engine's platform values.
enum class RuntimePlatform {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
};

const char* RuntimePlatformName(RuntimePlatform platform);

enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2
};
enum class ThreadPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };

using LowMemoryListenerId = std::uint64_t;

// The running application: platform, paths, identity, frame rate, pause,
// quit and the low-memory signal. Values are set by the client from its
// options and by tests.
class Application {
public:
    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform platform);  // Android by default
    static bool isEditor();
    static bool isMobilePlatform();

    // The writable data directory (created when set).
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);
    static std::string temporaryCachePath();  // <data>/cache
    // The application package. dataPath is the package itself (on Android
    // the package file), here the package directory, which is also its asset
    // root: streamingAssetsPath is "jar:file://<pkg>!/assets" on Android (the
    // engine's form; readers map "<pkg>!/assets/x" to <pkg>/x) and <pkg>
    // elsewhere.
    static const std::string& dataPath();
    static std::string streamingAssetsPath();
    static const std::string& packageDirectory() { return dataPath(); }
    static void SetPackagePath(std::string path);

    static const std::string& version();
    static void SetVersion(std::string version);
    static const std::string& identifier();
    static void SetIdentifier(std::string identifier);
    static const std::string& productName();
    static void SetProductName(std::string name);
    static const std::string& unityVersion();

    // -1: the platform default (30 on mobile).
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    static bool isPlaying();
    static bool runInBackground();
    static void SetRunInBackground(bool value);
    static ThreadPriority backgroundLoadingPriority();
    static void SetBackgroundLoadingPriority(ThreadPriority priority);
    static NetworkReachability internetReachability();
    static void SetInternetReachability(NetworkReachability value);

    // Pause and resume: OnApplicationPause(paused) reaches every live
    // behaviour; repeated calls with the same state do nothing.
    static void Pause(bool paused);
    static bool isPaused();
    static bool isFocused();

    // Asks the application to quit: OnApplicationQuit reaches every live
    // behaviour (at the end of the current frame, or at once outside one),
    // then isQuitting() is true and the client's loop ends.
    static void Quit(int exitCode = 0);
    static bool isQuitRequested();
    static bool isQuitting();
    static int exitCode();
    static void ProcessPendingQuit();  // the player loop calls this

    // The operating system's low-memory warning. Listeners run on the main
    // thread (a signal from another thread is posted there).
    static LowMemoryListenerId AddLowMemoryListener(std::function<void()> listener);
    static void RemoveLowMemoryListener(LowMemoryListenerId id);
    static void SignalLowMemory();

    // Megabytes; the same value as SystemInfo::systemMemorySize.
    static int systemMemorySize();
    static void SetSystemMemorySize(int megabytes);
    // Size of a native pointer in bytes (8; 4 on 32-bit devices).
    static int pointerSize();
    static void SetPointerSize(int bytes);

    // URLs the application was asked to open (headless: recorded only).
    static void OpenURL(const std::string& url);
    static const std::vector<std::string>& openedURLs();

    static void Reset();
};

}  // namespace engine
