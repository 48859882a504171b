#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kez {

// Host calls of the core (device language, shared-storage files, quitting).
// They go to the engine's host bridge unless a handler is installed; the
// services layer's KEZSDK installs its own when it is created. Host failures
// reach the caller unchanged.
class SdkCall {
public:
    using Handler = std::function<nlohmann::json(const std::string& method, const std::vector<nlohmann::json>& args)>;

    static nlohmann::json Call(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static void CallVoid(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static std::string CallString(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static bool CallBool(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static int CallInt(std::string_view method, const std::vector<nlohmann::json>& args = {});

    // nullptr (an empty function) goes back to the engine's host bridge.
    static void SetHandler(Handler handler);
};

}  // namespace kez
