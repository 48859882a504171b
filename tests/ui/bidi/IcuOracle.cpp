/*
 * Wraps ICU as an independent reference for the bidi tests: conversion between UTF-8 and UTF-16,
 * Arabic shaping, and reordering of a paragraph. Each function sizes its buffer for the result,
 * calls ICU, turns a failure into an exception and then cuts the buffer to the length ICU reports.
 * Nothing is kept between calls.
 */
#include "tests/ui/bidi/IcuOracle.h"

#include <unicode/ubidi.h>
#include <unicode/ushape.h>
#include <unicode/ustring.h>

#include <memory>
#include <stdexcept>

namespace Bidi::testing {

namespace {
// ICU warnings are not failures for U_FAILURE, so a result that fills its buffer without a
// terminator still passes.
void Check(UErrorCode err, const char* what) {
    if (U_FAILURE(err)) throw std::runtime_error(std::string(what) + ": " + u_errorName(err));
}
UChar* Units(std::u16string& s) { return reinterpret_cast<UChar*>(s.data()); }
const UChar* Units(const std::u16string& s) { return reinterpret_cast<const UChar*>(s.data()); }
}  // namespace

std::u16string ToUtf16(const std::string& utf8) {
    // A UTF-8 byte yields at most one UTF-16 unit, and the extra unit leaves room for the
    // terminator.
    std::u16string out(utf8.size() + 1, u'\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(Units(out), static_cast<int32_t>(out.size()), &len, utf8.data(), static_cast<int32_t>(utf8.size()),
                  &err);
    Check(err, "u_strFromUTF8");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

std::string ToUtf8(const std::u16string& utf16) {
    // A single unit needs at most three bytes, and a surrogate pair needs four for its two units.
    std::string out(utf16.size() * 3 + 1, '\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len, Units(utf16), static_cast<int32_t>(utf16.size()),
                &err);
    Check(err, "u_strToUTF8");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

std::u16string IcuShape(const std::u16string& text) {
    std::u16string out(text.size() * 2 + 4, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    const auto len =
        u_shapeArabic(Units(text), static_cast<int32_t>(text.size()), Units(out), static_cast<int32_t>(out.size()),
                      U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK, &err);
    Check(err, "u_shapeArabic");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

std::u16string IcuReorder(const std::u16string& text, int level) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_open(), ubidi_close);
    // Automatic falls back to left to right when the text has no strong character. ICU keeps a
    // pointer to the text, which must therefore outlive the writing step below.
    ubidi_setPara(bidi.get(), Units(text), static_cast<int32_t>(text.size()),
                  level == 2 ? UBIDI_DEFAULT_LTR : static_cast<UBiDiLevel>(level), nullptr, &err);
    Check(err, "ubidi_setPara");
    std::u16string out(text.size() + 4, u'\0');
    // Mirrors brackets in right-to-left runs and drops the bidi controls, so that isolates added
    // by a test do not show in the result.
    const auto len = ubidi_writeReordered(bidi.get(), Units(out), static_cast<int32_t>(out.size()),
                                          UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &err);
    Check(err, "ubidi_writeReordered");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

}  // namespace Bidi::testing
