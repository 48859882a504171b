/*
 * Swaps a file's content by way of a temporary file and a rename. Replace creates, fills, syncs
 * and closes the temporary file, then shares MoveOver with Commit, which starts from a file the
 * caller has written. Each step yields a Result, and the first failure ends the sequence and is
 * what the caller receives. The process id that Replace puts into its temporary names is what
 * RemoveStaleTemporaries later reads back to tell abandoned files from those still in use.
 */
#include "platform/io/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
namespace {

using Result = AtomicFile::Result;

Result Fail(const std::string& what, const std::string& path, int err) {
    return {false, what + " " + path + ": " + std::strerror(err)};
}

// The names are indexed by the Step value, so their order must follow the enum's.
Result Stopped(AtomicFile::Step step, const std::string& path) {
    static const char* const kNames[] = {"writing", "syncing", "renaming", "syncing the directory of"};
    return {false, std::string("stopped after ") + kNames[static_cast<int>(step)] + " " + path};
}

bool Continue(const AtomicFile::StepHook& hook, AtomicFile::Step step) { return !hook || hook(step); }

// Temporary names: target + kTempMark + "<pid>-<n>".
constexpr const char kTempMark[] = ".tmp-";
constexpr size_t kTempMarkSize = sizeof(kTempMark) - 1;

// The writer's process of a temporary name of `base`; none for other names.
std::optional<pid_t> TempWriter(std::string_view name, std::string_view base) {
    // The strict length test also rejects a name that ends right after the mark. For base
    // "save.json", the name "save.json.tmp-4321-7" leaves "4321-7" and gives writer 4321.
    if (name.size() <= base.size() + kTempMarkSize || name.substr(0, base.size()) != base ||
        name.substr(base.size(), kTempMarkSize) != kTempMark)
        return std::nullopt;
    const std::string_view rest = name.substr(base.size() + kTempMarkSize);
    const size_t dash = rest.find('-');
    auto digits = [](std::string_view v) {
        // At most nine digits are accepted, so the number fits a 32-bit pid and std::stol cannot
        // throw.
        return !v.empty() && v.size() < 10 &&
               std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For a file directly below the root, cutting at the slash would leave an empty string, which
    // opens nothing.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result SyncDescriptor(int fd, const std::string& path) {
    while (::fsync(fd) != 0) {
        // A signal can interrupt the sync before it finishes, so that case is retried and any
        // other error is final.
        if (errno != EINTR) return Fail("cannot sync", path, errno);
    }
    return {};
}

Result SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open", path, errno);
    Result r = SyncDescriptor(fd, path);
    ::close(fd);
    return r;
}

Result WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno and would make this loop spin, so it is reported as
        // EIO.
        if (n <= 0) return Fail("cannot write", path, n < 0 ? errno : EIO);
        // write may accept fewer bytes than asked; the next round goes on from the first byte not
        // yet taken.
        done += static_cast<size_t>(n);
    }
    return {};
}

// Rename and directory sync, the part both forms share.
Result MoveOver(const std::string& temp, const std::string& target, const AtomicFile::StepHook& hook) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return Fail("cannot rename " + temp + " over", target, errno);
    // From here on the target already holds the new content, so a failure returned below this
    // point doesn't mean the old file is still there.
    if (!Continue(hook, AtomicFile::Step::Renamed)) return Stopped(AtomicFile::Step::Renamed, target);
    const std::string dir = DirectoryOf(target);
    if (Result r = SyncPath(dir, O_RDONLY | O_DIRECTORY); !r) return r;
    if (!Continue(hook, AtomicFile::Step::DirectorySynced)) return Stopped(AtomicFile::Step::DirectorySynced, target);
    return {};
}

}  // namespace

Result AtomicFile::Replace(const std::string& target, std::span<const std::uint8_t> bytes, const StepHook& hook) {
    // A name of its own per write, so that two writers never share one; a
    // plain create, so the file gets the mode (and umask) any new file gets.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1, err = 0;
    // O_EXCL refuses a name that already exists, such as one left by an earlier process with the
    // same pid. The counter then supplies the next number; any other error would repeat, so it
    // ends the loop at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = target + kTempMark + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // errno is saved right away because later library calls may overwrite it.
        err = errno;
        if (fd < 0 && err != EEXIST) break;
    }
    if (fd < 0) return Fail("cannot create a temporary file for", target, err);
    Result r = WriteAll(fd, bytes, temp);
    if (r && !Continue(hook, Step::TempWritten)) r = Stopped(Step::TempWritten, target);
    // The content must reach the disk before the rename does; otherwise a power cut could leave
    // the new name on an incomplete file.
    if (r) r = SyncDescriptor(fd, temp);
    if (r && !Continue(hook, Step::TempSynced)) r = Stopped(Step::TempSynced, target);
    // The descriptor is closed whatever happened before, but a close error is reported only when
    // no earlier step failed, so the first cause is kept.
    if (::close(fd) != 0 && r) r = Fail("cannot close", temp, errno);
    if (r) r = MoveOver(temp, target, hook);
    // Until the rename the temporary file is ours to remove; after it, it is gone.
    if (!r && ::access(temp.c_str(), F_OK) == 0) ::unlink(temp.c_str());
    return r;
}

int AtomicFile::RemoveStaleTemporaries(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* dir = ::opendir(DirectoryOf(target).c_str());
    if (!dir) return 0;
    // Directory entries are bare names, so unlink needs the target's directory in front; a target
    // without a slash needs none.
    const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> writer = TempWriter(entry->d_name, base);
        // A writer that still runs (ours, or one we may not signal) keeps its file.
        if (!writer || *writer == ::getpid() || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        // Only files whose writer no longer exists get here: signal 0 sends nothing and merely
        // tests for the process, and ESRCH means there is none. Files that cannot be removed are
        // left out of the count.
        if (::unlink((prefix + entry->d_name).c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

Result AtomicFile::Commit(const std::string& temp, const std::string& target, const StepHook& hook) {
    // fsync flushes the file's data whichever descriptor wrote it, so opening it read-only is
    // enough. The hook never sees TempWritten here, since the caller did the writing.
    if (Result r = SyncPath(temp, O_RDONLY); !r) return r;
    if (!Continue(hook, Step::TempSynced)) return Stopped(Step::TempSynced, target);
    return MoveOver(temp, target, hook);
}

}  // namespace engine
