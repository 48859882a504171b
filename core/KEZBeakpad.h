#pragma once

#include <cstdint>

namespace kez {

// Sets up the crash-dump library once per process with the directory
// "Crashes/" of the data directory; a crash is logged ("crash -- path: ...,
// success:N", tag "Beakpad") and forwarded to "__G__TRACKBACK_CRASH__" on the
// main thread.
class KEZBeakpad {
public:
    using CrashCallBack = void (*)(void* context, std::int32_t success, const char* path);

    // Once; later calls do nothing.
    static void Setup();
    static bool InitBreakpad(const char* directory, CrashCallBack callback);
    [[noreturn]] static void Crash();
    [[noreturn]] static void TestCrash() { Crash(); }
    static void CallBack(void* context, std::int32_t success, const char* path);
    // Forgets the set-up (tests).
    static void ResetForTests();

private:
    static inline bool sSetUp = false;
};

}  // namespace kez
