/*
 * Turns markup text into a sequence of pooled tag and word chunks. HtmlChunkCollection::Read looks
 * at the next character: "<" goes to ReadTag, anything else to ReadWord, and both move the shared
 * Reader forward. A tag that cannot be used is returned to its pool and reading goes on behind it
 * or just after its "<". Malformed tags are counted and reported once at the end.
 */
#include "ui/richtext/HtmlChunk.h"

#include <array>

#include "ui/richtext/QsEngine.h"

namespace kez::quillset {

namespace {

// Folds only ASCII letters, so other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

using Name = HtmlChunkTag::Name;

// The supported tag names ("spin", "strike", "font", "img", "br", "effect",
// "a", "b", "i", "u", "p", "s", "code"; case counts).
Name NameOf(std::string_view t) {
    switch (t.size()) {
        case 1:
            switch (t[0]) {
                case 'a': return Name::A;
                case 'b': return Name::B;
                case 'i': return Name::I;
                case 'u': return Name::U;
                case 'p': return Name::P;
                case 's': return Name::S;
                default: return Name::Unsupported;
            }
        case 2: return t == "br" ? Name::Br : Name::Unsupported;
        case 3: return t == "img" ? Name::Img : Name::Unsupported;
        case 4:
            if (t == "spin") return Name::Spin;
            if (t == "font") return Name::Font;
            return t == "code" ? Name::Code : Name::Unsupported;
        case 6:
            if (t == "strike") return Name::Strike;
            return t == "effect" ? Name::Effect : Name::Unsupported;
        default: return Name::Unsupported;
    }
}

constexpr StopSet kNameStops("/><");
constexpr StopSet kAttrNameStops("=/><");
constexpr StopSet kWordStops("<");

// The search resumes behind the inserted text, so a replacement is not scanned again. An empty
// `from` would match forever and must not be passed.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

}  // namespace

// Null means the attribute is absent; one written without "=" is found with an empty value.
const std::string* HtmlChunkTag::GetAttr(std::string_view name) const {
    for (const auto& [key, value] : Attrs()) {
        if (SameName(key, name)) return &value;
    }
    return nullptr;
}

// A repeated name overwrites the value and keeps the first spelling: "size" then "SIZE" leaves one
// entry named "size". Slots beyond attrCount_ are leftovers of earlier tags and are reused before
// the vector grows.
void HtmlChunkTag::SetAttr(std::string_view name, std::string_view value) {
    for (std::size_t i = 0; i < attrCount_; ++i) {
        if (SameName(attrs_[i].first, name)) {
            attrs_[i].second.assign(value);
            return;
        }
    }
    if (attrCount_ == attrs_.size()) attrs_.emplace_back();
    attrs_[attrCount_].first.assign(name);
    attrs_[attrCount_].second.assign(value);
    ++attrCount_;
}

// The attribute strings stay in place as spare slots; only the count drops to zero.
void HtmlChunkTag::OnRelease() {
    Tag.clear();
    IsClosing = IsSingle = malformed_ = false;
    name_ = Name::Unsupported;
    attrCount_ = 0;
}

// False has two meanings, told apart by WasMalformed: a malformed tag rewinds the reader to just
// after its "<", while an unsupported one is consumed through its ">".
bool HtmlChunkTag::ReadTag(Reader& reader) {
    OnRelease();
    const bool oldSkip = reader.AutoSkipWhitespace;
    reader.AutoSkipWhitespace = true;
    const std::size_t start = reader.Position();
    const auto fail = [&](bool malformed) {
        malformed_ = malformed;
        // Moving one character past the start guarantees progress and lets the rest be read again:
        // in "<b <i>", the "b" becomes a word and "<i>" a tag.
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
    // Declared outside the loop because value can be a view into it; SetAttr copies the text
    // before the next attribute overwrites it.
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
                // An unquoted value also ends at "/", so src=a/b yields "a" and the slash then
                // marks the tag as single; a value with slashes needs quotes.
                value = reader.ReadUntil(kNameStops);
            }
        }
        SetAttr(name, value);
    }
    if (reader.Current() == '/') IsSingle = true;
    name_ = NameOf(Tag);
    if (name_ == Name::Br || name_ == Name::Img || Tag == "hr" || Tag == "meta") IsSingle = true;
    // Skip to ">"; a "<" first means the tag never closed.
    for (char c = reader.Current(); c != '>'; c = reader.Current()) {
        if (c == '\0' || c == '<') return fail(true);
        reader.Advance();
    }
    reader.Advance();
    reader.AutoSkipWhitespace = oldSkip;
    // malformed_ stays false here, so the collection drops the tag without counting it, and the
    // text after its ">" is read next.
    if (name_ == Name::Unsupported) {
        QsEngine::Log(QsLogLevel::Warning, "Ignoring unsupported tag: {0}", Tag);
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
    // Entities are decoded after the word has been cut out, so a "<" that came from "&lt;" cannot
    // start a tag. Others, such as "&amp;", stay as written.
    if (Text.find('&') != std::string::npos) {
        ReplaceAll(Text, "&nbsp;", " ");
        ReplaceAll(Text, "&gt;", ">");
        ReplaceAll(Text, "&lt;", "<");
    }
    return true;
}

// With releaseItems false the chunks are only forgotten, so someone else must still hold them to
// dispose them.
void HtmlChunkCollection::Clear(bool releaseItems) {
    if (releaseItems) {
        for (HtmlChunk* chunk : items_) chunk->Dispose();
    }
    items_.clear();
}

// Appends to the items already held; it does not clear them first.
void HtmlChunkCollection::Read(Reader& reader) {
    std::size_t malformed = 0;
    std::size_t firstMalformed = 0;
    while (true) {
        reader.SkipWhitespace();
        if (reader.AtEnd()) break;
        if (reader.Text()[reader.Position()] == '<') {
            HtmlChunkTag* tag = OP<HtmlChunkTag>::Shared().Acquire();
            // Taken before ReadTag, which moves the reader even when it fails.
            const std::size_t at = reader.Position();
            if (tag->ReadTag(reader)) {
                Add(tag);
                continue;
            }
            // The flag is read before Dispose because OnRelease resets it. For "<<<b>" the first
            // two "<" fail, so the count is 2, the first position 0, and "<b>" is still added.
            if (tag->WasMalformed() && malformed++ == 0) firstMalformed = at;
            tag->Dispose();
        } else {
            HtmlChunkWord* word = OP<HtmlChunkWord>::Shared().Acquire();
            if (!word->ReadWord(reader)) {
                word->Dispose();
                // An empty word means the reader did not move on, so continuing would loop
                // forever.
                break;
            }
            Add(word);
        }
    }
    if (malformed > 0) {
        QsEngine::Log(QsLogLevel::Warning, "Ignoring {0} malformed tag(s); the first begins at {1}", malformed,
                      firstMalformed);
    }
}

}  // namespace kez::quillset
