#pragma once

#include <string>

namespace Bidi::testing {

// ICU as the reference the right-to-left tests compare with.
std::u16string ToUtf16(const std::string& utf8);
std::string ToUtf8(const std::u16string& utf16);
// u_shapeArabic: letters shaped, lam-alef merged, logical order.
std::u16string IcuShape(const std::u16string& text);
// ubidi_setPara at level (2: UBIDI_DEFAULT_LTR), then ubidi_writeReordered
// with mirroring and the bidi controls removed.
std::u16string IcuReorder(const std::u16string& text, int level);

}  // namespace Bidi::testing
