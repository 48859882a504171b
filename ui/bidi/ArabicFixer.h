#pragma once

#include <string>
#include <string_view>

namespace Bidi {

// The text input's display conversion of what the user types (see
// ArabicFixerTool): each line converted on its own, the lines kept in order.
class ArabicFixer {
public:
    // Stores the options in ArabicFixerTool and converts the text.
    static std::string Fix(std::string_view str, bool showTashkeel, bool useHinduNumbers, bool considerBBCode);
};

}  // namespace Bidi
