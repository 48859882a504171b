#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The one list of process-wide state (statics, instances that managers
// record) that must start fresh: PlayerLoop::Reset runs every entry, after
// the engine's objects are destroyed, in registration order. State registers
// once, at static initialisation of the file that owns it:
//
//     const bool kResetRegistered = engine::ResetList::Add("KEZCo", &KEZCo::Reset);
//
// so that a test never resets another part's statics by hand.
class ResetList {
public:
    // Always true (for the static initialiser above). A name added again
    // replaces its earlier entry.
    static bool Add(std::string_view name, std::function<void()> reset);
    static void RunAll();
    static std::vector<std::string> Names();
};

}  // namespace engine
