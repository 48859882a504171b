/*
 * Tests JSON parsing that refuses text nested past a fixed depth, both in a plain form and in one
 * that keeps the order of members. A refusal is a discarded value plus a reason, whose exact text
 * tells too deep from malformed.
 */
#include "platform/io/BoundedJson.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

std::string Nested(int depth, std::string_view inner = "1") {
    std::string text(size_t(depth), '[');
    text += inner;
    text.append(size_t(depth), ']');
    return text;
}

TEST(BoundedJson, CountsNestingOutsideStrings) {
    // In the third case object, array, object and array are open at once, which gives 4. In the
    // fourth the escaped quote does not end its string, so the brackets after it stay text and the
    // depth is 2.
    const std::pair<const char*, int> cases[] = {
        {"1", 0},
        {"[]", 1},
        {R"({"a": [1, {"b": []}]})", 4},
        {R"(["[[[", "\"[[", {"}}}": "]"}])", 2},
        {R"([[], [[]], []])", 3},
    };
    for (const auto& [text, depth] : cases) EXPECT_EQ(BoundedJson::Depth(text), depth) << text;
}

TEST(BoundedJson, RefusesNestingPastTheBoundAndKeepsEverythingUpToIt) {
    std::string error;
    auto deepest = BoundedJson::Parse(Nested(BoundedJson::kMaxDepth), &error);
    ASSERT_FALSE(deepest.is_discarded()) << error;
    // Every bracket survives the round trip: 512 opening, the digit and 512 closing make 1025
    // characters.
    EXPECT_EQ(deepest.dump().size(), size_t(2 * BoundedJson::kMaxDepth + 1));

    for (int depth : {BoundedJson::kMaxDepth + 1, 100000}) {
        error.clear();
        const std::string text = R"({"name": )" + Nested(depth) + "}";
        EXPECT_TRUE(BoundedJson::Parse(text, &error).is_discarded()) << depth;
        EXPECT_EQ(error, "JSON nests deeper than 512 levels");
    }
}

TEST(BoundedJson, MalformedTextIsDiscardedWithAReason) {
    for (const char* text : {"", "{", R"({"a": })", "[1, 2", "nul"}) {
        std::string error;
        EXPECT_TRUE(BoundedJson::Parse(text, &error).is_discarded()) << text;
        EXPECT_EQ(error, "not valid JSON") << text;
    }
}

TEST(BoundedJson, OrderedParseKeepsTheMembersOrderAndTheSameBound) {
    // Members sorted by name would come out as a, m, z.
    const auto kept = BoundedJson::ParseOrdered(R"({"z": 1, "a": {"y": true, "b": null}, "m": [2]})");
    EXPECT_EQ(kept.dump(), R"({"z":1,"a":{"y":true,"b":null},"m":[2]})");
    std::string error;
    EXPECT_TRUE(BoundedJson::ParseOrdered(Nested(BoundedJson::kMaxDepth + 1), &error).is_discarded());
    EXPECT_EQ(error, "JSON nests deeper than 512 levels");
    EXPECT_TRUE(BoundedJson::ParseOrdered("{\"a\":", &error).is_discarded());
    EXPECT_EQ(error, "not valid JSON");
}

}  // namespace
}  // namespace engine
