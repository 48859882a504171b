#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace engine {

// Replacing a file so that a crash or a failed write at any moment leaves
// either the old file or the new one, whole: the bytes go to a temporary file
// beside the target, which is synced, renamed over the target, and the
// directory is synced so that the rename itself survives a power cut.
class AtomicFile {
public:
    // The steps, in order; a hook sees each one after it is done.
    enum class Step { TempWritten, TempSynced, Renamed, DirectorySynced };
    // Returning false stops the replace after that step, as a failure there
    // would (used by tests).
    using StepHook = std::function<bool(Step)>;

    struct Result {
        bool ok = true;
        std::string error;  // the reason, with the path it concerns
        explicit operator bool() const { return ok; }
    };

    // Replaces (or creates) `target` with `bytes`. The directory must exist.
    // On a failure before the rename the temporary file is removed and the
    // old file is untouched.
    static Result Replace(const std::string& target, std::span<const std::uint8_t> bytes, const StepHook& hook = {});
    // Moves a file already written in the target's directory over `target`:
    // sync, rename, directory sync. On a failure before the rename `temp`
    // stays for the caller to remove.
    static Result Commit(const std::string& temp, const std::string& target, const StepHook& hook = {});
    // Removes the temporary files that writers killed while replacing
    // `target` left beside it: names Replace gives, of processes that no
    // longer run. Returns how many went.
    static int RemoveStaleTemporaries(const std::string& target);
};

}  // namespace engine
