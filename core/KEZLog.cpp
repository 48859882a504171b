/*
 * Carries log lines from the tagged KEZLog calls to the engine log and back out to listeners, the
 * error forwarder and a log file on disk. A call is formatted, gets a time and frame prefix in the
 * front end, passes the level filter of the installed logger and reaches engine::Debug. The engine
 * then calls EngineHook, which forwards errors and runs the listeners; the file writer is just one
 * of these listeners. Logger, clock, listener set and forwarder sit in SharedSlots so that threads
 * can log while another replaces them. Entry points that depend on the filter or the day stamp
 * call EnsureInit first.
 */
#include "core/KEZLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/KEZDef.h"
#include "core/ext/StringExt.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/lua/LuaState.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez {
namespace {

// A shared pointer that threads read and replace. (libstdc++ 12's
// atomic<shared_ptr> is not understood by the thread sanitizer.)
template <typename T>
class SharedSlot {
public:
    SharedSlot() = default;
    explicit SharedSlot(std::shared_ptr<T> v) : value_(std::move(v)) {}
    std::shared_ptr<T> load() const {
        std::lock_guard<std::mutex> g(lock_);
        return value_;
    }
    // The current value through a per-thread copy that is refreshed only
    // after a change: no lock and no shared count traffic on the hot path.
    const std::shared_ptr<T>& cached() const {
        // The cache is one per thread and per T, not per slot. The owner pointer tells slots of
        // the same T apart; two such slots read in turn would refresh it each time. The returned
        // reference stays good until this thread's next cached() call for that T, so code that may
        // trigger one must take a copy.
        struct Cache {
            const void* owner = nullptr;
            std::uint64_t version = 0;
            std::shared_ptr<T> value;
        };
        thread_local Cache cache;
        const std::uint64_t v = version_.load(std::memory_order_acquire);
        if (cache.owner != this || cache.version != v) {
            std::lock_guard<std::mutex> g(lock_);
            cache.owner = this;
            // Read again under the lock, where writers also raise it, so version and value belong
            // together even if a store came in after the first read.
            cache.version = version_.load(std::memory_order_relaxed);
            cache.value = value_;
        }
        return cache.value;
    }
    void store(std::shared_ptr<T> v) {
        std::lock_guard<std::mutex> g(lock_);
        // Swapping leaves the old value in the parameter, which is destroyed after the guard, so
        // its destructor does not run with the lock held.
        value_.swap(v);
        version_.fetch_add(1, std::memory_order_release);
    }
    // Compares pointers, not contents. On a mismatch expected receives the current value, so a
    // caller can rebuild its change and try again.
    bool compare_exchange(std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
        std::lock_guard<std::mutex> g(lock_);
        if (value_ == expected) {
            value_.swap(desired);
            version_.fetch_add(1, std::memory_order_release);
            return true;
        }
        expected = value_;
        return false;
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<T> value_;
    // Starts at 1 while a fresh cache holds 0, so the first read on a thread always fetches the
    // value.
    std::atomic<std::uint64_t> version_{1};
};

using Clock = std::chrono::system_clock;
namespace fs = std::filesystem;

// ---- clock ---------------------------------------------------------------

std::chrono::seconds SystemOffset(Clock::time_point t) {
    // localtime_r takes the time zone lock; the offset is cached per minute.
    static std::atomic<long long> cachedMinute{LLONG_MIN};
    static std::atomic<long long> cachedOffset{0};
    const long long secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    // Rounds down for times before 1970 too: -1 gives -1 and -61 gives -2, where plain division
    // would put -1 into minute 0.
    const long long minute = secs >= 0 ? secs / 60 : (secs - 59) / 60;
    if (cachedMinute.load(std::memory_order_acquire) == minute)
        return std::chrono::seconds(cachedOffset.load(std::memory_order_relaxed));
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    long long offset = 0;
    // If the conversion fails the offset stays 0, and local time equals UTC for that cached
    // minute.
    if (localtime_r(&tt, &tm)) offset = tm.tm_gmtoff;
    // The offset goes in before the minute. The release store and the acquire load above make sure
    // that a thread which sees the new minute does not read the offset from before it.
    cachedOffset.store(offset, std::memory_order_relaxed);
    cachedMinute.store(minute, std::memory_order_release);
    return std::chrono::seconds(offset);
}

// The shared state lives in function-local statics so that it exists at first use, even when a
// static initialiser logs before this code's own globals are set up.
SharedSlot<const LogClock>& ClockSlot() {
    static SharedSlot<const LogClock> slot{std::make_shared<const LogClock>(LogClock::System())};
    return slot;
}

// Division rounding toward minus infinity, for b > 0: FloorDiv(-1, 1000) is -1, not 0.
long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct LocalTime {
    long long unixSeconds;
    int hour, minute, second, millisecond;
    long long localMidnight;  // local wall seconds of the day's start
};

// Reads the clock once, so that all fields describe the same instant. With 1500 ms and an offset
// of -3600 s, localMs is -3598500, localSec -3599 and day -1; secOfDay is then 82801, which gives
// 23:00:01 and 500 ms. Floor division keeps the time fields non-negative on both sides of 1970.
LocalTime Breakdown(const LogClock& clock) {
    const Clock::time_point now = clock.now();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const long long offset = clock.utcOffset(now).count();
    const long long localMs = ms + offset * 1000;
    const long long localSec = FloorDiv(localMs, 1000);
    const long long day = FloorDiv(localSec, 86400);
    const long long secOfDay = localSec - day * 86400;
    LocalTime lt{};
    lt.unixSeconds = FloorDiv(ms, 1000);
    lt.hour = static_cast<int>(secOfDay / 3600);
    lt.minute = static_cast<int>(secOfDay / 60 % 60);
    lt.second = static_cast<int>(secOfDay % 60);
    lt.millisecond = static_cast<int>(localMs - localSec * 1000);
    lt.localMidnight = day * 86400;
    return lt;
}

// Writes exactly two digits, so v must be between 0 and 99; higher digits are cut off.
void Two(std::string& s, int v) {
    s += static_cast<char>('0' + v / 10 % 10);
    s += static_cast<char>('0' + v % 10);
}

void AppendInt(std::string& s, long long v) {
    // A 64-bit value needs at most 20 characters with its sign, so to_chars cannot run out of
    // room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// ---- front end -----------------------------------------------------------

struct FrontEndState {
    SharedSlot<ILogger> logger;
    std::atomic<bool> useLogger{false};
    SharedSlot<const std::function<long long()>> frameCounter;
};

FrontEndState& Front() {
    static FrontEndState s;
    return s;
}

std::string Prefixed(std::string_view text) {
    const auto& clock = ClockSlot().cached();
    const auto& counter = Front().frameCounter.cached();
    long long frame = 0;
    // The slot can hold a pointer to an empty function, so both are tested. An installed counter
    // is called on the logging thread, whichever that is.
    if (counter && *counter) {
        frame = (*counter)();
    } else {
        // The engine's frame count belongs to the main thread; other threads
        // use the value it last saw.
        static std::atomic<long long> lastFrame{0};
        if (engine::MainThread::IsMainThread()) lastFrame.store(engine::Time::frameCount(), std::memory_order_relaxed);
        frame = lastFrame.load(std::memory_order_relaxed);
    }
    const Clock::time_point now = clock->now();
    std::string s = LogFrontEnd::Prefix(now, clock->utcOffset(now), frame);
    s.append(text);
    return s;
}

// With no logger installed, or with its use switched off, the line goes straight to the engine and
// no level filter applies.
void FrontEndWrite(engine::LogType type, std::string_view text) {
    std::string message = Prefixed(text);
    FrontEndState& f = Front();
    if (f.useLogger.load(std::memory_order_acquire)) {
        // A copy: the logger runs listeners, which may replace it meanwhile.
        if (std::shared_ptr<ILogger> logger = f.logger.cached()) {
            // The engine stand-in has no call-stack capture; the stack is empty.
            logger->Log(message, std::string(), type);
            return;
        }
    }
    engine::Debug::Write(type, message);
}

// ---- listeners -----------------------------------------------------------

struct ListenerSet {
    // A published set's items are not changed again; SwapListeners builds a new set instead, which
    // lets OnLogCallback walk the items while others add or remove.
    std::vector<std::pair<LogCallbackId, LogCallback>> items;
    // Keeps threads from running the same set's listeners at once. It is recursive because a
    // listener may log, which comes back here on the same thread.
    std::recursive_mutex lock;
};

SharedSlot<ListenerSet>& Listeners() {
    static SharedSlot<ListenerSet> slot;
    return slot;
}

std::atomic<LogCallbackId>& NextId() {
    static std::atomic<LogCallbackId> id{1};
    return id;
}

template <typename Change>
void SwapListeners(Change change) {
    auto& slot = Listeners();
    std::shared_ptr<ListenerSet> current = slot.load();
    for (;;) {
        auto next = std::make_shared<ListenerSet>();
        if (current) next->items = current->items;
        change(next->items);
        if (slot.compare_exchange(current, next)) return;
    }
}

// A throwing listener ends the round: those after it miss this line, and the exception goes on to
// the code that logged, after the lock is released.
void OnLogCallback(const std::string& condition, const std::string& stack, KEZLogLevel level) {
    // Held by value: a listener may change the set while it runs.
    std::shared_ptr<ListenerSet> set = Listeners().cached();
    if (!set || set->items.empty()) return;
    std::exception_ptr failure;
    {
        std::lock_guard<std::recursive_mutex> guard(set->lock);
        try {
            for (auto& item : set->items) item.second(condition, stack, level);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// ---- error forwarding ----------------------------------------------------

thread_local int t_forwarding = 0;

SharedSlot<const KEZLog::ErrorForwarder>& Forwarder() {
    static SharedSlot<const KEZLog::ErrorForwarder> slot;
    return slot;
}

void RunForwarder(const std::string& message, const std::string& stack) {
    // Tested here as well as in ForwardError, because a posted call runs later and on another
    // thread, which has its own depth.
    if (t_forwarding > 0) return;
    auto forwarder = Forwarder().load();
    if (!forwarder || !*forwarder) return;
    // Raises the depth while the forwarder runs, so an error it logs on this thread is not
    // forwarded again without end. The destructor lowers it even if the forwarder throws.
    KEZLog::ForwardingScope scope;
    (*forwarder)(message, stack);
}

// The script state may only be entered on the main thread.
void ForwardError(const std::string& message, const std::string& stack) {
    if (t_forwarding > 0) return;
    if (!Forwarder().load()) return;
    if (engine::MainThread::IsMainThread()) {
        RunForwarder(message, stack);
    } else {
        // The strings are captured by value since the caller's are gone by the time the main
        // thread runs this. The forwarder is looked up then, so one removed in between is not
        // called.
        engine::MainThread::Post([message, stack] { RunForwarder(message, stack); });
    }
}

// Types other than Error, Exception and Warning reach the listeners as Info. Forwarding comes
// first, so a throwing listener cannot keep an error from the forwarder.
void EngineHook(const std::string& condition, const std::string& stack, engine::LogType type) {
    KEZLogLevel level = KEZLogLevel::Info;
    if (type == engine::LogType::Error || type == engine::LogType::Exception) {
        ForwardError(condition, "stack traceback:\n" + stack);
        level = KEZLogLevel::Error;
    } else if (type == engine::LogType::Warning) {
        level = KEZLogLevel::Warning;
    }
    OnLogCallback(condition, stack, level);
}

void InstallEngineHook() {
    // A second registration would hand each engine line to the listeners twice.
    static std::once_flag once;
    std::call_once(once, [] { engine::Debug::AddThreadedListener(&EngineHook); });
}

// ---- error events --------------------------------------------------------

struct ErrorEvents {
    std::mutex lock;
    // Handlers are held by shared pointer so that ErrorAt can copy the list under the lock and
    // call them without it; one removed meanwhile stays alive until that call ends.
    std::vector<std::pair<LogCallbackId, std::shared_ptr<std::function<void(const std::string&)>>>> items;
};

ErrorEvents& Events() {
    static ErrorEvents e;
    return e;
}

// ---- log file ------------------------------------------------------------

struct LogFile {
    std::mutex lock;
    // -1 means no open file; LogToFile then opens one. All fields are read and written under the
    // lock.
    int fd = -1;
    std::string path;
    std::int64_t size = 0;
    int sinceCheck = 0;
};

LogFile& File() {
    static LogFile f;
    return f;
}

struct FileSwitch {
    std::mutex lock;
    bool on = false;
    // 0 means not registered, as ids start at 1.
    LogCallbackId listener = 0;
};

FileSwitch& Switch() {
    static FileSwitch s;
    return s;
}

void CloseLocked(LogFile& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    f.path.clear();
    f.size = 0;
    f.sinceCheck = 0;
}

std::int64_t FdSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// Drops the file when it is over the limit; the next record opens a new one.
void DropIfOversized(LogFile& f) {
    // A size of -1 from a failed fstat counts as not oversized, and a file of exactly the limit is
    // kept.
    if (f.size <= KEZLog::MAX_FILE_LENGTH) return;
    // Copied first because CloseLocked clears the path.
    const std::string path = f.path;
    CloseLocked(f);
    std::error_code ec;
    fs::remove(path, ec);
}

void OpenLocked(LogFile& f) {
    const std::string dir = KEZDef::LogPath();
    // The day stamp is taken at opening, so a file that stays open past midnight keeps its name.
    const std::string path = FormatText("{0}game_{1}.log", dir, KEZLog::DayStamp());
    fs::create_directories(dir);
    // Must come before the open: it deletes an oversized file of the same day, so that a new one
    // is created. Run afterwards, it could delete the file just opened.
    KEZLog::ClearOldLogs(dir);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open log file " + path);
    }
    f.fd = fd;
    f.path = path;
    f.size = FdSize(fd);
    f.sinceCheck = 0;
}

// Continues after short writes and signal interruptions. A write of 0 bytes counts as failure,
// since retrying it could loop forever.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One record in one call where the system allows, so that records of
// several processes sharing the file do not interleave.
bool WriteRecord(int fd, const char* head, size_t headSize, std::string_view text) {
    iovec parts[2] = {{const_cast<char*>(head), headSize}, {const_cast<char*>(text.data()), text.size()}};
    const size_t total = headSize + text.size();
    ssize_t n;
    do {
        n = ::writev(fd, parts, 2);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    // Finishes a short write. With a 30-byte head and 100 bytes of text, 40 written leaves 90
    // bytes from text offset 10; 10 written leaves 20 bytes of the head and then the whole text.
    size_t done = static_cast<size_t>(n);
    if (done >= total) return true;
    if (done < headSize) {
        if (!WriteAll(fd, head + done, headSize - done)) return false;
        done = headSize;
    }
    return WriteAll(fd, text.data() + (done - headSize), total - done);
}

// _startTime1970: the local wall-clock offset of 1970-01-01 00:00 UTC under
// the clock's zone rules, taken when the logger initialises and again when
// its clock is replaced afterwards.
std::atomic<long long> g_startOffset1970{0};
// Tells SetClock whether the start offset was already taken. Before that, EnsureInit will read it
// from whichever clock is installed by then.
std::atomic<bool> g_initialised{false};

// The logger's static initialisation, run once at its first use. A failure
// is written to standard output; the logger goes on without its filter.
void EnsureInit() {
    // The static makes other threads wait until the first has finished. Nothing called inside may
    // call EnsureInit again, as re-entering a static's initialiser is undefined; SetCustomLogger
    // and LogConsole_MultiThread keep to this.
    static const bool done = [] {
        try {
            g_startOffset1970.store(ClockSlot().load()->utcOffset(Clock::time_point{}).count());
            KEZLog::SetCustomLogger();
        } catch (const std::exception& e) {
            // The engine stand-in captures no stack trace: the stack part is empty.
            KEZLog::LogConsole_MultiThread("KEZLog", "Log Static Constructor Failed!");
            KEZLog::LogConsole_MultiThread("KEZLog", "{0} , {1}", {e.what(), ""});
        }
        g_initialised.store(true);
        return true;
    }();
    (void)done;
}

// Cuts at the first parenthesis and keeps what follows the last space before it: "void
// kez::A::B(int)" becomes "kez::A::B". Null gives an empty string.
std::string MethodName(const char* function) {
    std::string_view f(function ? function : "");
    size_t paren = f.find('(');
    if (paren != std::string_view::npos) f = f.substr(0, paren);
    size_t space = f.rfind(' ');
    if (space != std::string_view::npos) f = f.substr(space + 1);
    return std::string(f);
}

}  // namespace

// ---- LogClock --------------------------------------------------------------

LogClock LogClock::System() {
    return LogClock{[] { return Clock::now(); }, &SystemOffset};
}

// The instant is read through the pointer at each call, so the holder can move time on by writing
// to it. The pointer must not be null.
LogClock LogClock::Fixed(std::shared_ptr<Clock::time_point> instant, std::chrono::seconds offset) {
    return LogClock{[instant] { return *instant; }, [offset](Clock::time_point) { return offset; }};
}

// ---- LogFrontEnd ----------------------------------------------------------

void LogFrontEnd::Info(std::string_view text) { FrontEndWrite(engine::LogType::Log, text); }
void LogFrontEnd::Warning(std::string_view text) { FrontEndWrite(engine::LogType::Warning, text); }
void LogFrontEnd::Error(std::string_view text) { FrontEndWrite(engine::LogType::Error, text); }

// Lets a caller find out beforehand whether a line would be kept. The filter is set up first, and
// without a logger in use everything is accepted.
bool LogFrontEnd::Accepts(engine::LogType type) {
    EnsureInit();
    FrontEndState& f = Front();
    if (!f.useLogger.load(std::memory_order_acquire)) return true;
    const std::shared_ptr<ILogger>& logger = f.logger.cached();
    return !logger || logger->Accepts(type);
}

std::shared_ptr<ILogger> LogFrontEnd::Logger() { return Front().logger.load(); }
void LogFrontEnd::SetLogger(std::shared_ptr<ILogger> logger) { Front().logger.store(std::move(logger)); }
bool LogFrontEnd::UseLogger() { return Front().useLogger.load(); }
void LogFrontEnd::SetUseLogger(bool use) { Front().useLogger.store(use); }

void LogFrontEnd::SetFrameCounter(std::function<long long()> counter) {
    // An empty counter is stored as such, and Prefixed then goes back to the engine's frame count.
    Front().frameCounter.store(std::make_shared<const std::function<long long()>>(std::move(counter)));
}

std::string LogFrontEnd::Prefix(Clock::time_point now, std::chrono::seconds utcOffset, long long frame) {
    LogClock fixed{[now] { return now; }, [utcOffset](Clock::time_point) { return utcOffset; }};
    LocalTime lt = Breakdown(fixed);
    std::string s;
    s.reserve(32);
    Two(s, lt.hour);
    s += ':';
    Two(s, lt.minute);
    s += ':';
    Two(s, lt.second);
    s += '.';
    // Milliseconds are not padded here, unlike in the log file. At 09:05:03 and 7 ms in frame 1000
    // the prefix is "09:05:03.7-1: ", as 1000 % 999 is 1.
    AppendInt(s, lt.millisecond);
    s += '-';
    AppendInt(s, frame % 999);
    s += ": ";
    return s;
}

// ---- CustomLogger ---------------------------------------------------------

KEZLogLevel CustomLogger::CheckLogLevel(engine::LogType type) {
    switch (type) {
        case engine::LogType::Warning: return KEZLogLevel::Warning;
        case engine::LogType::Log: return KEZLogLevel::Info;
        // Every type other than Warning and Log ranks as Error, for the filter as well as for the
        // engine call in Log.
        default: return KEZLogLevel::Error;
    }
}

void CustomLogger::Log(const std::string& message, const std::string&, engine::LogType type) {
    KEZLogLevel level = CheckLogLevel(type);
    // Compares the numeric values of the levels, so their order in the enum decides what is
    // dropped. A line equal to _logLevel passes.
    if (static_cast<int>(level) < static_cast<int>(_logLevel)) return;
    if (type == engine::LogType::Warning) engine::Debug::LogWarning(message);
    else if (type == engine::LogType::Log) engine::Debug::Log(message);
    else engine::Debug::LogError(message);
}

// ---- KEZLog ---------------------------------------------------------------

void KEZLog::DoLog(KEZLogLevel level, std::string_view tag, std::string_view format, const FormatArgs* args) {
    EnsureInit();
    // Null args mean finished text, which is taken as it is, so braces in it are not read as
    // placeholders.
    std::string text = args ? FormatText(format, *args) : std::string(format);
    std::string message;
    message.reserve(tag.size() + text.size() + 4);
    message += '[';
    message.append(tag);
    message += "]: ";
    message += text;
    switch (level) {
        case KEZLogLevel::Info: LogFrontEnd::Info(message); break;
        case KEZLogLevel::Warning: LogFrontEnd::Warning(message); break;
        case KEZLogLevel::Error: LogFrontEnd::Error(message); break;
    }
}

void KEZLog::Info(std::string_view tag, std::string_view text) { DoLog(KEZLogLevel::Info, tag, text, nullptr); }
void KEZLog::Info(std::string_view tag, std::string_view format, const FormatArgs& args) {
    DoLog(KEZLogLevel::Info, tag, format, &args);
}
void KEZLog::Warning(std::string_view tag, std::string_view text) { DoLog(KEZLogLevel::Warning, tag, text, nullptr); }
void KEZLog::Warning(std::string_view tag, std::string_view format, const FormatArgs& args) {
    DoLog(KEZLogLevel::Warning, tag, format, &args);
}

void KEZLog::ErrorAt(std::string_view tag, std::string_view text, const std::source_location& where) {
    EnsureInit();
    std::string full = FormatText("[ERROR]{0}\n\n{1}:{2}\t{3}", text, where.file_name(),
                                  static_cast<long long>(where.line()), MethodName(where.function_name()));
    // Printed before the line enters the log, so it appears on standard output even if the level
    // filter drops it or a listener throws.
    std::fwrite(full.data(), 1, full.size(), stdout);
    std::fflush(stdout);
    DoLog(KEZLogLevel::Error, tag, full, nullptr);

    std::vector<std::shared_ptr<std::function<void(const std::string&)>>> handlers;
    {
        ErrorEvents& e = Events();
        std::lock_guard<std::mutex> guard(e.lock);
        for (auto& item : e.items) handlers.push_back(item.second);
    }
    // Handlers get the text without tag, prefix or source position. They run on the logging thread
    // with no lock held, so they may add or remove handlers themselves.
    const std::string plain(text);
    for (auto& h : handlers) (*h)(plain);
}

void KEZLog::Error(std::string_view tag, std::string_view format, const FormatArgs& args) {
    ErrorAt(tag, FormatText(format, args), std::source_location::current());
}

void KEZLog::LogError(std::string_view tag, std::string_view format, const FormatArgs& args) {
    ErrorAt(tag, FormatText(format, args), std::source_location::current());
}

void KEZLog::LogException(std::string_view tag, const std::exception& e) {
    std::string text = FormatText("Exception: {0}", e.what());
    try {
        // Does nothing unless e also carries a nested exception. Only one level is unpacked: an
        // inner exception's own inner one is not added.
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        text += FormatText(" InnerException: {0}", inner.what());
    } catch (...) {
        text += " InnerException: unknown";
    }
    // No stack trace is kept with a C++ exception.
    text += " , ";
    ErrorAt(tag, text, std::source_location::current());
}

void KEZLog::Logs(std::string_view tag, const FormatArgs& values) {
    std::string text;
    for (const FormatArg& v : values) {
        text += v.Text();
        text += ", ";
    }
    // Each value, the last included, is followed by a comma and a space: 1 and 2 give "1, 2, ".
    DoLog(KEZLogLevel::Info, tag, text, nullptr);
}

void KEZLog::LogErrorWithStack(std::string_view tag, std::string_view text, int depth, std::source_location caller) {
    // From depth 2 on the reported position is the caller's; below that it is this function's own.
    if (depth >= 2) ErrorAt(tag, text, caller);
    else ErrorAt(tag, text, std::source_location::current());
}

// Goes around the front end, filter and listeners and needs no set-up, which is why EnsureInit can
// report its own failure with it. The line is written in one call to keep it whole.
void KEZLog::LogConsole_MultiThread(std::string_view tag, std::string_view format, const FormatArgs& args) {
    std::string line = "[" + std::string(tag) + "]" + (args.empty() ? std::string(format) : FormatText(format, args));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

bool KEZLog::IsLogFile() {
    FileSwitch& s = Switch();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.on;
}

void KEZLog::SetIsLogFile(bool on) {
    FileSwitch& s = Switch();
    std::lock_guard<std::mutex> guard(s.lock);
    s.on = on;
    // Switching on twice registers one listener, so records are not doubled. The lock is held
    // throughout to keep flag and id in step. Switching off leaves the file open; CloseLogFile
    // closes it.
    if (on && s.listener == 0) {
        s.listener = AddLogCallback(&KEZLog::LogFileCallbackHandler);
    } else if (!on && s.listener != 0) {
        RemoveLogCallback(s.listener);
        s.listener = 0;
    }
}

LogCallbackId KEZLog::AddLogCallback(LogCallback callback) {
    EnsureInit();
    InstallEngineHook();
    // An empty callback is not stored and gets 0, which is never a real id.
    if (!callback) return 0;
    const LogCallbackId id = NextId().fetch_add(1);
    SwapListeners([&](auto& items) { items.emplace_back(id, callback); });
    return id;
}

void KEZLog::RemoveLogCallback(LogCallbackId id) {
    EnsureInit();
    InstallEngineHook();
    // An unknown id removes nothing. A round already running on another thread uses the old set
    // and may still call the removed listener.
    SwapListeners([id](auto& items) { std::erase_if(items, [id](const auto& it) { return it.first == id; }); });
}

void KEZLog::SetCustomLogger() {
    FrontEndState& f = Front();
    if (!UseCustomLogger) return;
    std::shared_ptr<ILogger> expected;
    // Installs only into an empty slot, so a logger set earlier stays, and the use flag is then
    // left alone. The flag is raised after the logger is in place.
    if (f.logger.compare_exchange(expected, std::make_shared<CustomLogger>())) {
        f.useLogger.store(true);
    }
}

void KEZLog::LogToFile(std::string_view text) {
    EnsureInit();
    LogFile& f = File();
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.fd < 0) OpenLocked(f);

    LocalTime lt = Breakdown(*ClockSlot().cached());
    // The part up to the space takes 14 characters, a 64-bit number at most 20 and the closing "]
    // -- " 5, so 39 of the 48 bytes are enough. At offset 0, 32703 s and 7 ms give "[09:05:03.007
    // 32703] -- ".
    char head[48];
    size_t n = 0;
    auto put2 = [&](int v) {
        head[n++] = static_cast<char>('0' + v / 10 % 10);
        head[n++] = static_cast<char>('0' + v % 10);
    };
    head[n++] = '[';
    put2(lt.hour);
    head[n++] = ':';
    put2(lt.minute);
    head[n++] = ':';
    put2(lt.second);
    head[n++] = '.';
    head[n++] = static_cast<char>('0' + lt.millisecond / 100);
    put2(lt.millisecond % 100);
    head[n++] = ' ';
    n = static_cast<size_t>(std::to_chars(head + n, head + sizeof head - 8, lt.unixSeconds).ptr - head);
    std::memcpy(head + n, "] -- ", 5);
    n += 5;
    const size_t recordSize = n + text.size();

    if (!WriteRecord(f.fd, head, n, text)) {
        // The record is lost; an oversized file is started again.
        f.size = FdSize(f.fd);
        DropIfOversized(f);
        return;
    }
    f.size += static_cast<std::int64_t>(recordSize);
    // Between checks the size is counted from this logger's own writes, which saves an fstat per
    // record. If the check fails, the counted size stays.
    if (++f.sinceCheck >= SIZE_CHECK_INTERVAL) {
        // Other openers may append too.
        std::int64_t actual = FdSize(f.fd);
        if (actual >= 0) f.size = actual;
        f.sinceCheck = 0;
    }
    // Checked after the write, so the record that crosses the limit is deleted along with the
    // file.
    DropIfOversized(f);
}

void KEZLog::LogFileCallbackHandler(const std::string& condition, const std::string& stack, KEZLogLevel level) {
    try {
        std::string text;
        // Info records leave out the stack; the others put it on the line after the text. A blank
        // line ends each record.
        if (level == KEZLogLevel::Info) {
            text.reserve(condition.size() + 2);
            text += condition;
            text += "\n\n";
        } else {
            text.reserve(condition.size() + stack.size() + 3);
            text += condition;
            text += '\n';
            text += stack;
            text += "\n\n";
        }
        LogToFile(text);
    } catch (const std::exception& e) {
        // A second attempt that records the failure instead. If it throws too, the exception
        // passes through OnLogCallback to the code that logged.
        LogToFile(FormatText("LogFileError: {0}, {1}", condition, e.what()));
    }
}

void KEZLog::ClearOldLogs(const std::string& directory) {
    const std::int64_t today = DayStamp();
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        const std::string path = entry.path().string();
        const std::int64_t stamp = GetLogFileTimestamp(path);
        // 172800 s is two days: yesterday's file, 86400 behind, stays, and one from the day before
        // goes. A name without a stamp counts as 0 and so is removed as old, which means the
        // directory must hold nothing but logs worth losing.
        bool remove = today - stamp >= 172800;
        if (!remove) {
            auto size = entry.file_size(ec);
            remove = !ec && static_cast<std::int64_t>(size) > MAX_FILE_LENGTH;
        }
        // A failed removal is ignored; the file is tried again at the next opening.
        if (remove) fs::remove(entry.path(), ec);
    }
}

// Splits the bare name at dots and underscores and takes the middle of exactly three parts:
// "game_82800.log" gives 82800. Any other number of parts gives 0.
int KEZLog::GetLogFileTimestamp(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.' || name[i] == '_') {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3) return 0;
    return StringExt::ToInt32(parts[1], 0);
}

// Subtracts the fixed 1970 offset, not today's, so stamps of different days stay whole multiples
// of 86400 apart across daylight-saving changes. One hour east of UTC, local midnight 86400 gives
// 82800.
std::int64_t KEZLog::DayStamp() {
    EnsureInit();
    LocalTime lt = Breakdown(*ClockSlot().load());
    return lt.localMidnight - g_startOffset1970.load();
}

std::string KEZLog::LogFullPath() {
    LogFile& f = File();
    std::lock_guard<std::mutex> guard(f.lock);
    // Empty while no file is open.
    return f.path;
}

void KEZLog::CloseLogFile() {
    LogFile& f = File();
    std::lock_guard<std::mutex> guard(f.lock);
    // The next record opens a file again, so a lasting close needs the file listener switched off
    // first.
    CloseLocked(f);
}

void KEZLog::SetClock(LogClock clock) {
    // Missing parts are filled from the system clock, so code that reads the clock can call both
    // without a test.
    if (!clock.now) clock.now = [] { return Clock::now(); };
    if (!clock.utcOffset) clock.utcOffset = &SystemOffset;
    auto installed = std::make_shared<const LogClock>(std::move(clock));
    if (g_initialised.load()) g_startOffset1970.store(installed->utcOffset(Clock::time_point{}).count());
    ClockSlot().store(std::move(installed));
}

LogClock KEZLog::Clock() { return *ClockSlot().load(); }

LogCallbackId KEZLog::AddLogErrorEvent(std::function<void(const std::string&)> handler) {
    if (!handler) return 0;
    ErrorEvents& e = Events();
    std::lock_guard<std::mutex> guard(e.lock);
    // Shares the counter with the listeners, so an id passed to the wrong remove function matches
    // nothing there.
    const LogCallbackId id = NextId().fetch_add(1);
    e.items.emplace_back(id, std::make_shared<std::function<void(const std::string&)>>(std::move(handler)));
    return id;
}

void KEZLog::RemoveLogErrorEvent(LogCallbackId id) {
    ErrorEvents& e = Events();
    std::lock_guard<std::mutex> guard(e.lock);
    std::erase_if(e.items, [id](const auto& it) { return it.first == id; });
}

void KEZLog::SetErrorForwarder(ErrorForwarder forwarder) {
    EnsureInit();
    InstallEngineHook();
    // An empty forwarder clears the slot, and ForwardError then returns without posting anything.
    if (forwarder) Forwarder().store(std::make_shared<const ErrorForwarder>(std::move(forwarder)));
    else Forwarder().store(nullptr);
}

// Counts per thread and may be nested: forwarding resumes on this thread when the outermost scope
// ends, while other threads are not affected.
KEZLog::ForwardingScope::ForwardingScope() { ++t_forwarding; }
KEZLog::ForwardingScope::~ForwardingScope() { --t_forwarding; }
bool KEZLog::IsForwarding() { return t_forwarding > 0; }

namespace {

// The toolkit's tagged lines go through this logger.
const char kToolkitLogger = 0;
// Runs during static initialisation. The char serves by its address, not its value, and each
// installation has its own. Toolkit errors go through ErrorAt and so also reach the error event
// handlers.
const bool kToolkitLogInstalled = [] {
    ToolkitHooks& hooks = ToolkitHooks::Get();
    hooks.LogError.Install(&kToolkitLogger,
                           [](std::string_view tag, std::string_view text) { KEZLog::Error(tag, text); });
    hooks.LogWarning.Install(&kToolkitLogger,
                             [](std::string_view tag, std::string_view text) { KEZLog::Warning(tag, text); });
    return true;
}();

// The binding layer's own Info lines go through the front end, and so
// through the level filter, as the scripts' lines do.
const char kBindingLogger = 0;
const bool kBindingLogInstalled = [] {
    engine::LuaState::InfoLog().Install(&kBindingLogger, [](std::string_view text) { LogFrontEnd::Info(text); });
    return true;
}();

// The daily log file closes and stays off until the root turns it on again.
const bool kResetRegistered = engine::ResetList::Add("KEZLog", [] {
    // The listener goes first; in the other order a line logged in between would open the file
    // again.
    KEZLog::SetIsLogFile(false);
    KEZLog::CloseLogFile();
});

}  // namespace

}  // namespace kez
