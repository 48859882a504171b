#pragma once

#include <cctype>
#include <charconv>
#include <string_view>
#include <system_error>

namespace kez {

// A 32-bit signed decimal as the system's texts carry them: white space
// around it and one leading sign ("+" or "-") allowed, nothing else. False,
// with `out` unchanged, for anything else and for values that do not fit.
inline bool ParseInt32(std::string_view s, int& out) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    // from_chars takes a "-" of its own, never a "+"; one sign only.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return false;
    }
    int value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    out = value;
    return true;
}

}  // namespace kez
