#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kez {

// The JSON facade over the one JSON library.
class JsonUtils {
public:
    // The parsed node; none for text that is not JSON or that nests deeper
    // than the bounded reader allows (the text may come from outside).
    static std::optional<nlohmann::json> Decode(std::string_view text);
    // The same, with the reason for none in `error`.
    static std::optional<nlohmann::json> Decode(std::string_view text, std::string& error);
    static std::string Encode(const nlohmann::json& node);
};

}  // namespace kez
