#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds KEZCo (the named delayed calls) into a script state:
// WaitForTime(seconds, fn, name), WaitForFrame(frames, fn, name),
// WaitForEndOfFrame(fn, name), WaitForFixedUpdate(fn, name), StopWait(name),
// IsWaitCoroutine(name). `fn` is a script function (or a delegate made by the
// binding layer, itself callable as one) or nil; `name` text or nil.
void RegisterKEZCo(engine::LuaState& state);

}  // namespace kez
