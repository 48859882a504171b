/*
 * Checks FormatText through a table of patterns, arguments and expected texts, then through the
 * form that takes its arguments directly. Malformed items come back unchanged instead of throwing.
 */
#include "core/Format.h"

#include <gtest/gtest.h>

#include <string>

namespace kez {
namespace {

struct Case {
    const char* pattern;
    FormatArgs args;
    const char* expected;
};

TEST(FormatText, FormatsAndNeverThrows) {
    // In D3 the minus sign is not counted as a digit, so -7 becomes "-007". A positive width pads
    // on the left and a negative one on the right: "ab" in width 4 gives "  ab" and "ab  ". An
    // unknown specifier such as Q9 is ignored.
    const Case cases[] = {
        {"x {0}", {1}, "x 1"},
        {"{1}-{0}-{1}", {"a", "b"}, "b-a-b"},
        {"{{0}} {0}", {7}, "{0} 7"},
        {"}}{{", {}, "}{"},
        // malformed items and missing arguments stay as they stand
        {"open {0", {1}, "open {0"},
        {"{5} of {0}", {"x"}, "{5} of x"},
        {"{0}", {}, "{0}"},
        {"{a} {} {-1} { 0}", {1}, "{a} {} {-1} { 0}"},
        {"lone } brace", {}, "lone } brace"},
        {"{99999999999999999999}", {1}, "{99999999999999999999}"},
        {"{0,}", {1}, "{0,}"},
        {"{0,99999999999999999999999}|{0,-99999999999999999999}",
         {1},
         "{0,99999999999999999999999}|{0,-99999999999999999999}"},
        // specifiers and alignment
        {"{0:D2}:{1:D3}", {5, -7}, "05:-007"},
        {"{0:X2}{1:x}", {255, 171u}, "FFab"},
        {"{0:F2} {1:N0}", {2.5, 1234567}, "2.50 1,234,567"},
        {"[{0,4}][{0,-4}]", {"ab"}, "[  ab][ab  ]"},
        {"{0:Q9}", {3}, "3"},
        {"{0} {1} {2}", {true, 0.1, 1.5f}, "True 0.1 1.5"},
        {"{0}", {std::string("\xe4\xb8\xad")}, "\xe4\xb8\xad"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatText(c.pattern, c.args), c.expected) << c.pattern;
    }
}

TEST(FormatText, VariadicForm) {
    EXPECT_EQ(FormatText("{0}/{1}/{2}", "a", std::string("b"), 3LL), "a/b/3");
    // An unsigned char is formatted as a number, not as a character.
    EXPECT_EQ(FormatText("{0}", static_cast<unsigned char>(200)), "200");
}

}  // namespace
}  // namespace kez
