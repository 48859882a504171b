#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/richtext/Pool.h"
#include "ui/richtext/Reader.h"

namespace kez::quillset {

// One piece of read markup: a tag or a word.
class HtmlChunk : public PoolableObject {
public:
    virtual bool IsWord() const = 0;
};

class HtmlChunkTag : public HtmlChunk {
public:
    bool IsWord() const override { return false; }

    // The supported names.
    enum class Name { Spin, Strike, Font, Img, Br, Effect, A, B, I, U, P, S, Code, Unsupported };

    std::string Tag;  // the name as written
    Name TagName() const { return name_; }
    bool IsClosing = false;
    bool IsSingle = false;

    // The value of an attribute (names compare without case), or null.
    const std::string* GetAttr(std::string_view name) const;
    std::span<const std::pair<std::string, std::string>> Attrs() const { return {attrs_.data(), attrCount_}; }
    void SetAttr(std::string_view name, std::string_view value);

    // Reads one tag at the reader's "<". On failure the tag is dropped and
    // the reader stands where reading goes on: past the ">" of a tag whose
    // name is not supported, or just past the "<" of a malformed one (no ">"
    // before the next "<" or the end), so no word after it is lost.
    bool ReadTag(Reader& reader);
    bool WasMalformed() const { return malformed_; }

    void OnAcquire() override {}
    void OnRelease() override;

private:
    // The first attrCount_ entries are in use; the rest keep their storage
    // for the next read.
    std::vector<std::pair<std::string, std::string>> attrs_;
    std::size_t attrCount_ = 0;
    bool malformed_ = false;
    Name name_ = Name::Unsupported;
};

class HtmlChunkWord : public HtmlChunk {
public:
    bool IsWord() const override { return true; }

    std::string Text;

    // Reads up to the next white space or "<" and replaces the entities
    // "&nbsp;", "&gt;" and "&lt;"; an empty word fails.
    bool ReadWord(Reader& reader);

    void OnAcquire() override {}
    void OnRelease() override { Text.clear(); }
};

// The read markup, in order. Releasing it returns every chunk to its pool.
class HtmlChunkCollection : public PList<HtmlChunk*> {
public:
    // Fills the collection from the reader's text.
    void Read(Reader& reader);
    void Clear(bool releaseItems);

    void OnRelease() override { Clear(true); }
};

}  // namespace kez::quillset
