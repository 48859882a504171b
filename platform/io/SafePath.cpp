#include "platform/io/SafePath.h"

#include <vector>

namespace engine {
namespace {

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Splits at "/" and "\", resolving "." and "..". False when ".." climbs out.
bool Segments(std::string_view path, std::vector<std::string_view>& out) {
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

}  // namespace

std::optional<std::string> SafePath::Normalize(std::string_view relative, std::string* error) {
    if (relative.find('\0') != std::string_view::npos) {
        SetError(error, "path contains a NUL byte");
        return std::nullopt;
    }
    if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) {
        SetError(error, "absolute path not allowed: " + std::string(relative));
        return std::nullopt;
    }
    if (relative.size() >= 2 && relative[1] == ':' &&
        ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'))) {
        SetError(error, "drive path not allowed: " + std::string(relative));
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
    std::string out(root);
    if (norm->empty()) return out;
    if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += '/';
    out += *norm;
    return out;
}

bool SafePath::IsInside(std::string_view root, std::string_view full) {
    const bool rootAbs = !root.empty() && root[0] == '/';
    const bool fullAbs = !full.empty() && full[0] == '/';
    if (rootAbs != fullAbs) return false;
    std::vector<std::string_view> r, f;
    if (!Segments(root, r) || !Segments(full, f)) return false;
    if (f.size() < r.size()) return false;
    for (size_t k = 0; k < r.size(); ++k)
        if (r[k] != f[k]) return false;
    return true;
}

}  // namespace engine
