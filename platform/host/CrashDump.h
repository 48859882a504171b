#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The crash-dump library. InitBreakpad installs handlers for the fatal
// signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL). A handler only writes a
// dump file "crash-<unix time>-<pid>-<n>.dmp" and a marker "<same>.pending"
// into the directory with async-signal-safe calls, then hands the signal to
// the handler installed before (a sanitizer's reports the fault) or, without
// one, lets it kill the process as it would have. The callback never runs inside the handler:
// the pending dumps of the directory (this process's, or an earlier
// process's, e.g. a crashed child) are handed to it on the main thread by
// PollCrashDumps(), which InitBreakpad runs once and then every frame from the
// player loop's update phase.
using CrashCallBack = void (*)(void* context, std::int32_t success, const char* path);

// Returns false when the directory is unusable (nothing is installed then).
// A second call replaces the directory and the callback.
bool InitBreakpad(const char* directory, CrashCallBack callback);
// Forces a crash (SIGSEGV) in the calling process.
[[noreturn]] void Crash();
// Hands every pending dump to the callback (main thread). Returns how many.
int PollCrashDumps();
// Removes the handlers and the frame poll (tests).
void ShutdownBreakpad();
// The directory dumps are written to ("" before InitBreakpad).
std::string CrashDumpDirectory();

}  // namespace engine
