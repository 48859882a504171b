/*
 * Expands a pattern with numbered placeholders into one string. FormatText scans the pattern once
 * from left to right, copies literal text, and passes each well-formed item's specifier to
 * FormatArg::Text, which chooses a layout by the kind of value held and falls back to the plain
 * text. No state is kept between calls, and widths count bytes.
 */
#include "core/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kez {
namespace {

// Without a precision argument, to_chars writes the fewest digits that read back as the same F.
// Keeping float and double apart therefore matters: 0.1f gives "0.1", but widened to double first
// it would show extra digits.
template <typename F>
std::string ShortestFloat(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Parses the digits after a specifier letter ("D2" -> 2); -1 when there are none.
int PrecisionOf(std::string_view format) {
    if (format.size() < 2) return -1;
    int n = 0;
    for (size_t i = 1; i < format.size(); ++i) {
        char c = format[i];
        // -2 marks a malformed specifier such as "D2x" or "D100", and Text answers it with the
        // plain text. Stopping above 99 also keeps n from overflowing.
        if (c < '0' || c > '9') return -2;
        n = n * 10 + (c - '0');
        if (n > 99) return -2;
    }
    return n;
}

std::string ZeroPad(std::string digits, int width, bool negative) {
    // The width counts digits without the sign, so -5 under "D3" becomes "-005". A precision of -1
    // pads nothing.
    if (width > 0 && static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

std::string Grouped(const std::string& fixed) {
    // fixed: optional '-', integer digits, optional '.' and decimals.
    size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
    size_t dot = fixed.find('.');
    // With no decimal point the integer part runs to the end, and substr(end) below gives an empty
    // string.
    size_t end = dot == std::string::npos ? fixed.size() : dot;
    std::string out = fixed.substr(0, start);
    for (size_t i = start; i < end; ++i) {
        out += fixed[i];
        // A comma follows a digit when a multiple of three integer digits remains: in
        // "-1234567.50" that is after 1 (6 left) and after 4 (3 left), giving "-1,234,567.50".
        size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    out += fixed.substr(end);
    return out;
}

std::string FixedText(double v, int decimals) {
    if (std::isnan(v) || std::isinf(v)) return ShortestFloat(v);
    // Callers pass at most 99 decimals and a finite double has at most 309 integer digits, so sign
    // and point included the text needs no more than 410 characters.
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) return ShortestFloat(v);
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::string FormatArg::Text() const {
    // The case numbers follow the order of the alternatives in value_; reordering the variant
    // means changing them here and in the overload below.
    switch (value_.index()) {
        case 0: return std::get<0>(value_);
        case 1: return std::to_string(std::get<1>(value_));
        case 2: return std::to_string(std::get<2>(value_));
        case 3: return ShortestFloat(std::get<3>(value_));
        case 4: return ShortestFloat(std::get<4>(value_));
        case 5: return std::get<5>(value_) ? "True" : "False";
    }
    return {};
}

std::string FormatArg::Text(std::string_view format) const {
    if (format.empty()) return Text();
    const char kind = format[0];
    const int precision = PrecisionOf(format);
    if (precision == -2) return Text();
    const bool isInt = value_.index() == 1 || value_.index() == 2;
    const bool isFloat = value_.index() == 3 || value_.index() == 4;
    if (isInt && (kind == 'D' || kind == 'd')) {
        if (value_.index() == 1) {
            std::int64_t v = std::get<1>(value_);
            // Negating as unsigned also works for the smallest int64, whose magnitude does not fit
            // the signed type.
            std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            return ZeroPad(std::to_string(mag), precision, v < 0);
        }
        return ZeroPad(std::to_string(std::get<2>(value_)), precision, false);
    }
    if (isInt && (kind == 'X' || kind == 'x')) {
        // Negative values show their 64-bit two's-complement pattern, so -1 under "X" gives
        // sixteen F digits and no minus sign.
        std::uint64_t bits =
            value_.index() == 1 ? static_cast<std::uint64_t>(std::get<1>(value_)) : std::get<2>(value_);
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, bits, 16);
        std::string digits(buf, res.ptr);
        if (kind == 'X')
            for (char& c : digits) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        return ZeroPad(std::move(digits), precision, false);
    }
    if (isInt || isFloat) {
        double v = 0;
        if (value_.index() == 1) v = static_cast<double>(std::get<1>(value_));
        else if (value_.index() == 2) v = static_cast<double>(std::get<2>(value_));
        else if (value_.index() == 3) v = std::get<3>(value_);
        else v = std::get<4>(value_);
        // A bare "F" or "N" means two decimals, so 1.5 under "F" gives "1.50".
        const int decimals = precision < 0 ? 2 : precision;
        if (kind == 'F' || kind == 'f') return FixedText(v, decimals);
        if (kind == 'N' || kind == 'n') return Grouped(FixedText(v, decimals));
    }
    return Text();
}

std::string FormatText(std::string_view pattern, const FormatArgs& args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    size_t i = 0;
    const size_t n = pattern.size();
    while (i < n) {
        const char c = pattern[i];
        if (c == '}') {
            out += '}';
            i += (i + 1 < n && pattern[i + 1] == '}') ? 2 : 1;
            continue;
        }
        if (c != '{') {
            // The current character is not a brace, so next lies beyond i and the loop always
            // advances.
            size_t next = pattern.find_first_of("{}", i);
            if (next == std::string_view::npos) next = n;
            out.append(pattern.substr(i, next - i));
            i = next;
            continue;
        }
        if (i + 1 < n && pattern[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        const size_t close = pattern.find('}', i + 1);
        if (close == std::string_view::npos) {
            out.append(pattern.substr(i));
            break;
        }
        const std::string_view item = pattern.substr(i + 1, close - i - 1);
        const std::string_view whole = pattern.substr(i, close - i + 1);
        // Step past the item before parsing it, so that the continue for a malformed item resumes
        // after its closing brace.
        i = close + 1;

        // index
        size_t p = 0;
        size_t index = 0;
        bool hasDigits = false;
        bool ok = true;
        // Digits past the limits are still consumed, but no longer
        // accumulated, so that long digit runs cannot overflow.
        while (p < item.size() && item[p] >= '0' && item[p] <= '9') {
            if (index <= 1000000) index = index * 10 + static_cast<size_t>(item[p] - '0');
            hasDigits = true;
            if (index > 1000000) ok = false;
            ++p;
        }
        while (p < item.size() && item[p] == ' ') ++p;
        // alignment
        long align = 0;
        if (ok && p < item.size() && item[p] == ',') {
            ++p;
            while (p < item.size() && item[p] == ' ') ++p;
            bool neg = false;
            if (p < item.size() && item[p] == '-') {
                neg = true;
                ++p;
            }
            bool alignDigits = false;
            while (p < item.size() && item[p] >= '0' && item[p] <= '9') {
                if (align <= 10000) align = align * 10 + (item[p] - '0');
                alignDigits = true;
                // Too large a width makes the whole item malformed, which bounds the padding one
                // item can add.
                if (align > 10000) ok = false;
                ++p;
            }
            if (!alignDigits) ok = false;
            if (neg) align = -align;
            while (p < item.size() && item[p] == ' ') ++p;
        }
        std::string_view format;
        if (ok && p < item.size() && item[p] == ':') {
            // Everything after the colon belongs to the specifier, spaces included, so "{0: D2}"
            // ends up as plain text.
            format = item.substr(p + 1);
            p = item.size();
        }
        // Leftover characters, a missing number as in "{}", and an index without an argument all
        // end here.
        if (!ok || !hasDigits || p != item.size() || index >= args.size()) {
            out.append(whole);
            continue;
        }
        std::string text = args[index].Text(format);
        // A positive width pads on the left, a negative one on the right: 7 in "{0,5:D2}" becomes
        // "07" after three spaces. Longer text is not cut.
        const size_t width = static_cast<size_t>(align < 0 ? -align : align);
        if (text.size() < width) {
            if (align > 0) out.append(width - text.size(), ' ');
            out += text;
            if (align < 0) out.append(width - text.size(), ' ');
        } else {
            out += text;
        }
    }
    return out;
}

}  // namespace kez
