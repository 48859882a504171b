#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Relative paths that come from outside (scripts, update lists, bundle names,
// urls) are normalised here and may never leave the root they are joined to.
class SafePath {
public:
    // Lexical normalisation of a relative path: "\" becomes "/", empty and "."
    // segments are dropped, ".." removes the previous segment. Gives none (and
    // the reason in *error) for an absolute path ("/x", "C:x", "//host"), a
    // NUL byte, or a ".." that would climb above the start. The result has no
    // leading or trailing "/"; "" names the root itself.
    static std::optional<std::string> Normalize(std::string_view relative, std::string* error = nullptr);

    // The same for the part of a plain join (root + "/" + relative): a leading
    // "/" or "\" and a drive-like first segment ("C:x") stay names below the
    // root, as such a join makes them. Refuses a NUL byte and a ".." that
    // would climb above the start.
    static std::optional<std::string> NormalizeJoined(std::string_view relative, std::string* error = nullptr);

    // root + "/" + Normalize(relative). A trailing "/" of root is kept once.
    // An empty root (an unset directory) is refused.
    // With allowRoot false a relative path that normalises to "" is refused
    // too (a file operation must name something below the root).
    static std::optional<std::string> Join(std::string_view root, std::string_view relative,
                                           std::string* error = nullptr, bool allowRoot = false);

    // Whether a full path, normalised lexically, is root or lies below it.
    static bool IsInside(std::string_view root, std::string_view full);

    // The absolute path that the file system reaches through `path`: "." and
    // ".." resolved in order and every symbolic link met on the way replaced
    // by its target (a dangling last link included), as opening the path
    // would follow them; components that do not exist are kept as they are.
    // None for a NUL byte, a link that cannot be read or links nested past
    // a bound (a loop). Compare resolved paths with IsInside to check that
    // what a path reaches lies inside a root.
    static std::optional<std::string> Resolve(std::string_view path);
    // Resolve(resolved + "/" + relative) for a `resolved` that Resolve gave,
    // whose components are not looked up again.
    static std::optional<std::string> ResolveBelow(std::string_view resolved, std::string_view relative);
};

}  // namespace engine
