/*
 * Tests the handling of path names relative to a root directory. Normalize, Join, NormalizeJoined
 * and IsInside are tried on names that need not exist, while Resolve and ResolveBelow follow real
 * links on disk. A refusal is an empty optional, with a reason in the error string where the tests
 * pass one.
 */
#include "platform/io/SafePath.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace engine {
namespace {

TEST(SafePath, NormalizesRelativePaths) {
    // Backslashes count as separators, and "a/.." gives the empty path, meaning the root itself.
    // Only a component that is exactly ".." goes up, so "..x" stays a name.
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
    // In "a/../../x" the first ".." cancels a and the second steps out of the root. A drive letter
    // is refused even without a separator, as in "c:x".
    const char* refused[] = {"..",  "../x",  "a/../../x", "a\\..\\..\\x", "/etc/passwd",
                             "\\x", "C:\\x", "c:x",       "//host/share"};
    for (const char* p : refused) {
        std::string error;
        EXPECT_FALSE(SafePath::Normalize(p, &error).has_value()) << p;
        EXPECT_FALSE(error.empty()) << p;
        EXPECT_FALSE(SafePath::Join("/data/root", p).has_value()) << p;
    }
    // The length of 3 keeps the zero byte in the string; built from the literal alone, it would
    // end after "a".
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
    // The match has to end at a separator: "/data/root" is a text prefix of "/data/rootx" but not
    // its parent.
    EXPECT_FALSE(SafePath::IsInside("/data/root", "/data/rootx/a"));
    EXPECT_FALSE(SafePath::IsInside("/data/root", "/data/root/../x"));
    EXPECT_FALSE(SafePath::IsInside("/data/root", "data/root/a"));
}

TEST(SafePath, NormalizeJoinedKeepsWhatAPlainJoinKeepsInside) {
    // Leading separators are dropped here and not refused, since root + "/" + "/etc/passwd" still
    // names a path below the root.
    const std::pair<const char*, const char*> cases[] = {
        {"/etc/passwd", "etc/passwd"}, {"\\x", "x"}, {"C:x", "C:x"}, {"//host/share", "host/share"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SafePath::NormalizeJoined(in).value(), out) << in;
    EXPECT_FALSE(SafePath::NormalizeJoined("/../x").has_value());
    EXPECT_FALSE(SafePath::NormalizeJoined(std::string("a\0b", 3)).has_value());
}

// Real links in a temporary directory.
TEST(SafePath, ResolveFollowsLinksAsTheFileSystemDoes) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/kez_safepath_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The temporary directory may itself be reached through a link, and results are compared as
    // text, so the root is made canonical first.
    const std::string root = fs::canonical(tmpl).string();
    fs::create_directories(root + "/a/b");
    fs::create_directory_symlink("a/b", root + "/rel");        // relative target
    fs::create_directory_symlink(root + "/a", root + "/abs");  // absolute target
    fs::create_symlink("rel", root + "/chain");
    fs::create_symlink(root + "/nowhere/file", root + "/dangling");
    fs::create_symlink("loop2", root + "/loop1");
    fs::create_symlink("loop1", root + "/loop2");

    EXPECT_EQ(SafePath::Resolve(root + "/rel/x").value(), root + "/a/b/x");
    // chain leads to rel and on to a/b, whose parent is a, hence a/c. Cancelling "chain/.." as
    // text would give c directly below the root.
    EXPECT_EQ(SafePath::Resolve(root + "/chain/../c").value(), root + "/a/c");  // ".." after the link
    EXPECT_EQ(SafePath::Resolve(root + "/abs/./b").value(), root + "/a/b");
    EXPECT_EQ(SafePath::Resolve(root + "/dangling").value(), root + "/nowhere/file");
    EXPECT_EQ(SafePath::Resolve(root + "/missing/../a").value(), root + "/a");
    EXPECT_EQ(SafePath::Resolve("/").value(), "/");
    EXPECT_FALSE(SafePath::Resolve(root + "/loop1/x").has_value());
    // Below a resolved directory: the same walk, links and ".." included.
    for (const char* rel : {"rel/x", "chain/../c", "abs/./b", "dangling", "missing/../a", "", "a/../.."})
        EXPECT_EQ(SafePath::ResolveBelow(root, rel), SafePath::Resolve(root + "/" + rel)) << rel;
    // substr(1) drops the leading slash, so the name is relative to "/".
    EXPECT_EQ(SafePath::ResolveBelow("/", root.substr(1) + "/rel").value(), root + "/a/b");
    EXPECT_FALSE(SafePath::ResolveBelow(root, "loop1/x").has_value());
    EXPECT_FALSE(SafePath::ResolveBelow(root, std::string("a\0b", 3)).has_value());
    fs::remove_all(root);
}

}  // namespace
}  // namespace engine
