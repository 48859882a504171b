/*
 * Decodes the UTF-8 text once, converts it line by line through ArabicFixerTool and joins the
 * results with the same line breaks.
 */
#include "ui/bidi/ArabicFixer.h"

#include "ui/bidi/ArabicFixerTool.h"
#include "ui/bidi/Utf8Text.h"

namespace Bidi {

std::string ArabicFixer::Fix(std::string_view str, bool showTashkeel, bool useHinduNumbers, bool considerBBCode) {
    ArabicFixerTool::showTashkeel = showTashkeel;
    ArabicFixerTool::useHinduNumbers = useHinduNumbers;
    ArabicFixerTool::considerBBCode = considerBBCode;
    // The line separator of this platform is "\n" itself.
    thread_local std::u32string text, line, fixed;
    DecodeUtf8(str, text);
    std::string out;
    // Presentation forms take three UTF-8 bytes where the basic Arabic letters take two, hence
    // half as much again.
    out.reserve(str.size() + str.size() / 2);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(U'\n', start), text.size());
        line.assign(text, start, end - start);
        ArabicFixerTool::FixMixLangLine(line, true, fixed);
        AppendUtf8(out, fixed);
        // Text ending in "\n" runs once more with an empty line, so the final break is kept.
        if (end == text.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

}  // namespace Bidi
