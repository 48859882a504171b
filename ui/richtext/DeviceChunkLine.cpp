/*
 * Fills one line with chunks and then positions them. AddChunk gives an accepted chunk a
 * provisional X and gathers Width, Height and the gaps kept in ExtraSpace. The two align methods
 * overwrite X and Y from those totals, so they belong after the last AddChunk.
 */
#include "ui/richtext/DeviceChunkLine.h"

#include <algorithm>
#include <cstdint>

namespace kez::quillset {

// Width accumulates and Height only grows in AddChunk, so a reused line has to start from zero.
void DeviceChunkLine::OnRelease() {
    for (DeviceChunk* chunk : Chunks) chunk->Dispose();
    Chunks.clear();
    IsFull = false;
    Y = MaxWidth = Width = Height = 0;
    Dir = "ltr";
    Align = TextAlign::Left;
    VAlign = VertAlign::Bottom;
}

namespace {
int WhiteOf(const QsFont* font) { return font ? font->WhiteSize() : 0; }
}  // namespace

int DeviceChunkLine::AvailWidth(const QsFont* incoming) const {
    if (Chunks.empty()) return MaxWidth;
    const DeviceChunk* last = Chunks.back();
    // Right to left, the incoming chunk lands on the left, so its font sets the gap. Either
    // direction can give a negative result.
    if (IsRtl()) return last->Rect.X - (incoming ? incoming->WhiteSize() : WhiteOf(last->Font));
    return MaxWidth - (last->Rect.Right() + WhiteOf(last->Font));
}

bool DeviceChunkLine::AddChunk(DeviceChunk* chunk, bool prevIsWord, bool force) {
    DeviceChunk* last = Chunks.empty() ? nullptr : Chunks.back();
    // The gap takes the white size of the chunk on its left.
    const std::int64_t white = !last ? 0 : WhiteOf(IsRtl() ? chunk->Font : last->Font);
    const std::int64_t w = chunk->Rect.Width;
    std::int64_t x = 0;
    bool fits = false;
    if (IsRtl()) {
        x = last ? last->Rect.X - white : MaxWidth;
        fits = x - w >= 0;
        x -= w;
    } else {
        x = last ? last->Rect.Right() + white : 0;
        fits = x + w <= MaxWidth;
    }
    // A forced chunk of width 120 on an empty line of 100 gets X 0 left to right, but -20 right to
    // left.
    if (!fits && !(force && !last)) return false;
    // Without a preceding word ExtraSpace stays 0, and alignment later closes the gap that x still
    // includes here.
    if (last && prevIsWord) {
        last->ExtraSpace = static_cast<int>(white);
        Width += static_cast<int>(white);
    }
    chunk->Rect.X = static_cast<int>(x);
    chunk->Rect.Y = Y;
    chunk->ExtraSpace = 0;
    Width += chunk->Rect.Width;
    Height = std::max(Height, chunk->Rect.Height);
    Chunks.push_back(chunk);
    return true;
}

void DeviceChunkLine::AlignHorizontally(TextAlign align) {
    const int freeSpace = MaxWidth - Width;
    const auto walk = [&](auto&& place) {
        if (IsRtl()) {
            for (auto it = Chunks.rbegin(); it != Chunks.rend(); ++it) place(**it);
        } else {
            for (DeviceChunk* chunk : Chunks) place(*chunk);
        }
    };
    if (align == TextAlign::Justify && IsFull && Chunks.size() >= 2 && freeSpace > 0) {
        // Left to right with MaxWidth 100, widths 30, 20, 25 and two gaps of 5, freeSpace is 15
        // and step 7.5, giving X 0, 42 and 75. The float pos carries the halves along.
        const float step = static_cast<float>(freeSpace) / static_cast<float>(Chunks.size() - 1);
        float pos = 0;
        walk([&](DeviceChunk& chunk) {
            chunk.Rect.X = static_cast<int>(pos);
            pos += step + static_cast<float>(chunk.Rect.Width + chunk.ExtraSpace);
        });
        return;
    }
    // Justify on a line that is not full, or has one chunk, starts at 0 like Left.
    int x = 0;
    if (align == TextAlign::Right) x = freeSpace;
    if (align == TextAlign::Center) x = freeSpace / 2;
    walk([&](DeviceChunk& chunk) {
        // Right to left, ExtraSpace is the gap on the chunk's left, so it comes before the chunk.
        chunk.Rect.X = IsRtl() ? x + chunk.ExtraSpace : x;
        x += chunk.Rect.Width + chunk.ExtraSpace;
    });
}

void DeviceChunkLine::AlignVertically(VertAlign valign) {
    for (DeviceChunk* chunk : Chunks) {
        switch (valign) {
            case VertAlign::Top: chunk->Rect.Y = Y; break;
            case VertAlign::Bottom: chunk->Rect.Y = Y + Height - chunk->Rect.Height; break;
            case VertAlign::Middle: chunk->Rect.Y = Y + Height / 2 - chunk->Rect.Height / 2; break;
        }
    }
}

}  // namespace kez::quillset
