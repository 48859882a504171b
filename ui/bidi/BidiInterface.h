#pragma once

#include <string>
#include <string_view>

namespace Bidi {

// The entry the scripts call: paragraph levels of plain, markup and HTML text,
// and the display conversion of plain and marked-up text. The display
// operations never fail: an error is logged to the engine log and the input
// comes back unchanged.
class BidiInterface {
public:
    static int GetBaseLevel(std::string_view text);
    static int GetBBCodeBaseLevel(std::string_view text);
    static int GetHtmlBaseLevel(std::string_view text);
    // level: 0 left to right, 1 right to left, 2 from the text.
    static std::string GetDisplay(std::string_view text, int level = 2);
    static std::string GetBBCodeDisplay(std::string_view text, int level = 2);
    // The label's line conversion (BidiReference::AppendShapedLineDisplay)
    // with the same guard: on an error, the log line and the line unchanged.
    static void AppendShapedLineDisplay(std::string_view line, int level, bool markup, std::string& out);
};

}  // namespace Bidi
