/*
 * Lays out markup as lines of positioned chunks, then draws them, finds links under a point and
 * moves them. The Compile overloads lead to CompileChunks, which refills the pooled collection and
 * measures the result. Draw, GetLink and Offset work on what the last compile left there. The
 * collection is held only between OnAcquire and OnRelease, so a compiler has to come from its pool
 * before it can compile.
 */
#include "ui/richtext/QsCompiler.h"

#include <algorithm>

#include "ui/richtext/QsEngine.h"

namespace kez::quillset {

void QsCompiler::OnAcquire() { collection_ = OP<DeviceChunkCollection>::Shared().Acquire(); }

void QsCompiler::OnRelease() {
    if (collection_) collection_->Dispose();
    collection_ = nullptr;
    isMergeSameTextChunks = false;
    compiledWidth_ = compiledHeight_ = drewHeight_ = maxWidth_ = 0;
}

void QsCompiler::Compile(std::string_view source, int width, int lineGap) {
    reader_.SetSource(source);
    maxWidth_ = 0;
    // The pointer gives the read chunks back to their pools when this method ends, so nothing in
    // the layout may go on pointing at them.
    PoolPtr<HtmlChunkCollection> chunks(OP<HtmlChunkCollection>::Shared().Acquire());
    chunks->Read(reader_);
    Compile(*chunks, width, lineGap, std::string(), nullptr, QsColor::RGBA(0, 0, 0, 0), TextAlign::Left,
            VertAlign::Bottom, /*wordsMovable=*/true);
}

void QsCompiler::Compile(const HtmlChunkCollection& chunks, int width, int lineGap, const std::string& id,
                         std::shared_ptr<QsFont> font, QsColor color, TextAlign align, VertAlign valign) {
    Compile(chunks, width, lineGap, id, std::move(font), color, align, valign, false);
}

void QsCompiler::Compile(const HtmlChunkCollection& chunks, int width, int lineGap, const std::string& id,
                         std::shared_ptr<QsFont> font, QsColor color, TextAlign align, VertAlign valign,
                         bool wordsMovable) {
    // The position in the sequence is shared by address, so that a compile inside a spin block can
    // go on from where the outer one stands. It lives on this stack frame and is valid only until
    // CompileChunks returns.
    std::size_t index = 0;
    LayoutInput input;
    input.chunks = &chunks;
    input.wordsMovable = wordsMovable;
    input.index = &index;
    input.width = width;
    input.lineGap = lineGap;
    input.id = id;
    // The raw pointer is taken before the move on the next line, which leaves font empty; heldFont
    // then keeps the font alive for the layout.
    input.font = font.get();
    input.heldFont = std::move(font);
    input.color = color;
    input.align = align;
    input.valign = valign;
    CompileChunks(input);
}

void QsCompiler::CompileChunks(const LayoutInput& input) {
    collection_->Clear();
    compiledWidth_ = input.width;
    collection_->Layout(input);
    if (isMergeSameTextChunks) collection_->MergeSameTextChunks();
    const auto& lines = collection_->Lines;
    // The last line's bottom edge is the height: a last line at Y 40 with height 20 gives 60. No
    // lines give 0.
    compiledHeight_ = lines.empty() ? 0 : lines.back()->Y + lines.back()->Height;
    maxWidth_ = 0;
    for (const DeviceChunkLine* line : lines) maxWidth_ = std::max(maxWidth_, line->Width);
}

void QsCompiler::Draw(float deltaTime, const std::any& userData, int maxLine) {
    drewHeight_ = 0;
    QsDevice* device = collection_->Device();
    if (!device) return;
    for (const DeviceChunkLine* line : collection_->Lines) {
        for (DeviceChunk* chunk : line->Chunks) chunk->Draw(*device, deltaTime, collection_->LinkOf(*chunk), userData);
        // A line without height is drawn but does not use up maxLine, and it leaves drewHeight_ as
        // it was.
        if (line->Height > 0) {
            --maxLine;
            drewHeight_ = line->Y + line->Height;
            if (maxLine < 1) break;
        }
    }
}

// Direct links are tried before those in spin blocks. The returned pointer refers to text held by
// a collection, so it must not be kept past the next compile or release.
const std::string* QsCompiler::GetLink(int x, int y) const {
    for (const auto& [chunk, link] : collection_->Links) {
        if (chunk && chunk->Contains(x, y)) return &link;
    }
    // Links inside spin blocks, in block coordinates until the block is
    // first drawn.
    for (const DeviceChunkLine* line : collection_->Lines) {
        for (const DeviceChunk* chunk : line->Chunks) {
            if (chunk->GetKind() != DeviceChunk::Kind::Compiled || !chunk->Contains(x, y)) continue;
            const auto& block = static_cast<const DeviceChunkDrawCompiled&>(*chunk);
            // Before the offset is applied, the point is moved into block coordinates: with the
            // block at X 100, a point at 130 is looked up at 30. Afterwards the inner chunks have
            // view coordinates and 130 is used as it is.
            const int dx = block.offsetApplied ? 0 : block.Rect.X;
            const int dy = block.offsetApplied ? 0 : block.Rect.Y;
            if (const std::string* link = block.compiled->GetLink(x - dx, y - dy)) return link;
        }
    }
    return nullptr;
}

void QsCompiler::Offset(int dx, int dy) {
    for (DeviceChunkLine* line : collection_->Lines) {
        // Only the chunk rectangles move. Each line keeps its Y, so the compiled and drawn heights
        // do not include the shift.
        for (DeviceChunk* chunk : line->Chunks) chunk->Rect = chunk->Rect.Offset(dx, dy);
    }
}

}  // namespace kez::quillset
