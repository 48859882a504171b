#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "ui/richtext/DeviceChunkCollection.h"
#include "ui/richtext/Reader.h"

namespace kez::quillset {

// Turns markup into lines of positioned chunks for a width and draws them
// through the drawing device. Pooled: QsEngine::GetCompiler() hands one out.
class QsCompiler : public PoolableObject {
public:
    void SetIsMergeSameTextChunks(bool value) { isMergeSameTextChunks = value; }

    // Reads and lays out `source` for `width` pixels.
    void Compile(std::string_view source, int width, int lineGap);
    // Lays out an already read chunk sequence.
    void Compile(const HtmlChunkCollection& chunks, int width, int lineGap, const std::string& id,
                 std::shared_ptr<QsFont> font, QsColor color, TextAlign align, VertAlign valign);

    // Draws the lines, at most `maxLine` of them that have a height.
    void Draw(float deltaTime, const std::any& userData, int maxLine);
    // The link text under the point, or null.
    const std::string* GetLink(int x, int y) const;
    // Moves every chunk.
    void Offset(int dx, int dy);

    int getLineNum() const { return collection_ ? static_cast<int>(collection_->Lines.size()) : 0; }
    int CompiledWidth() const { return compiledWidth_; }
    int CompiledHeight() const { return compiledHeight_; }
    int DrewHeight() const { return drewHeight_; }
    int MaxWidth() const { return maxWidth_; }
    const DeviceChunkCollection& Chunks() const { return *collection_; }

    void OnAcquire() override;
    void OnRelease() override;

private:
    friend class DeviceChunkCollection;
    // A compile inside a spin block: it goes on with the outer sequence and
    // uses the outer compile's device.
    void CompileChunks(const LayoutInput& input);
    void Compile(const HtmlChunkCollection& chunks, int width, int lineGap, const std::string& id,
                 std::shared_ptr<QsFont> font, QsColor color, TextAlign align, VertAlign valign, bool wordsMovable);

    bool isMergeSameTextChunks = false;
    Reader reader_;
    DeviceChunkCollection* collection_ = nullptr;
    int compiledWidth_ = 0;
    int compiledHeight_ = 0;
    int drewHeight_ = 0;
    int maxWidth_ = 0;
};

}  // namespace kez::quillset
