#pragma once

#include <string>

namespace kez {

// A script-runtime error as the binding layer catches it.
struct ScriptException {
    std::string Message;
    std::string StackTrace;
};

// Forwards script errors, engine and host errors and native crashes to the
// scripts' handlers "__G__TRACKBACK_ERROR__" and "__G__TRACKBACK_CRASH__".
// Without a live script state nothing happens and nothing is queued; a
// script error meeting a state without its handler (during the host's start)
// goes to the engine log. The state is entered on the main thread only: a call
// from another thread is posted there. An error raised or logged while a
// handler runs goes to the engine log, never to a handler again.
class KEZReporter {
public:
    static constexpr const char* LuaPrefix = "LUA ERROR: ";
    static constexpr const char* HostPrefix = "HOST ERROR: ";

    // "LUA ERROR: ", the message and its stack text.
    static void ERROR(const ScriptException& e);
    // "HOST ERROR: ", the message and the stack text.
    static void ERROR(const std::string& message, const std::string& stackTrace);
    // The dump path and the script traceback of the current call stack.
    static void CRASH(const std::string& path);

    // Makes the "HOST ERROR: " path the engine log's error forwarder (engine
    // errors and exceptions of any thread). Idempotent.
    static void InstallEngineForwarding();
};

}  // namespace kez
