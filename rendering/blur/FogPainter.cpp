/*
 * Writes fog cell states or ready colours into textures, and pastes up to four textures into one.
 * The painters refuse a null or wrongly sized texture before touching a pixel, then fill a colour
 * array, hand it to SetPixels and call Apply only when that succeeds. Both SetFogColor overloads
 * work in one static colour array that survives between calls and is reallocated only when the
 * needed length changes. They therefore must not run at the same time on different threads.
 */
#include "rendering/blur/FogPainter.h"

#include <algorithm>
#include <string>

#include "core/KEZLog.h"
#include "platform/loop/ResetList.h"

namespace kez {

namespace {

// Local to the function, so the array is built on first use, whatever the order in which static
// objects are initialised.
std::vector<engine::Color>& FogColors() {
    static std::vector<engine::Color> colors;
    return colors;
}

const bool kResetRegistered = engine::ResetList::Add("FogPainter", &FogPainter::Reset);

// The width is widened before multiplying, so the product cannot overflow an int.
long long PixelCount(const engine::Texture2D& t) { return static_cast<long long>(t.width()) * t.height(); }

// Refuses (with the error line) a texture whose pixel count differs from `wanted`.
bool Fits(const engine::Texture2D& texture, long long wanted, const char* operation) {
    if (PixelCount(texture) == wanted) return true;
    KEZLog::Error("KEZUtils", "{0}: the texture has {1} x {2} pixels, the data asks for {3}; it is left as it was",
                  operation, texture.width(), texture.height(), wanted);
    return false;
}

void Paint(engine::Texture2D& texture, const std::vector<engine::Color>& colors) {
    if (texture.SetPixels(colors)) texture.Apply();
}

}  // namespace

const std::vector<engine::Color>& FogPainter::fogColors() { return FogColors(); }

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void FogPainter::Reset() { std::vector<engine::Color>().swap(FogColors()); }

void FogPainter::SetTextureColor(engine::Texture2D* texture, std::span<const engine::Color> colors) {
    if (texture == nullptr) return;
    if (!Fits(*texture, static_cast<long long>(colors.size()), "SetTextureColor")) return;
    if (texture->SetPixels(colors)) texture->Apply();
}

void FogPainter::SetFogColor(engine::Texture2D* texture, std::string_view states, engine::Color closed,
                             engine::Color temporary, engine::Color open) {
    if (texture == nullptr || states.empty()) return;
    // Bars plus one gives the number of states: "1||2" has two bars and so three states, the empty
    // middle one counting as closed.
    const long long parts = static_cast<long long>(std::count(states.begin(), states.end(), '|')) + 1;
    if (!Fits(*texture, parts, "SetFogColor")) return;
    std::vector<engine::Color>& colors = FogColors();
    // An array of the right length is reused without clearing, because the loop below writes each
    // of its elements.
    if (static_cast<long long>(colors.size()) != parts) colors.assign(static_cast<std::size_t>(parts), engine::Color());
    std::size_t i = 0;
    for (std::size_t from = 0;; ++i) {
        const std::size_t bar = states.find('|', from);
        // The last state has no bar after it, so npos is passed as the length and takes the rest.
        // For "0|1|2", from runs 0, 2, 4 and the parts are "0", "1" and "2".
        const std::string_view part = states.substr(from, bar == std::string_view::npos ? bar : bar - from);
        colors[i] = part == "1" ? temporary : part == "2" ? open : closed;
        if (bar == std::string_view::npos) break;
        from = bar + 1;
    }
    Paint(*texture, colors);
}

void FogPainter::SetFogColor(engine::Texture2D* texture, std::span<const int> datas,
                             const std::unordered_set<long long>* tmpData, int fogWidth, int ratio,
                             int perNumberSaveValue, int numberPerLine, int finalNumber, engine::Color closed,
                             engine::Color temporary, engine::Color open) {
    if (texture == nullptr) return;
    if (fogWidth < 1 || ratio < 1 || numberPerLine < 1) {
        KEZLog::Error("KEZUtils",
                      "SetFogColor: fogWidth {0}, ratio {1} and numberPerLine {2} must each be at least 1; the texture "
                      "is left as it was",
                      fogWidth, ratio, numberPerLine);
        return;
    }
    const long long side = static_cast<long long>(fogWidth) * ratio;
    // The side is computed in 64 bits and capped before it is narrowed, so side times side still
    // fits an int (16384 squared is 268435456).
    if (side > 16384 || texture->width() != side || texture->height() != side) {
        KEZLog::Error("KEZUtils",
                      "SetFogColor: the texture has {0} x {1} pixels, the fog asks for {2} x {2}; it is left as it was",
                      texture->width(), texture->height(), side);
        return;
    }
    const int a = static_cast<int>(side);
    std::vector<engine::Color>& colors = FogColors();
    if (colors.size() != static_cast<std::size_t>(a) * a)
        colors.assign(static_cast<std::size_t>(a) * a, engine::Color());
    for (std::size_t i = 0; i < datas.size(); ++i) {
        // Words run row by row, numberPerLine to a row. With 4 words a row and 31 cells a word,
        // word 6 lands in row 1 and its first cell is x = 2 * 31 = 62.
        const long long y = static_cast<long long>(i) / numberPerLine;
        if (y >= fogWidth) break;  // every later word lies further up
        const long long x0 = static_cast<long long>(perNumberSaveValue) * static_cast<long long>(i % numberPerLine);
        // The last word of a row may hold fewer cells than the others; a finalNumber of 0 means it
        // is as full as the rest. For a width of 100 with 31 cells a word, the fourth word starts
        // at 93 and finalNumber is 7.
        const bool last = finalNumber != 0 && (i + 1) % static_cast<std::size_t>(numberPerLine) == 0;
        // Bit 31 is the sign and never counts; no shift reaches the word's width.
        const int bits = std::clamp(last ? finalNumber : perNumberSaveValue, 0, 32);
        const unsigned word = static_cast<unsigned>(datas[i]);
        for (int j = 0; j < bits; ++j) {
            const long long x = x0 + j;
            if (x < 0 || x >= fogWidth) continue;  // outside the square
            engine::Color c;
            // A set bit wins over tmpData, so an open cell is never shown as temporary. The lookup
            // key counts along y first: with a fogWidth of 100, the cell x = 3, y = 2 has the key
            // 302.
            if (j < 31 && (word >> j & 1u) != 0) c = open;
            else if (tmpData != nullptr)
                c = tmpData->contains(y + static_cast<long long>(fogWidth) * x) ? temporary : closed;
            else c = closed;
            // Points at the block's first pixel, then moves down the array one texture row at a
            // time. With fogWidth 4 and ratio 2 the side is 8, so the cell x = 3, y = 1 starts at
            // 1 * 2 * 8 + 6 = 22 and fills pixels 22, 23, 30 and 31.
            engine::Color* row = colors.data() + (y * ratio) * a + x * ratio;
            for (int ky = 0; ky < ratio; ++ky, row += a) std::fill(row, row + ratio, c);
        }
    }
    Paint(*texture, colors);
}

std::shared_ptr<engine::Texture2D> FogPainter::FourToOne(int len, std::span<engine::Texture2D* const> textures) {
    if (len < 1 || len > 16384) {
        KEZLog::Error("KEZUtils", "FourToOne: a side of {0} is refused", len);
        return nullptr;
    }
    auto out = std::make_shared<engine::Texture2D>(len, len);
    const int half = len / 2;
    const int at[4][2] = {{0, half}, {half, half}, {0, 0}, {half, 0}};
    // Later sources overwrite earlier ones where blocks overlap. For a len of 256, a source 200
    // wide placed at x = 0 reaches past the middle at 128, while one placed at 128 is cut to 128
    // pixels.
    for (std::size_t k = 0; k < textures.size() && k < 4; ++k) {
        engine::Texture2D* source = textures[k];
        if (source == nullptr || !source->isReadable()) continue;
        const int x0 = at[k][0], y0 = at[k][1];
        const int w = std::min(source->width(), len - x0);
        const int h = std::min(source->height(), len - y0);
        if (w <= 0 || h <= 0) continue;
        const std::vector<engine::Color> pixels = source->GetPixels();
        std::vector<engine::Color> block(static_cast<std::size_t>(w) * h);
        // Rows are copied one by one because the source's rows may be longer than the clipped
        // block's.
        for (int y = 0; y < h; ++y)
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * source->width(), w,
                        block.begin() + static_cast<std::ptrdiff_t>(y) * w);
        out->SetPixels(x0, y0, w, h, block);
    }
    // One Apply after the last block covers the whole texture.
    out->Apply();
    return out;
}

}  // namespace kez
