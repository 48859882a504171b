/*
 * Fills the shared character set from UTF-8 text, one decoded character at a time; malformed bytes
 * go in as U+FFFD, and repeated characters change nothing.
 */
#include "ui/richtextview/RichTextViewUtils.h"

#include "ui/richtext/DeviceChunkCollection.h"
#include "ui/richtext/Utf8.h"

namespace kez {

std::unordered_set<char32_t>& RichTextViewUtils::UnicodeDictionary() { return quillset::SharedUnicodeDictionary(); }

void RichTextViewUtils::initUnicodeDictionary(std::string_view str) {
    auto& set = UnicodeDictionary();
    for (std::size_t i = 0; i < str.size();) {
        const quillset::Utf8Char c = quillset::DecodeUtf8(str, i);
        set.insert(c.code);
        i += c.length;
    }
}

}  // namespace kez
