#pragma once

#include <string_view>
#include <unordered_set>

namespace kez {

// The characters that line breaking keeps together, shared by every compile.
class RichTextViewUtils {
public:
    static std::unordered_set<char32_t>& UnicodeDictionary();
    // Adds every character of the UTF-8 text to the set.
    static void initUnicodeDictionary(std::string_view str);
};

}  // namespace kez
