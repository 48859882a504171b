/*
 * Turns a Lua expression into text by assigning its tostring to the global __probe, then copying
 * that string off the stack and popping it.
 */
#include "tests/support/LuaEval.h"

#include <gtest/gtest.h>

#include "platform/lua/Lua.h"

namespace kez::test {

std::string EvalText(engine::LuaState& state, const std::string& expr) {
    const std::string code = "__probe = tostring(" + expr + ")";
    EXPECT_TRUE(state.DoString(code)) << code;
    state.PushGlobal("__probe");
    const char* text = lua_tostring(state.L(), -1);
    std::string out = text ? text : "?";
    lua_pop(state.L(), 1);
    return out;
}

}  // namespace kez::test
