#include "core/ext/JsonUtils.h"

namespace kez {

std::optional<nlohmann::json> JsonUtils::Decode(std::string_view text) {
    nlohmann::json node = nlohmann::json::parse(text, nullptr, false);
    if (node.is_discarded()) return std::nullopt;
    return node;
}

std::string JsonUtils::Encode(const nlohmann::json& node) {
    return node.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kez
