/*
 * Reads decimal integers with one shared template and cuts UTF-16 text without splitting surrogate
 * pairs. The number methods differ in integer width and in what they give on failure, a default or
 * none. SafeSubstring first moves the start off a second half, then limits the length, then checks
 * the cut at the end.
 */
#include "core/ext/StringExt.h"

#include <charconv>
#include <stdexcept>

namespace kez {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

template <class Int>
std::optional<Int> ParseInteger(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // Without this, "+-5" would be read as -5, because from_chars accepts the minus.
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    Int value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    // For "12x" from_chars reports no error and stops at the x, so the end is checked too.
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::int32_t StringExt::ToInt32(std::optional<std::string_view> text, std::int32_t defaultValue) {
    return ParseInteger<std::int32_t>(text).value_or(defaultValue);
}

std::optional<std::int32_t> StringExt::TryToInt32(std::string_view text) { return ParseInteger<std::int32_t>(text); }

std::int64_t StringExt::ToInt64(std::optional<std::string_view> text, std::int64_t defaultValue) {
    return ParseInteger<std::int64_t>(text).value_or(defaultValue);
}

std::u16string StringExt::SafeSubstring(std::u16string_view text, int start, int length) {
    if (start < 0) throw std::out_of_range("SafeSubstring: the start is negative");
    const int n = static_cast<int>(text.size());
    // A start on the second half of a pair: with the first half before it,
    // take the pair whole (one step back, never more); orphan second halves
    // are dropped going forward, so this ends.
    if (start < n && IsLowSurrogate(text[std::size_t(start)])) {
        if (start > 0 && IsHighSurrogate(text[std::size_t(start - 1)])) {
            // The length grows as the start moves back, so the end stays put: start 1, length 1 on
            // a single pair becomes start 0, length 2.
            --start;
            ++length;
        } else {
            while (start < n && IsLowSurrogate(text[std::size_t(start)])) {
                ++start;
                --length;
            }
        }
    }
    if (start >= n || length < 1) return {};
    // Comparing with n - start avoids an overflow of start + length, and leaves text[end] below
    // within the text.
    if (length >= n - start) return std::u16string(text.substr(std::size_t(start)));
    const std::size_t end = std::size_t(start + length);
    // For a single pair with start 0 and length 1, the length drops to 0 and the result is empty.
    if (IsLowSurrogate(text[end]) && IsHighSurrogate(text[end - 1])) --length;
    return std::u16string(text.substr(std::size_t(start), std::size_t(length)));
}

std::u16string StringExt::SafeSubstring(std::u16string_view text, int start) {
    return SafeSubstring(text, start, static_cast<int>(text.size()) - start);
}

}  // namespace kez
