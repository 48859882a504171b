#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kez {

// The JSON facade over the one JSON library.
class JsonUtils {
public:
    // The parsed node; none for text that is not JSON.
    static std::optional<nlohmann::json> Decode(std::string_view text);
    static std::string Encode(const nlohmann::json& node);
};

}  // namespace kez
