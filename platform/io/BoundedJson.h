#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

// JSON that comes from outside (configuration, update lists, bundle fields,
// host answers) is read here. Parsing, copying, printing and every walk over a
// JSON value recurse once per nesting level, so a value nested deeper than any
// real file is refused before it is built.
class BoundedJson {
public:
    static constexpr int kMaxDepth = 512;

    // The parsed value, or a discarded value (is_discarded()) with the reason
    // in *error for text that is not JSON or nests deeper than kMaxDepth.
    static nlohmann::json Parse(std::string_view text, std::string* error = nullptr);
    // The same, keeping the members of every object in the order of the text
    // (for values written back as they came).
    static nlohmann::ordered_json ParseOrdered(std::string_view text, std::string* error = nullptr);
    // The deepest nesting of arrays and objects in the text (strings skipped),
    // counting stops once it passes `limit`.
    static int Depth(std::string_view text, int limit = kMaxDepth);
};

}  // namespace engine
