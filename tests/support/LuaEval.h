#pragma once

#include <string>

namespace engine {
class LuaState;
}

namespace kez::test {

// The text form (tostring) of a script expression evaluated in the state;
// "?" when it has none. A script error fails the running test.
std::string EvalText(engine::LuaState& state, const std::string& expr);

}  // namespace kez::test
