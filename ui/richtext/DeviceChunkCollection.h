#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui/richtext/DeviceChunkLine.h"
#include "ui/richtext/HtmlChunk.h"

namespace kez::quillset {

class QsCompiler;

// The characters that line breaking keeps together (besides "A" to "z"),
// shared by every layout; additions are seen by every later compile.
std::unordered_set<char32_t>& SharedUnicodeDictionary();

// What a compile lays out with: the chunk sequence and where it stands, the
// viewport, the starting style and the device of the top-level compile.
struct LayoutInput {
    const HtmlChunkCollection* chunks = nullptr;
    // Set when the compile owns the chunks: their words' texts move into the
    // layout instead of being copied.
    bool wordsMovable = false;
    std::size_t* index = nullptr;
    int width = 0;
    int lineGap = 5;
    std::string id;
    QsFont* font = nullptr;            // held by the caller or the enclosing layout
    std::shared_ptr<QsFont> heldFont;  // a font the layout keeps alive itself
    QsColor color;
    TextAlign align = TextAlign::Left;
    VertAlign valign = VertAlign::Bottom;
    int depth = 0;  // of spin blocks around this layout
    std::shared_ptr<QsDevice> device;
};

// The lines of one layout with the state that builds them: font and colour
// stacks, the link list, the paragraph direction.
class DeviceChunkCollection : public PoolableObject {
public:
    // Deepest spin nesting laid out as blocks; deeper ones are laid out in
    // their enclosing block.
    static constexpr int kMaxSpinDepth = 16;

    std::vector<DeviceChunkLine*> Lines;
    // Linked chunks in the order their links were recorded; a merged-away
    // chunk leaves a null entry.
    std::vector<std::pair<DeviceChunk*, std::string>> Links;
    int lineGap = 5;
    std::string dir = "ltr";
    std::unordered_set<char32_t>* unicodeDictionary = &SharedUnicodeDictionary();

    // Releases the lines (with their chunks), the links, the stacks and the
    // device of the last layout.
    void Clear();
    void Layout(const LayoutInput& input);
    void MergeSameTextChunks();

    const std::string* LinkOf(const DeviceChunk& chunk) const {
        return chunk.LinkIndex >= 0 ? &Links[static_cast<std::size_t>(chunk.LinkIndex)].second : nullptr;
    }
    QsDevice* Device() const { return device_.get(); }

    void OnAcquire() override {}
    void OnRelease() override { Clear(); }

private:
    struct Paragraph {
        std::vector<DeviceChunk*> chunks;
        std::string dir;
        TextAlign align = TextAlign::Left;
        VertAlign valign = VertAlign::Bottom;
    };
    // The first pass's record of pictures and blocks, for a block's default
    // width: how far the line is used from its starting edge.
    struct ProvisionalLine {
        bool exists = false;
        bool empty = true;
        long long extent = 0;
        int lastWhite = 0;
    };

    class FirstPass;
    void SecondPass(const QsFont* endFont);
    // Splits a text chunk into pieces that each go on a line, and disposes it.
    void PlaceText(DeviceChunkDrawText* chunk, const std::string* link, const Paragraph& paragraph,
                   DeviceChunkLine*& line, bool& spacing, const QsFont*& lineFont);
    DeviceChunkLine* NewLine(DeviceChunkLine* previous, const Paragraph& paragraph, const QsFont* font);
    void RecordLink(DeviceChunk* chunk, const std::string& link);
    bool IsKept(char32_t c) const { return (c >= 65 && c <= 122) || unicodeDictionary->count(c) != 0; }

    struct FontKey {
        std::string Face;
        int Size;
        bool Bold, Italic;
    };

    std::shared_ptr<QsDevice> device_;
    // Every font the layout's chunks use, alive until the layout is cleared.
    std::vector<std::pair<FontKey, std::shared_ptr<QsFont>>> loadedFonts_;
    std::shared_ptr<QsFont> heldFont_;
    std::vector<QsFont*> fontStack_;
    std::vector<QsColor> colorStack_;
    std::vector<Paragraph> paragraphs_;
    std::size_t paragraphCount_ = 0;
    int width_ = 0;
    std::vector<std::pair<DeviceChunk*, std::string>> previousLinks_;  // the first pass's, while placing
    std::vector<std::size_t> boundaries_;                              // code-point starts of the text being split
};

}  // namespace kez::quillset
