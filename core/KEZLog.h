#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/Format.h"
#include "platform/log/Debug.h"

namespace kez {

enum class KEZLogLevel { Info = 0, Warning = 1, Error = 2 };

// A log listener: (condition text, stack text, level).
using LogCallback = std::function<void(const std::string& condition, const std::string& stack, KEZLogLevel level)>;
using LogCallbackId = std::uint64_t;

// The wall clock and local time zone that time stamps and log file names are
// built from. Tests replace it with a fixed one. Its functions are called on
// every logging thread and must not log themselves.
struct LogClock {
    std::function<std::chrono::system_clock::time_point()> now;
    // Offset of local time from UTC at the given instant.
    std::function<std::chrono::seconds(std::chrono::system_clock::time_point)> utcOffset;

    static LogClock System();
    // A clock standing at a fixed instant (advanced by the caller) in a zone
    // with a fixed offset.
    static LogClock Fixed(std::shared_ptr<std::chrono::system_clock::time_point> instant, std::chrono::seconds offset);
};

// The logger interface of the binding layer's logging front end.
class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void Log(const std::string& message, const std::string& stack, engine::LogType type) = 0;
    // Whether messages of the type are written at all (not filtered out).
    virtual bool Accepts(engine::LogType type) const {
        (void)type;
        return true;
    }
};

// The binding layer's logging front end: every message of KEZLog and of the
// scripts' own logger goes through it. It prefixes the local time and the
// frame count ("HH:mm:ss.f-frame: ") and hands the message to the installed
// logger, or straight to the engine log when none is in use.
class LogFrontEnd {
public:
    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    // Whether a message of the type would be written, so callers can skip
    // building a diagnostic that the level filter drops.
    static bool Accepts(engine::LogType type);

    static std::shared_ptr<ILogger> Logger();
    static void SetLogger(std::shared_ptr<ILogger> logger);
    // Whether messages go to the installed logger (true) or to the engine log.
    static bool UseLogger();
    static void SetUseLogger(bool use);
    // Source of the frame count in the prefix; by default the engine's
    // frame count. An empty function restores the default.
    static void SetFrameCounter(std::function<long long()> counter);

    // The prefix for the given local time of day and frame.
    static std::string Prefix(std::chrono::system_clock::time_point now, std::chrono::seconds utcOffset,
                              long long frame);
};

// Level filter installed in the front end: drops what is below Warning.
class CustomLogger : public ILogger {
public:
    CustomLogger() : _logLevel(KEZLogLevel::Warning) {}
    explicit CustomLogger(KEZLogLevel level) : _logLevel(level) {}
    void Log(const std::string& message, const std::string& stack, engine::LogType type) override;
    bool Accepts(engine::LogType type) const override {
        return static_cast<int>(CheckLogLevel(type)) >= static_cast<int>(_logLevel);
    }
    static KEZLogLevel CheckLogLevel(engine::LogType type);

private:
    KEZLogLevel _logLevel;
};

// The static tagged logger of the client, the hook on the engine log, its
// listeners and the daily log file "Logs/game_{0}.log".
class KEZLog {
public:
    static constexpr std::int64_t MAX_FILE_LENGTH = 31457280;
    // Records between two size checks against the file system (the size of
    // our own writes is tracked on every record).
    static constexpr int SIZE_CHECK_INTERVAL = 256;
    // Install the level filter at first use.
    static inline bool UseCustomLogger = true;

    // Without arguments the text is used as it stands; with arguments (also an
    // empty list) the format is applied.
    static void Info(std::string_view tag, std::string_view text);
    static void Info(std::string_view tag, std::string_view format, const FormatArgs& args);
    static void Warning(std::string_view tag, std::string_view text);
    static void Warning(std::string_view tag, std::string_view format, const FormatArgs& args);
    static void LogWarning(std::string_view tag, std::string_view text) { Warning(tag, text); }
    static void LogWarning(std::string_view tag, std::string_view format, const FormatArgs& args) {
        Warning(tag, format, args);
    }
    // Error with position; the format is always applied.
    static void Error(std::string_view tag, std::string_view format, const FormatArgs& args = {});
    static void LogError(std::string_view tag, std::string_view format, const FormatArgs& args = {});
    static void LogException(std::string_view tag, const std::exception& e);
    static void Logs(std::string_view tag, const FormatArgs& values);
    // Error with the position of the frame at the given depth: 0 the capture,
    // 1 this call, 2 and more its caller (the deepest position known here).
    static void LogErrorWithStack(std::string_view tag, std::string_view text, int depth,
                                  std::source_location caller = std::source_location::current());
    static void LogConsole_MultiThread(std::string_view tag, std::string_view format, const FormatArgs& args = {});

