/*
 * Parses text into an optional node through the bounded reader and writes nodes back as compact
 * text.
 */
#include "core/ext/JsonUtils.h"

#include "platform/io/BoundedJson.h"

namespace kez {

std::optional<nlohmann::json> JsonUtils::Decode(std::string_view text) {
    std::string error;
    return Decode(text, error);
}

std::optional<nlohmann::json> JsonUtils::Decode(std::string_view text, std::string& error) {
    nlohmann::json node = engine::BoundedJson::Parse(text, &error);
    if (node.is_discarded()) return std::nullopt;
    return node;
}

std::string JsonUtils::Encode(const nlohmann::json& node) {
    // Invalid UTF-8 becomes U+FFFD instead of raising an exception.
    return node.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kez
