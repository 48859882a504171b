/*
 * Parses JSON only after a linear scan has shown that its nesting stays within the limit. Both
 * public parsers share one template and differ only in the object type they build.
 */
#include "platform/io/BoundedJson.h"

namespace engine {

// Counts brackets without checking that they match, which is left to the parser. For [{"a":[1]}]
// the result is 3; past the limit it returns limit + 1 at once.
int BoundedJson::Depth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" doesn't end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return deepest;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

namespace {

template <typename Json>
Json parseBounded(std::string_view text, std::string* error) {
    if (BoundedJson::Depth(text) > BoundedJson::kMaxDepth) {
        if (error) *error = "JSON nests deeper than " + std::to_string(BoundedJson::kMaxDepth) + " levels";
        return Json(Json::value_t::discarded);
    }
    // The last argument turns exceptions off, so bad input comes back as a discarded value.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() && error) *error = "not valid JSON";
    return parsed;
}

}  // namespace

nlohmann::json BoundedJson::Parse(std::string_view text, std::string* error) {
    return parseBounded<nlohmann::json>(text, error);
}

nlohmann::ordered_json BoundedJson::ParseOrdered(std::string_view text, std::string* error) {
    return parseBounded<nlohmann::ordered_json>(text, error);
}

}  // namespace engine
