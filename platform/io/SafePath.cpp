/*
 * Handles paths in two ways. Normalize, NormalizeJoined, Join and IsInside work on the text alone,
 * through Segments, and never touch the disk. Resolve and ResolveBelow follow symbolic links on
 * the file system, through Walk, and so find where a path really leads. Because a textual check
 * cannot see links, the answer to "is this inside" depends on which kind of path is passed in.
 */
#include "platform/io/SafePath.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace engine {
namespace {

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Splits at "/" and "\", resolving "." and "..". False when ".." climbs out.
bool Segments(std::string_view path, std::vector<std::string_view>& out) {
    // The segments are views into `path`, so its characters must outlive `out`. "a/./b//../c"
    // gives a, c, while "a/../../b" fails at the second "..", when nothing is left to drop.
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view seg = path.substr(i, j - i);
        if (seg == "..") {
            if (out.empty()) return false;
            out.pop_back();
        } else if (!seg.empty() && seg != ".") {
            out.push_back(seg);
        }
        i = j + 1;
    }
    return true;
}

std::string Joined(const std::vector<std::string_view>& segs) {
    std::string s;
    for (size_t k = 0; k < segs.size(); ++k) {
        if (k) s += '/';
        s.append(segs[k]);
    }
    return s;
}

// The walk of Resolve: the components of `start` followed from `resolved`
// ("" for "/").
std::optional<std::string> Walk(std::string_view resolved, std::string_view start) {
    namespace fs = std::filesystem;
    // As many links as the kernel follows in one lookup.
    constexpr int kMaxLinks = 40;
    // Components still to walk, the next one last.
    std::vector<std::string> pending;
    auto push = [&pending](std::string_view p) {
        std::vector<std::string> parts;
        size_t i = 0;
        while (i <= p.size()) {
            size_t j = p.find('/', i);
            if (j == std::string_view::npos) j = p.size();
            if (j > i) parts.emplace_back(p.substr(i, j - i));
            i = j + 1;
        }
        // Parts are added in reverse so that the next one is at the back: "a/b" is stored as b, a.
        // A link's target thus goes ahead of the components that followed the link.
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    push(start);
    std::string done(resolved);  // resolved so far; "" is "/"
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            // `done` has no links left in it, so cutting its last component gives the real parent.
            // At the root it stays empty, as ".." does there.
            done.resize(done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
            continue;
        }
        std::string next = done + "/" + part;
        std::error_code ec;
        // A component that doesn't exist is not a link and is kept as written, so paths of files
        // yet to be created resolve too.
        if (fs::is_symlink(fs::symlink_status(next, ec))) {
            // Links that point at each other would never end; the 41st link gives up.
            if (++links > kMaxLinks) return std::nullopt;
            const fs::path target = fs::read_symlink(next, ec);
            if (ec) return std::nullopt;
            const std::string t = target.string();
            // An absolute target starts again from the root; a relative one continues from the
            // directory holding the link. With `done` "/data" and a link "cur" to "v2", the walk
            // goes on to "/data/v2".
            if (!t.empty() && t[0] == '/') done.clear();
            push(t);
            continue;
        }
        done = std::move(next);
    }
    return done.empty() ? std::string("/") : done;
}

}  // namespace

std::optional<std::string> SafePath::Normalize(std::string_view relative, std::string* error) {
    if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) {
        SetError(error, "absolute path not allowed: " + std::string(relative));
        return std::nullopt;
    }
    if (relative.size() >= 2 && relative[1] == ':' &&
        ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'))) {
        SetError(error, "drive path not allowed: " + std::string(relative));
        return std::nullopt;
    }
    return NormalizeJoined(relative, error);
}

// Unlike Normalize, accepts a leading separator and drops it: "/a/b" becomes "a/b". Input such as
// "" or "a/.." gives an empty string, which is a success and not an error.
std::optional<std::string> SafePath::NormalizeJoined(std::string_view relative, std::string* error) {
    if (relative.find('\0') != std::string_view::npos) {
        SetError(error, "path contains a NUL byte");
        return std::nullopt;
    }
    std::vector<std::string_view> segs;
    if (!Segments(relative, segs)) {
        SetError(error, "path leaves its root directory: " + std::string(relative));
        return std::nullopt;
    }
    return Joined(segs);
}

std::optional<std::string> SafePath::Join(std::string_view root, std::string_view relative, std::string* error,
                                          bool allowRoot) {
    // Without a root, "/" + relative would name a path below the file-system root.
    if (root.empty()) {
        SetError(error, "no root directory to join \"" + std::string(relative) + "\" to");
        return std::nullopt;
    }
    std::optional<std::string> norm = Normalize(relative, error);
    if (!norm) return std::nullopt;
    if (norm->empty() && !allowRoot) {
        SetError(error, "path names no file below its root: \"" + std::string(relative) + "\"");
        return std::nullopt;
    }
    // The root is kept exactly as given; only the relative part is normalized. "assets" with
    // "a/../b" gives "assets/b".
    std::string out(root);
    if (norm->empty()) return out;
    if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += '/';
    out += *norm;
    return out;
}

// Compares whole components, so "/data/apple" is not inside "/data/app", while the root counts as
// inside itself. Links are not followed.
bool SafePath::IsInside(std::string_view root, std::string_view full) {
    const bool rootAbs = !root.empty() && root[0] == '/';
    const bool fullAbs = !full.empty() && full[0] == '/';
    // Segments drops the leading slash, so without this test "/data" and "data" would look the
    // same.
    if (rootAbs != fullAbs) return false;
    std::vector<std::string_view> r, f;
    if (!Segments(root, r) || !Segments(full, f)) return false;
    if (f.size() < r.size()) return false;
    for (size_t k = 0; k < r.size(); ++k)
        if (r[k] != f[k]) return false;
    return true;
}

std::optional<std::string> SafePath::Resolve(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string start(path);
    if (start.empty() || start[0] != '/') {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec) return std::nullopt;
        // The current directory is put in front and walked as well, so links in it are resolved
        // too.
        start = cwd.string() + "/" + start;
    }
    return Walk("", start);
}

// `resolved` must already be free of links, since its components are not walked again. The result
// can still lie outside it, through ".." or a link in `relative`.
std::optional<std::string> SafePath::ResolveBelow(std::string_view resolved, std::string_view relative) {
    if (resolved.find('\0') != std::string_view::npos || relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Walk puts a "/" before each component, so the root is passed as an empty string to avoid a
    // doubled slash.
    return Walk(resolved == "/" ? std::string_view() : resolved, relative);
}

}  // namespace engine
