#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the file access facade (FileUtils) and the utility API (KEZUtils)
// into a script state. Byte arrays travel as Lua strings (binary-safe):
// the byte reads give a string (nil where the read gives none), and the write
// operations take a string. KEZUtils.CalcMD5 of a string digests the file it
// names when the file system has that name, else the string's own bytes; a
// table of numbers 0..255 is bytes too. GetThreadPoolMinNum/MaxNum return two
// results (worker threads, I/O threads).
void RegisterFileUtils(engine::LuaState& state);
void RegisterKEZUtils(engine::LuaState& state);
// The engine object helpers of KEZUtils (RegisterKEZUtils calls it): engine
// enums travel as their numbers, touches and the smoothing give several
// results, the tween bridges hand out a Tweener. The engine classes they
// take and give are bound by the engine binding.
void RegisterKEZUtilsEngineHelpers(engine::LuaState& state);

}  // namespace kez
