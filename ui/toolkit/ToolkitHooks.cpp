/*
 * Holds the one table of hooks, built on the first Get with its default slots, and makes the
 * defaults that need the engine: tagged log lines and the shader lookup.
 */
#include "ui/toolkit/ToolkitHooks.h"

#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"

namespace kez {

ToolkitHooks& ToolkitHooks::Get() {
    static ToolkitHooks hooks;
    return hooks;
}

std::function<void(std::string_view, std::string_view)> ToolkitHooks::DefaultLog(bool error) {
    // The error flag is captured by value, so the function outlives this call.
    return [error](std::string_view tag, std::string_view text) {
        const std::string line = "[" + std::string(tag) + "]: " + std::string(text);
        if (error) engine::Debug::LogError(line);
        else engine::Debug::LogWarning(line);
    };
}

std::function<std::shared_ptr<engine::Shader>(std::string_view)> ToolkitHooks::DefaultShaderLookup() {
    return [](std::string_view name) { return engine::Shader::Find(name); };
}

}  // namespace kez
