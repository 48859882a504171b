#include "platform/host/CrashDump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/loop/PlayerLoop.h"

namespace engine {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kDirMax = 4096;

// Read by the signal handler: written only while the handlers are out.
char gDir[kDirMax];
size_t gDirLen = 0;
volatile sig_atomic_t gCount = 0;
alignas(16) char gAltStack[64 * 1024];

std::mutex gLock;
std::atomic<CrashCallBack> gCallback{nullptr};
std::string gDirectory;
// The dump directory's modification time when it was last listed: the
// per-frame poll lists it again only after it changed.
struct timespec gListedMtime {};
bool gListed = false;
bool gInstalled = false;
PlayerLoopSystemId gPollSystem = 0;
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];

// ---- async-signal-safe helpers -------------------------------------------

size_t PutText(char* out, size_t at, size_t cap, const char* text) {
    while (*text != '\0' && at + 1 < cap) out[at++] = *text++;
    out[at] = '\0';
    return at;
}

size_t PutNumber(char* out, size_t at, size_t cap, unsigned long long value, unsigned base = 10) {
    char digits[24];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value != 0 && n < 24);
    while (n > 0 && at + 1 < cap) out[at++] = digits[--n];
    out[at] = '\0';
    return at;
}

void WriteAll(int fd, const char* text, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        default: return "signal";
    }
}

extern "C" void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    char path[kDirMax + 64];
    size_t at = 0;
    at = PutText(path, at, sizeof path, gDir);
    // The time goes into the name so that a later process with the same pid
    // never overwrites a dump that was not handed on yet.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    at = PutText(path, at, sizeof path, "/crash-");
    at = PutNumber(path, at, sizeof path, static_cast<unsigned long long>(now.tv_sec));
    at = PutText(path, at, sizeof path, "-");
    at = PutNumber(path, at, sizeof path, static_cast<unsigned long long>(::getpid()));
    at = PutText(path, at, sizeof path, "-");
    at = PutNumber(path, at, sizeof path, static_cast<unsigned long long>(gCount));
    gCount = gCount + 1;
    at = PutText(path, at, sizeof path, ".dmp");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char text[256];
        size_t n = 0;
        n = PutText(text, n, sizeof text, "KEZ crash dump\nsignal: ");
        n = PutText(text, n, sizeof text, SignalName(sig));
        n = PutText(text, n, sizeof text, " (");
        n = PutNumber(text, n, sizeof text, static_cast<unsigned long long>(sig));
        n = PutText(text, n, sizeof text, ")\npid: ");
        n = PutNumber(text, n, sizeof text, static_cast<unsigned long long>(::getpid()));
        n = PutText(text, n, sizeof text, "\naddress: 0x");
        n = PutNumber(text, n, sizeof text,
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)), 16);
        n = PutText(text, n, sizeof text, "\n");
        WriteAll(fd, text, n);
        ::fsync(fd);
        ::close(fd);
        // The marker comes last: a poll only ever sees finished dumps.
        PutText(path, at, sizeof path, ".pending");
        const int marker = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (marker >= 0) ::close(marker);
    }
    errno = savedErrno;
    // The signal goes on to the handler that was there before ours (in the
    // sanitizer builds the sanitizer's, which reports the fault), so that its
    // report is not lost.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (kSignals[i] != sig) continue;
        const struct sigaction& earlier = gPrevious[i];
        if ((earlier.sa_flags & SA_SIGINFO) != 0) {
            if (earlier.sa_sigaction != nullptr && earlier.sa_sigaction != &OnFatalSignal)
                earlier.sa_sigaction(sig, info, context);
        } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
            earlier.sa_handler(sig);
        }
    }
    // None, or it returned: the signal ends the process as it would have
    // without us.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

void InstallHandlers() {
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = gAltStack;
    ss.ss_size = sizeof gAltStack;
    ::sigaltstack(&ss, nullptr);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = &OnFatalSignal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(kSignals[i], &sa, &gPrevious[i]);
    }
}

void RemoveHandlers() {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
}

}  // namespace

bool InitBreakpad(const char* directory, CrashCallBack callback) {
    if (directory == nullptr) return false;
    std::string dir(directory);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (dir.empty() || dir.size() >= kDirMax - 1 || !std::filesystem::is_directory(dir, ec)) return false;
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (gInstalled) RemoveHandlers();
        std::memcpy(gDir, dir.c_str(), dir.size() + 1);
        gDirLen = dir.size();
        gDirectory = dir;
        gListed = false;
        gCallback.store(callback);
        InstallHandlers();
        gInstalled = true;
        if (gPollSystem != 0) PlayerLoop::RemoveSystem(gPollSystem);
        gPollSystem = PlayerLoop::AddSystem(PlayerLoopPhase::PreUpdate, [] { PollCrashDumps(); });
    }
    // Dumps an earlier process left behind.
    PollCrashDumps();
    return true;
}

void Crash() {
    ::raise(SIGSEGV);
    // Only reached when SIGSEGV is blocked or ignored.
    ::abort();
}

int PollCrashDumps() {
    std::string dir;
    {
        std::lock_guard<std::mutex> guard(gLock);
        dir = gDirectory;
    }
    if (dir.empty()) return 0;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // File times are coarse: a directory changed in the last two seconds is
    // listed every time, so a marker stamped with the same time is not missed.
    const bool settled = now.tv_sec - st.st_mtim.tv_sec >= 2;
    {
        std::lock_guard<std::mutex> guard(gLock);
        const bool unchanged =
            gListed && st.st_mtim.tv_sec == gListedMtime.tv_sec && st.st_mtim.tv_nsec == gListedMtime.tv_nsec;
        if (settled && unchanged) return 0;
        gListedMtime = st.st_mtim;
        gListed = true;
    }
    std::vector<std::string> markers;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view ext = ".pending";
        if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
            markers.push_back(it->path().string());
        }
    }
    std::sort(markers.begin(), markers.end());
    int handed = 0;
    for (const std::string& marker : markers) {
        std::error_code rmEc;
        // A marker that cannot be removed is skipped, so it is not handed on
        // every frame.
        if (!std::filesystem::remove(marker, rmEc) || rmEc) continue;
        const std::string dump = marker.substr(0, marker.size() - std::string_view(".pending").size());
        std::error_code sizeEc;
        const auto size = std::filesystem::file_size(dump, sizeEc);
        const std::int32_t success = (!sizeEc && size > 0) ? 1 : 0;
        if (CrashCallBack cb = gCallback.load()) cb(nullptr, success, dump.c_str());
        ++handed;
    }
    return handed;
}

void ShutdownBreakpad() {
    std::lock_guard<std::mutex> guard(gLock);
    if (gInstalled) RemoveHandlers();
    gInstalled = false;
    if (gPollSystem != 0) PlayerLoop::RemoveSystem(gPollSystem);
    gPollSystem = 0;
    gCallback.store(nullptr);
    gDirectory.clear();
    gDir[0] = '\0';
    gDirLen = 0;
}

std::string CrashDumpDirectory() {
    std::lock_guard<std::mutex> guard(gLock);
    return gDirectory;
}

}  // namespace engine
