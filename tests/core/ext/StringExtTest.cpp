#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "core/ext/StringExt.h"

namespace kez {
namespace {

TEST(StringExtTest, ToInt32) {
    struct Case {
        std::optional<std::string_view> text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"12", 12},
        {" \t-42\n", -42},
        {"+7", 7},
        {"12x", 7},
        {std::nullopt, 7},
        {"", 7},
        {"  ", 7},
        {"-", 7},
        {"+-3", 7},
        {"1 2", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 7},
        {"0x10", 7},
        {"1.5", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(StringExt::ToInt32(c.text, 7), c.expected) << c.text.value_or("<none>");
    // The try form tells a failure from a parsed value equal to the default.
    EXPECT_EQ(StringExt::TryToInt32(" +7 "), 7);
    EXPECT_EQ(StringExt::TryToInt32("-2147483648"), -2147483647 - 1);
    for (const char* bad : {"", "7x", "2147483648", "+-7"}) EXPECT_EQ(StringExt::TryToInt32(bad), std::nullopt) << bad;
    EXPECT_EQ(StringExt::ToInt64("9223372036854775807", 1), 9223372036854775807LL);
    EXPECT_EQ(StringExt::ToInt64("9223372036854775808", 1), 1);
}

TEST(StringExtTest, SafeSubstringNeverCutsAPair) {
    const std::u16string emoji = u"\U0001F600";  // one pair
    const std::u16string text = emoji + u"ab" + emoji + u"c";
    struct Case {
        std::u16string_view text;
        int start;
        int length;
        std::u16string expected;
    };
    const std::u16string orphans = u"\xDC00\xDC01xy";
    const Case cases[] = {
        {text, 1, 6, text},            // the pair's first half comes along
        {text, 0, 1, u""},             // would end inside the first pair
        {text, 0, 3, emoji + u"a"},    //
        {text, 2, 3, u"ab"},           // ends before the second pair
        {text, 2, 4, u"ab" + emoji},   //
        {text, 5, 1, emoji},           // start on a second half: the length grows
        {text, 4, 100, emoji + u"c"},  // past the end
        {text, 7, 1, u""},             // start at the end
        {text, 2, 0, u""},             //
        {text, 2, -3, u""},            // a negative length gives nothing
        {orphans, 0, 3, u"x"},         // orphan second halves are dropped, forward only
        {orphans, 1, 1, u""},          // never a negative length
        {orphans, 1, 5, u"xy"},        //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringExt::SafeSubstring(c.text, c.start, c.length), c.expected)
            << "start " << c.start << " length " << c.length;
    }
    EXPECT_EQ(StringExt::SafeSubstring(text, 1), text);
    EXPECT_EQ(StringExt::SafeSubstring(text, 9), u"");
    EXPECT_THROW(StringExt::SafeSubstring(text, -1, 2), std::out_of_range);
}

}  // namespace
}  // namespace kez
