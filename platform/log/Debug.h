#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// The engine's log levels, in the engine's numbering.
enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

using LogCallback = std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;
using LogListenerId = std::uint64_t;

// The engine log. Main-thread listeners hear messages written on the main
// thread; threaded listeners hear every message on the thread that wrote it.
// Listeners may be added and removed from any thread, also from inside a
// listener call.
class Debug {
public:
    static void Log(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);
    static void LogAssertion(std::string_view message);
    static void LogException(std::string_view message);
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

    static LogListenerId AddListener(LogCallback callback);
    static LogListenerId AddThreadedListener(LogCallback callback);
    static void RemoveListener(LogListenerId id);

    // Whether messages also go to stderr (on by default for the client).
    static void SetConsoleOutput(bool enabled);
    static bool ConsoleOutput();
};

}  // namespace engine
