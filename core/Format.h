#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kez {

// One argument of a "{0}"-style text: text, integer, floating point or bool.
class FormatArg {
public:
    FormatArg() : value_(std::string()) {}
    FormatArg(const std::string& s) : value_(s) {}
    FormatArg(std::string&& s) : value_(std::move(s)) {}
    FormatArg(std::string_view s) : value_(std::string(s)) {}
    FormatArg(const char* s) : value_(std::string(s ? s : "")) {}
    FormatArg(char c) : value_(std::string(1, c)) {}
    FormatArg(bool b) : value_(b) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> &&
                                               !std::is_same_v<T, char>,
                                           int> = 0>
    FormatArg(T v) : value_(static_cast<std::int64_t>(v)) {}
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : value_(static_cast<std::uint64_t>(v)) {}
    FormatArg(float v) : value_(v) {}
    FormatArg(double v) : value_(v) {}

    // The plain text of the value, as written for an argument without a
    // format specifier.
    std::string Text() const;
    // The value under a specifier such as "D2", "X2", "F3" or "N0"; an
    // unknown specifier gives the plain text.
    std::string Text(std::string_view format) const;

private:
    std::variant<std::string, std::int64_t, std::uint64_t, float, double, bool> value_;
};

using FormatArgs = std::vector<FormatArg>;

// Composite formatting: "{index[,alignment][:format]}", with "{{" and "}}" for
// literal braces. Never throws: a malformed item or an index without an
// argument is copied to the output as it stands.
std::string FormatText(std::string_view pattern, const FormatArgs& args);

template <typename... A>
requires(sizeof...(A) > 0 && (!std::is_same_v<std::remove_cvref_t<A>, FormatArgs> && ...)) std::string
    FormatText(std::string_view pattern, A&&... args) {
    return FormatText(pattern, FormatArgs{FormatArg(std::forward<A>(args))...});
}

}  // namespace kez
