#pragma once

#include <string_view>

namespace kez {

// The source of a script of scripting/lua/ compiled into the library (the
// name without ".lua"), or null.
const char* EngineScript(std::string_view name);

}  // namespace kez
