#include "platform/io/SafePath.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(SafePath, NormalizesRelativePaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"a\\b\\c.bytes", "a/b/c.bytes"},
        {"./a//b/./c", "a/b/c"},
        {"a/b/../c", "a/c"},
        {"a/b/", "a/b"},
        {"", ""},
        {"a/..", ""},
        {"src/..x/y", "src/..x/y"},
    };
    for (const auto& [in, out] : cases) {
        auto n = SafePath::Normalize(in);
        ASSERT_TRUE(n.has_value()) << in;
        EXPECT_EQ(*n, out) << in;
    }
}

TEST(SafePath, RefusesPathsThatLeaveTheRoot) {
    const char* refused[] = {"..",  "../x",  "a/../../x", "a\\..\\..\\x", "/etc/passwd",
                             "\\x", "C:\\x", "c:x",       "//host/share"};
    for (const char* p : refused) {
        std::string error;
        EXPECT_FALSE(SafePath::Normalize(p, &error).has_value()) << p;
        EXPECT_FALSE(error.empty()) << p;
        EXPECT_FALSE(SafePath::Join("/data/root", p).has_value()) << p;
    }
    EXPECT_FALSE(SafePath::Normalize(std::string("a\0b", 3)).has_value());
}

TEST(SafePath, JoinsBelowTheRoot) {
    EXPECT_EQ(SafePath::Join("/data/Bundles/Android/", "x/../y.bytes").value(), "/data/Bundles/Android/y.bytes");
    EXPECT_EQ(SafePath::Join("/data", "y").value(), "/data/y");
    // a file operation must name something below the root
    EXPECT_FALSE(SafePath::Join("/data", "a/..").has_value());
    EXPECT_EQ(SafePath::Join("/data", "a/..", nullptr, true).value(), "/data");
    // an unset root must not turn the path into one below "/"
    std::string error;
    EXPECT_FALSE(SafePath::Join("", "etc/passwd", &error).has_value());
    EXPECT_FALSE(error.empty());
}

TEST(SafePath, IsInside) {
    EXPECT_TRUE(SafePath::IsInside("/data/root", "/data/root/a/b"));
    EXPECT_TRUE(SafePath::IsInside("/data/root/", "/data/root"));
    EXPECT_FALSE(SafePath::IsInside("/data/root", "/data/rootx/a"));
    EXPECT_FALSE(SafePath::IsInside("/data/root", "/data/root/../x"));
    EXPECT_FALSE(SafePath::IsInside("/data/root", "data/root/a"));
}

}  // namespace
}  // namespace engine
