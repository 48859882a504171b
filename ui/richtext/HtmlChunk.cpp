#include "ui/richtext/HtmlChunk.h"

#include <array>

#include "ui/richtext/QsEngine.h"

namespace kez::quillset {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// In the order of HtmlChunkTag::Name.
constexpr std::array<std::string_view, 13> kSupportedTags = {"spin", "strike", "font", "img", "br", "effect", "a",
                                                             "b",    "i",      "u",    "p",   "s",  "code"};
constexpr StopSet kNameStops("/><");
constexpr StopSet kAttrNameStops("=/><");
constexpr StopSet kWordStops("<");
constexpr std::array<std::string_view, 4> kSingleTags = {"br", "hr", "img", "meta"};

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (auto n : names) {
        if (n == name) return true;
    }
    return false;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

}  // namespace

const std::string* HtmlChunkTag::GetAttr(std::string_view name) const {
    for (const auto& [key, value] : attrs_) {
        if (SameName(key, name)) return &value;
    }
    return nullptr;
}

void HtmlChunkTag::SetAttr(std::string_view name, std::string_view value) {
    for (auto& [key, old] : attrs_) {
        if (SameName(key, name)) {
            old.assign(value);
            return;
        }
    }
    attrs_.emplace_back(std::string(name), std::string(value));
}

void HtmlChunkTag::OnRelease() {
    Tag.clear();
    IsClosing = IsSingle = malformed_ = false;
    name_ = Name::Unsupported;
    attrs_.clear();
}

bool HtmlChunkTag::ReadTag(Reader& reader) {
    OnRelease();
    const bool oldSkip = reader.AutoSkipWhitespace;
    reader.AutoSkipWhitespace = true;
    const std::size_t start = reader.Position();
    const auto fail = [&](bool malformed) {
        malformed_ = malformed;
        if (malformed) reader.SetPosition(start + 1);
        reader.AutoSkipWhitespace = oldSkip;
        return false;
    };
    if (reader.Current() != '<') return fail(true);
    reader.Advance();
    if (reader.Current() == '/') {
        IsClosing = true;
        reader.Advance();
    }
    Tag.assign(reader.ReadUntil(kNameStops));
    std::string quoted;
    while (reader.AtLetter()) {
        const std::string name(reader.ReadUntil(kAttrNameStops));
        std::string_view value;
        // An attribute without "=" has an empty value; the read never runs
        // past the tag's ">".
        if (reader.Current() == '=') {
            reader.Advance();
            const char c = reader.Current();
            if (c == '"' || c == '\'') {
                if (!reader.ReadQuoted(quoted)) return fail(true);
                value = quoted;
            } else {
                value = reader.ReadUntil(kNameStops);
            }
        }
        SetAttr(name, value);
    }
    if (reader.Current() == '/') IsSingle = true;
    if (OneOf(kSingleTags, Tag)) IsSingle = true;
    // Skip to ">"; a "<" first means the tag never closed.
    for (char c = reader.Current(); c != '>'; c = reader.Current()) {
        if (c == '\0' || c == '<') return fail(true);
        reader.Advance();
    }
    reader.Advance();
    reader.AutoSkipWhitespace = oldSkip;
    name_ = Name::Unsupported;
    for (std::size_t i = 0; i < kSupportedTags.size(); ++i) {
        const std::string_view n = kSupportedTags[i];
        if (n.size() == Tag.size() && !Tag.empty() && n[0] == Tag[0] && n == Tag) name_ = static_cast<Name>(i);
    }
    if (name_ == Name::Unsupported) {
        QsEngine::Log(QsLogLevel::Warning, "Ignoring unsupported tag: {0}", {Tag});
        return false;
    }
    return true;
}

bool HtmlChunkWord::ReadWord(Reader& reader) {
    const bool oldSkip = reader.AutoSkipWhitespace;
    reader.AutoSkipWhitespace = false;
    Text.assign(reader.ReadUntil(kWordStops));
    reader.AutoSkipWhitespace = oldSkip;
    if (Text.empty()) return false;
    if (Text.find('&') != std::string::npos) {
        ReplaceAll(Text, "&nbsp;", " ");
        ReplaceAll(Text, "&gt;", ">");
        ReplaceAll(Text, "&lt;", "<");
    }
    return true;
}

void HtmlChunkCollection::Clear(bool releaseItems) {
    if (releaseItems) {
        for (HtmlChunk* chunk : items_) chunk->Dispose();
    }
    items_.clear();
}

void HtmlChunkCollection::Read(Reader& reader) {
    std::size_t malformed = 0;
    std::size_t firstMalformed = 0;
    while (true) {
        reader.SkipWhitespace();
        if (reader.AtEnd()) break;
        if (reader.Text()[reader.Position()] == '<') {
            HtmlChunkTag* tag = OP<HtmlChunkTag>::Shared().Acquire();
            const std::size_t at = reader.Position();
            if (tag->ReadTag(reader)) {
                Add(tag);
                continue;
            }
            if (tag->WasMalformed() && malformed++ == 0) firstMalformed = at;
            tag->Dispose();
        } else {
            HtmlChunkWord* word = OP<HtmlChunkWord>::Shared().Acquire();
            if (!word->ReadWord(reader)) {
                word->Dispose();
                break;
            }
            Add(word);
        }
    }
    if (malformed > 0) {
        QsEngine::Log(QsLogLevel::Warning, "Ignoring {0} malformed tag(s); the first begins at {1}",
                      {malformed, firstMalformed});
    }
}

}  // namespace kez::quillset
