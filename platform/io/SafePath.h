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

    // root + "/" + Normalize(relative). A trailing "/" of root is kept once.
    // An empty root (an unset directory) is refused.
    // With allowRoot false a relative path that normalises to "" is refused
    // too (a file operation must name something below the root).
    static std::optional<std::string> Join(std::string_view root, std::string_view relative,
                                           std::string* error = nullptr, bool allowRoot = false);

    // Whether a full path, normalised lexically, is root or lies below it.
    static bool IsInside(std::string_view root, std::string_view full);
};

}  // namespace engine