    template <typename... A>
    requires(sizeof...(A) > 0 && (!std::is_same_v<std::remove_cvref_t<A>, FormatArgs> &&
                                  ...)) static void Info(std::string_view tag, std::string_view format, A&&... args) {
        Info(tag, format, FormatArgs{FormatArg(std::forward<A>(args))...});
    }
    template <typename... A>
    requires(sizeof...(A) > 0 && (!std::is_same_v<std::remove_cvref_t<A>, FormatArgs> &&
                                  ...)) static void Warning(std::string_view tag, std::string_view format,
                                                            A&&... args) {
        Warning(tag, format, FormatArgs{FormatArg(std::forward<A>(args))...});
    }
    template <typename... A>
    requires(sizeof...(A) > 0 && (!std::is_same_v<std::remove_cvref_t<A>, FormatArgs> &&
                                  ...)) static void Error(std::string_view tag, std::string_view format, A&&... args) {
        Error(tag, format, FormatArgs{FormatArg(std::forward<A>(args))...});
    }

    // The daily file: true adds the file writer as a listener, false removes it
    // (the file stays open).
    static bool IsLogFile();
    static void SetIsLogFile(bool on);

    // Installs the engine hook on first use, then adds or removes a listener.
    static LogCallbackId AddLogCallback(LogCallback callback);
    static void RemoveLogCallback(LogCallbackId id);

    // Installs the level filter in the front end unless a logger is already there.
    static void SetCustomLogger();

    // Appends one record "[HH:mm:ss.fff unix] -- text" to the daily file.
    static void LogToFile(std::string_view text);
    // The file listener: condition + "\n\n" for Info, condition + "\n" +
    // stack + "\n\n" otherwise.
    static void LogFileCallbackHandler(const std::string& condition, const std::string& stack, KEZLogLevel level);
    // Deletes files of the directory dated two or more days back, files
    // without a "game_{stamp}.log" form, and files over MAX_FILE_LENGTH.
    static void ClearOldLogs(const std::string& directory);
    // The day stamp in a log file's name, or 0.
    static int GetLogFileTimestamp(std::string_view path);
    // Seconds from local 1970-01-01 00:00 UTC to the start of today (local).
    static std::int64_t DayStamp();
    // Full path of the open file, "" when none is open.
    static std::string LogFullPath();
    // Closes the daily file; the next record opens it again.
    static void CloseLogFile();

    static void SetClock(LogClock clock);
    static LogClock Clock();

    // Raised with the text of every error logged through KEZLog.
    static LogCallbackId AddLogErrorEvent(std::function<void(const std::string&)> handler);
    static void RemoveLogErrorEvent(LogCallbackId id);

    // The scripts' error handler (KEZReporter's engine-error path) that engine
    // errors and exceptions are forwarded to, with the stack text preceded by
    // "stack traceback:\n". It always runs on the main thread: an error from
    // another thread is posted there. While it runs, nothing is forwarded
    // again (see ForwardingScope).
    using ErrorForwarder = std::function<void(const std::string& message, const std::string& stack)>;
    static void SetErrorForwarder(ErrorForwarder forwarder);

    // Marks the calling thread as running a script error handler: errors
    // logged or reported meanwhile are not forwarded to a handler again.
    class ForwardingScope {
    public:
        ForwardingScope();
        ~ForwardingScope();
        ForwardingScope(const ForwardingScope&) = delete;
        ForwardingScope& operator=(const ForwardingScope&) = delete;
    };
    static bool IsForwarding();

private:
    static void DoLog(KEZLogLevel level, std::string_view tag, std::string_view format, const FormatArgs* args);
    static void ErrorAt(std::string_view tag, std::string_view text, const std::source_location& where);
};

}  // namespace kez
