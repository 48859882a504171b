// The scripts' texture painters on real pixels, against plain loops written
// from their rules: the state text, the bit-packed cells (with and without
// temporary cells, cells kept from the previous call), colour lists and the
// four quarters, and every size that does not fit.
#include "rendering/blur/FogPainter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/rendering/blur/BlurTestSupport.h"
#include "tests/rendering/blur/FogReference.h"

namespace kez {
namespace {

using test::ReferenceFog;

using engine::Color;
using engine::Texture2D;

const Color kClosed(0, 0, 0, 1);
const Color kTemporary(1, 0, 0, 1);
const Color kOpen(0, 0, 1, 1);
const Color kBefore(0, 1, 0, 1);

class FogPainterTest : public test::ErrorRecordingTest {
protected:
    static std::shared_ptr<Texture2D> Filled(int w, int h, Color c) {
        auto t = std::make_shared<Texture2D>(w, h, engine::TextureFormat::RGBA32, false);
        t->SetPixels(std::vector<Color>(static_cast<std::size_t>(w) * h, c));
        t->Apply();
        return t;
    }
    // The colours as the texture stores them.
    static std::vector<Color> Stored(int w, int h, const std::vector<Color>& colors) {
        auto t = std::make_shared<Texture2D>(w, h, engine::TextureFormat::RGBA32, false);
        t->SetPixels(colors);
        return t->GetPixels();
    }
};

TEST_F(FogPainterTest, StateTextPaintsOnePixelPerPart) {
    auto t = Filled(4, 1, kBefore);
    FogPainter::SetFogColor(t.get(), "2|1|0|x", kClosed, kTemporary, kOpen);
    EXPECT_EQ(t->GetPixels(), Stored(4, 1, {kOpen, kTemporary, kClosed, kClosed}));
    FogPainter::SetFogColor(t.get(), "1||2|", kClosed, kTemporary, kOpen);  // empty parts are closed
    EXPECT_EQ(t->GetPixels(), Stored(4, 1, {kTemporary, kClosed, kOpen, kClosed}));
    // Five parts for four pixels: refused, unchanged; an empty text does nothing.
    FogPainter::SetFogColor(t.get(), "2|2|2|2|2", kClosed, kTemporary, kOpen);
    FogPainter::SetFogColor(t.get(), "", kClosed, kTemporary, kOpen);
    FogPainter::SetFogColor(nullptr, "2", kClosed, kTemporary, kOpen);
    EXPECT_EQ(t->GetPixels(), Stored(4, 1, {kTemporary, kClosed, kOpen, kClosed}));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("SetFogColor"), std::string::npos);
}

TEST_F(FogPainterTest, BitPackedCellsMatchThePlainLoop) {
    // 31 bits a word, two words a line, the second with 5: rows of 36 cells.
    const int fogWidth = 36, ratio = 2, per = 31, perLine = 2, finalNumber = 5, a = fogWidth * ratio;
    std::mt19937 rng(7);
    std::vector<int> datas(2 * fogWidth);
    for (int& w : datas) w = static_cast<int>(rng());
    datas[0] = -1;  // every bit: bit 31 never counts
    auto t = Filled(a, a, kBefore);
    ReferenceFog ref;
    FogPainter::SetFogColor(t.get(), datas, nullptr, fogWidth, ratio, per, perLine, finalNumber, kClosed, kTemporary,
                            kOpen);
    ref.Paint(datas, nullptr, fogWidth, ratio, per, perLine, finalNumber, kClosed, kTemporary, kOpen);
    EXPECT_EQ(t->GetPixels(), Stored(a, a, ref.colors));
    // Word 0 is row 0's cells 0 to 30 (all open), word 1 its cells 31 to 35.
    EXPECT_EQ(t->GetPixel(61, 1), kOpen);
    EXPECT_EQ(t->GetPixel(2 * 31, 0), (datas[1] & 1) ? kOpen : kClosed);

    // Half the words again, some cells temporary: the rest keep their colours.
    std::unordered_set<long long> tmp;
    for (int k = 0; k < 200; ++k) tmp.insert(static_cast<long long>(rng() % (fogWidth * fogWidth)));
    std::vector<int> half(datas.begin(), datas.begin() + fogWidth);
    for (int& w : half) w = static_cast<int>(rng() & 0x0F0F0F0F);
    FogPainter::SetFogColor(t.get(), half, &tmp, fogWidth, ratio, per, perLine, finalNumber, kClosed, kTemporary,
                            kOpen);
    ref.Paint(half, &tmp, fogWidth, ratio, per, perLine, finalNumber, kClosed, kTemporary, kOpen);
    EXPECT_EQ(t->GetPixels(), Stored(a, a, ref.colors));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(FogPainterTest, BitPackedCellsOutsideTheSquareAndSizesThatDoNotFit) {
    // 3 words of 32 bits on a line of an 8-cell square: only the cells inside are painted.
    const std::vector<int> datas(8 * 3, 0x55555555);
    auto t = Filled(8, 8, kBefore);
    FogPainter::SetFogColor(t.get(), datas, nullptr, 8, 1, 32, 3, 0, kClosed, kTemporary, kOpen);
    ReferenceFog ref;
    ref.Paint(std::vector<int>(8 * 3, 0x55555555), nullptr, 8, 1, 32, 3, 0, kClosed, kTemporary, kOpen);
    EXPECT_EQ(t->GetPixels(), Stored(8, 8, ref.colors));
    struct Case {
        int texSide, fogWidth, ratio, perLine;
    };
    const Case bad[] = {{8, 8, 2, 3}, {8, 4, 1, 3}, {8, 8, 0, 3}, {8, 8, 1, 0}, {8, -8, -1, 3}};
    for (const Case& c : bad) {
        auto u = Filled(c.texSide, c.texSide, kBefore);
        FogPainter::SetFogColor(u.get(), datas, nullptr, c.fogWidth, c.ratio, 32, c.perLine, 0, kClosed, kTemporary,
                                kOpen);
        EXPECT_EQ(u->GetPixels(), Stored(c.texSide, c.texSide, std::vector<Color>(64, kBefore)))
            << c.fogWidth << " " << c.ratio << " " << c.perLine;
    }
    EXPECT_EQ(errors_.size(), 5u);
}

TEST_F(FogPainterTest, ColourListsAndFourQuarters) {
    auto t = Filled(2, 2, kBefore);
    const std::vector<Color> four{kOpen, kTemporary, kClosed, kOpen};
    FogPainter::SetTextureColor(t.get(), four);
    EXPECT_EQ(t->GetPixels(), Stored(2, 2, four));
    FogPainter::SetTextureColor(t.get(), std::vector<Color>(3, kClosed));  // refused
    EXPECT_EQ(t->GetPixels(), Stored(2, 2, four));
    EXPECT_EQ(errors_.size(), 1u);

    // Quarters with y up: 0 top left, 1 top right, 2 bottom left, 3 bottom
    // right; the 3 x 3 last one is clipped, a missing one leaves black.
    auto q0 = Filled(2, 2, kOpen), q1 = Filled(2, 2, kTemporary), q3 = Filled(3, 3, kBefore);
    std::vector<Texture2D*> quarters{q0.get(), q1.get(), nullptr, q3.get(), q0.get()};
    auto out = FogPainter::FourToOne(4, quarters);
    ASSERT_NE(out, nullptr);
    const Color none = out->GetPixel(0, 0);
    const Color rows[4][4] = {{none, none, kBefore, kBefore},
                              {none, none, kBefore, kBefore},
                              {kOpen, kOpen, kBefore, kBefore},  // the 3 x 3 block reaches up here
                              {kOpen, kOpen, kTemporary, kTemporary}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out->GetPixel(x, y), rows[y][x]) << x << ", " << y;
    EXPECT_EQ(FogPainter::FourToOne(0, quarters), nullptr);
}

}  // namespace
}  // namespace kez
