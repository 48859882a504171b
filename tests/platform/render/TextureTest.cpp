/*
 * Checks textures and render targets down to their stored bytes: half-float packing, raw layouts,
 * mip levels, image files, reads from the active target, copies between targets and pooled
 * temporaries. Two helpers produce expected half-float bits independently of the engine, and the
 * layout test uses them as well as the packing test. Where copies or file round trips are tested,
 * a second texture or target is filled by another path and the two are compared. The active render
 * target is shared state, so tests that set it put it back to null before they end.
 */
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/assets/ImageCodec.h"
#include "platform/assets/Texture.h"
#include "platform/math/Mathf.h"
#include "platform/render/Graphics.h"
#include "tests/platform/render/RenderTestSupport.h"

using namespace engine;

namespace {

using TextureTest = render_test::RenderTest;

// The compiler's own IEEE binary16 type is the reference for the packing.
std::uint16_t referenceHalf(float f) {
    // The conversion rounds to nearest with ties to even in the default rounding mode. Copying
    // with memcpy reads the bits without breaking the aliasing rules.
    const _Float16 h = static_cast<_Float16>(f);
    std::uint16_t bits;
    std::memcpy(&bits, &h, sizeof bits);
    return bits;
}

// Widening is exact, because every binary16 value is also a float, so no rounding can blur the
// comparison.
float referenceFloat(std::uint16_t bits) {
    _Float16 h;
    std::memcpy(&h, &bits, sizeof h);
    return static_cast<float>(h);
}

TEST_F(TextureTest, HalfPackingMatchesIeeeBinary16) {
    // The counter is 32 bits wide on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (std::uint32_t b = 0; b <= 0xFFFF; ++b) {
        const float ref = referenceFloat(std::uint16_t(b));
        const float got = Mathf::HalfToFloat(std::uint16_t(b));
        // A NaN has many bit patterns, so just being NaN is compared, and the way back to a half
        // is skipped.
        if (std::isnan(ref)) {
            ASSERT_TRUE(std::isnan(got)) << b;
            continue;
        }
        // Bytes are compared because == would treat -0 and +0 as equal and miss a lost sign. The
        // value is exactly a half, so packing it again has to give the starting bits.
        ASSERT_EQ(std::memcmp(&ref, &got, sizeof ref), 0) << b;
        ASSERT_EQ(Mathf::FloatToHalf(ref), std::uint16_t(b)) << b;
    }
    // Rounding of values between halves, ties, subnormals and overflow.
    std::mt19937 rng(7);
    // Random bit patterns, rather than random values, reach tiny, huge and infinite floats as well
    // as ordinary ones. The fixed seed makes a failure repeatable.
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t u = bits(rng);
        float f;
        std::memcpy(&f, &u, sizeof f);
        if (std::isnan(f)) continue;
        ASSERT_EQ(Mathf::FloatToHalf(f), referenceHalf(f)) << f;
    }
    // 65504 is the largest finite half; 65519 rounds down to it, while 65520 lies midway to 65536
    // and becomes infinity. 2.9802322e-8 is half the smallest subnormal, a tie that goes to zero,
    // and 1.00048828125 is a tie between 1 and the next half, which goes to 1.
    for (float f : {65504.f, 65519.f, 65520.f, 1e-8f, 2.9802322e-8f, 5.9604645e-8f, -0.f, 1.00048828125f})
        EXPECT_EQ(Mathf::FloatToHalf(f), referenceHalf(f)) << f;
}

TEST_F(TextureTest, RawDataHoldsEveryMipLevelInTheFormatsLayout) {
    // The scratch pad's size: ten levels down to 1 x 1.
    std::size_t texels = 0;
    // Each side is halved rounding down but never drops below 1, as in 540 x 780, 270 x 390, 135 x
    // 195, 67 x 97 and so on to 2 x 3 and 1 x 1. Without the floor of 1, a side could reach 0 and
    // its level would count no texels.
    for (int w = 540, h = 780;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        texels += std::size_t(w) * std::size_t(h);
        if (w == 1 && h == 1) break;
    }
    const struct {
        TextureFormat format;
        std::size_t bytesPerTexel;
    } formats[] = {{TextureFormat::RGBA32, 4},
                   {TextureFormat::ARGB32, 4},
                   {TextureFormat::RGB24, 3},
                   {TextureFormat::R8, 1},
                   {TextureFormat::RGBAHalf, 8}};
    for (const auto& f : formats) {
        Texture2D withMips(540, 780, f.format, true);
        EXPECT_EQ(withMips.mipmapCount(), 10);
        EXPECT_EQ(withMips.GetRawTextureData().size(), texels * f.bytesPerTexel) << TextureFormatName(f.format);
        Texture2D single(540, 780, f.format, false);
        EXPECT_EQ(single.mipmapCount(), 1);
        EXPECT_EQ(single.GetRawTextureData().size(), 540u * 780u * f.bytesPerTexel);
    }

    // Half floats: four per texel, red first.
    Texture2D half(2, 1, TextureFormat::RGBAHalf, false, true);
    // The channels cover an inexact value, a negative one, the largest finite half and one small
    // enough to be subnormal as a half.
    const Color c(0.1f, -2.5f, 65504.f, 1e-5f);
    half.SetPixel(1, 0, c);
    const auto& raw = half.GetRawTextureData();
    std::uint16_t stored[4];
    // Texel (1, 0) is the second one, and four halves of two bytes each put it at byte 8.
    std::memcpy(stored, raw.data() + 8, sizeof stored);
    const float values[4] = {c.r, c.g, c.b, c.a};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(stored[i], referenceHalf(values[i])) << i;
    EXPECT_EQ(half.GetPixel(1, 0).g, referenceFloat(referenceHalf(-2.5f)));
    // 0.1 has no exact half, so the value read back is the rounded one and comparing with 0.1f
    // itself would fail.
    EXPECT_EQ(half.GetPixel(1, 0).r, referenceFloat(referenceHalf(0.1f)));

    // Byte orders.
    Texture2D argb(1, 1, TextureFormat::ARGB32, false);
    argb.SetPixel(0, 0, Color(1, 0, 0.2f, 0.5f));
    // Alpha comes first in this layout. 0.5 x 255 = 127.5 is stored as 128, and 0.2 x 255 = 51.
    EXPECT_EQ(argb.GetRawTextureData(), (std::vector<std::uint8_t>{128, 255, 0, 51}));
    Texture2D rgb(1, 1, TextureFormat::RGB24, false);
    rgb.SetPixel(0, 0, Color(1, 0, 0.2f, 0.5f));
    EXPECT_EQ(rgb.GetRawTextureData(), (std::vector<std::uint8_t>{255, 0, 51}));
    // The alpha of 0.5 has no place in three bytes, so reading gives full opacity.
    EXPECT_EQ(rgb.GetPixel(0, 0).a, 1);
}

TEST_F(TextureTest, RawDataLoadsBackAndApplyMakesTheMipsAndCanEndReading) {
    Texture2D t(2, 2, TextureFormat::RGBA32, true);
    // Colours fill the row y = 0 first: red at (0, 0), green at (1, 0), then blue and white at y =
    // 1. The wrap checks further down depend on this order.
    EXPECT_TRUE(
        t.SetPixels(std::vector<Color>{Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1), Color(1, 1, 1, 1)}));
    t.Apply();
    const Color32 mip(t.GetPixel(0, 0, 1));
    // Each colour channel is 1 in two of the four texels, so the average is 0.5 and the byte 128,
    // while alpha is 1 throughout.
    EXPECT_EQ(mip, Color32(128, 128, 128, 255));  // the average of the four

    // A second texture takes the first one's bytes, as the scratch pad file does.
    const auto bytes = t.GetRawTextureData();
    // Size, format and mip chain must match the source for the bytes to fit: 16 for the base level
    // and 4 for the 1 x 1 level. The small level arrives with the data, so no Apply is needed.
    Texture2D copy(2, 2, TextureFormat::RGBA32, true);
    EXPECT_TRUE(copy.LoadRawTextureData(bytes));
    EXPECT_EQ(copy.GetPixels32(), t.GetPixels32());
    EXPECT_EQ(Color32(copy.GetPixel(0, 0, 1)), mip);

    // Wrap modes place coordinates outside.
    t.wrapMode = TextureWrapMode::Repeat;
    // With two texels per row, x = 2 repeats to 0, which is red. Clamping then takes x = 5 to 1
    // and y = -3 to 0, which is green.
    EXPECT_EQ(Color32(t.GetPixel(2, 0)), Color32(255, 0, 0, 255));
    t.wrapMode = TextureWrapMode::Clamp;
    EXPECT_EQ(Color32(t.GetPixel(5, -3)), Color32(0, 255, 0, 255));

    // From here on the CPU-side getters return empty results and log the reason instead of failing
    // harder. Nothing below can read `t` through them again.
    t.Apply(false, true);
    EXPECT_FALSE(t.isReadable());
    EXPECT_TRUE(t.GetRawTextureData().empty());
    EXPECT_TRUE(t.GetPixels().empty());
    EXPECT_TRUE(t.EncodeToPNG().empty());
    EXPECT_TRUE(Logged("is not readable"));
    // The device keeps its copy.
    EXPECT_EQ(Color32(t.image().Read(1, 0)), Color32(0, 255, 0, 255));
}

// The stamp tells a holder of a copy of the texels whether the copy is still
// the texture's: every call that may write texels moves it on, reads never.
TEST_F(TextureTest, TheTexelStampMovesOnWithEveryWriteAndOnlyThen) {
    Texture2D t(4, 4, TextureFormat::RGBA32, true);
    const std::vector<Color> four(4, Color(0, 1, 0, 1)), sixteen(16, Color::white());
    const std::vector<std::uint8_t> png = t.EncodeToPNG();
    // Order matters: Reinitialize comes last because the 16-colour writes fit only 4 x 4, and the
    // ReadPixels check afterwards uses the 8 x 8 size. The raw data row loads the texture's own
    // bytes, so the stamp has to move even when no byte changes.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"SetPixel", [&] { t.SetPixel(1, 1, Color::black()); }},
        {"SetPixels", [&] { t.SetPixels(sixteen); }},
        {"SetPixels block", [&] { t.SetPixels(0, 0, 2, 2, four); }},
        {"SetPixels32", [&] { t.SetPixels32(std::vector<Color32>(16, Color32(1, 2, 3, 4))); }},
        {"Apply", [&] { t.Apply(); }},
        {"LoadRawTextureData", [&] { t.LoadRawTextureData(std::vector<std::uint8_t>(t.GetRawTextureData())); }},
        {"LoadImage", [&] { t.LoadImage(png); }},
        {"Reinitialize", [&] { t.Reinitialize(8, 8); }},
    };
    for (const auto& [name, write] : writes) {
        // The reads run between the two comparisons, so a read that moved the stamp would fail
        // under the name of the write that follows it.
        const std::uint64_t before = t.texelStamp();
        t.GetPixels();
        t.GetRawTextureData();
        t.GetPixel(0, 0);
        t.EncodeToPNG();
        EXPECT_EQ(t.texelStamp(), before) << name;
        write();
        EXPECT_NE(t.texelStamp(), before) << name;
    }
    auto rt = std::make_shared<RenderTexture>(8, 8, 0, RenderTextureFormat::ARGB32);
    RenderTexture::SetActive(rt);
    const std::uint64_t before = t.texelStamp();
    // This write needs an active target to read from, so it stands outside the table.
    t.ReadPixels(Rect(0, 0, 8, 8), 0, 0);
    EXPECT_NE(t.texelStamp(), before);
    RenderTexture::SetActive(nullptr);
    // Never shared by two textures, even of the same texels.
    Texture2D a(2, 2), b(2, 2);
    EXPECT_NE(a.texelStamp(), b.texelStamp());
}

TEST_F(TextureTest, PngAndJpegRoundTripThroughTheDecoder) {
    // Bottom half blue, top half red, one odd pixel: row order and exact bytes.
    Texture2D src(6, 4, TextureFormat::RGBA32, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src.SetPixel(x, y, y < 2 ? Color(0, 0, 1, 1) : Color(1, 0, 0, 1));
    // An alpha of 40 would expose a codec that multiplies colour by alpha or drops the channel.
    src.SetPixel(5, 3, Color32(10, 20, 30, 40));
    const auto png = src.EncodeToPNG();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    // The starting size differs from the image's, so loading must resize the texture as well as
    // fill it.
    Texture2D fromPng(2, 2, TextureFormat::RGBA32, false);
    ASSERT_TRUE(fromPng.LoadImage(png));
    EXPECT_EQ(fromPng.width(), 6);
    EXPECT_EQ(fromPng.height(), 4);
    EXPECT_EQ(fromPng.GetPixels32(), src.GetPixels32());

    // JPEG: lossy and without alpha; flat 8 x 8 blocks come back close.
    Texture2D big(16, 16, TextureFormat::RGB24, false);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) big.SetPixel(x, y, y < 8 ? Color(0.1f, 0.2f, 0.9f) : Color(0.9f, 0.3f, 0.1f));
    const auto jpg = big.EncodeToJPG(90);
    ASSERT_GT(jpg.size(), 3u);
    // 0xFF 0xD8 is the marker that starts a JPEG stream.
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    Texture2D fromJpg(1, 1, TextureFormat::RGB24, false);
    ASSERT_TRUE(fromJpg.LoadImage(jpg));
    EXPECT_EQ(fromJpg.format(), TextureFormat::RGB24);
    // One sample is taken well inside each half, away from the edge at y = 8 where compression
    // could mix the colours. The tolerance is 6 steps of 255.
    for (auto [x, y] : {std::pair{2, 2}, std::pair{13, 13}}) {
        const Color32 want(big.GetPixel(x, y)), got(fromJpg.GetPixel(x, y));
        EXPECT_NEAR(got.r, want.r, 6);
        EXPECT_NEAR(got.g, want.g, 6);
        EXPECT_NEAR(got.b, want.b, 6);
    }

    // One channel stays one channel.
    Texture2D gray(3, 3, TextureFormat::R8, false);
    gray.SetPixel(1, 1, Color(0.5f, 0, 0));
    Texture2D grayBack(1, 1, TextureFormat::R8, false);
    ASSERT_TRUE(grayBack.LoadImage(gray.EncodeToPNG()));
    EXPECT_EQ(grayBack.GetRawTextureData(), gray.GetRawTextureData());
}

TEST_F(TextureTest, ImagesThatDoNotDecodeLeaveTheTextureAsItWas) {
    Texture2D src(8, 8, TextureFormat::RGB24, false);
    auto jpg = src.EncodeToJPG();
    auto png = src.EncodeToPNG();
    // The inputs are an empty file, the bare start of a JPEG, the first half of a real PNG, and a
    // PNG signature followed by junk.
    std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {0xFF, 0xD8, 0xFF},
        std::vector<std::uint8_t>(png.begin(), png.begin() + long(png.size() / 2)),
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3},
    };
    // A JPEG whose header fields are overwritten with noise.
    auto noisy = jpg;
    // The first four bytes stay, so the data still begins like a JPEG and gets past a signature
    // check. The noise is the same on each run: i * 37 is cut to a byte, so i = 7 gives 259 and
    // stores 3.
    for (std::size_t i = 4; i < std::min<std::size_t>(noisy.size(), 200); ++i) noisy[i] = std::uint8_t(i * 37);
    bad.push_back(noisy);
    // 3 x 5 differs from the 8 x 8 source, so a load that resized before failing would show.
    Texture2D target(3, 5, TextureFormat::RGBA32, false);
    for (const auto& bytes : bad) {
        EXPECT_FALSE(target.LoadImage(bytes));
        EXPECT_EQ(target.width(), 3);
        EXPECT_EQ(target.height(), 5);
    }
    // Every truncation of a real JPEG decodes or fails cleanly.
    for (std::size_t n = 0; n < jpg.size(); n += 7) {
        // The result is ignored because a file cut near its end may still decode; what counts is
        // that the call returns. The lengths start at 0, which covers an empty view.
        Texture2D t(1, 1);
        t.LoadImage(std::span<const std::uint8_t>(jpg.data(), n));
    }
}

TEST_F(TextureTest, ReadPixelsCopiesFromTheActiveTarget) {
    auto rt = std::make_shared<RenderTexture>(4, 4, 0, RenderTextureFormat::ARGB32);
    rt->Clear(Color(1, 0, 0, 1));
    rt->SetPixel(1, 2, Color(0, 1, 0, 1));
    Texture2D dest(4, 4, TextureFormat::RGB24, false);
    // No target is active yet, so this read would be from the system frame buffer and ends in a
    // logged error.
    dest.ReadPixels(Rect(0, 0, 4, 4), 0, 0);
    EXPECT_TRUE(Logged("system frame buffer"));

    RenderTexture::SetActive(rt);
    dest.ReadPixels(Rect(0, 0, 4, 4), 0, 0);
    EXPECT_EQ(Color32(dest.GetPixel(1, 2)), Color32(0, 255, 0, 255));
    EXPECT_EQ(Color32(dest.GetPixel(3, 3)), Color32(255, 0, 0, 255));

    // A source reaching outside copies what lies inside, with an error.
    Texture2D small(2, 2, TextureFormat::RGBA32, false);
    errors.clear();
    // On a 4 x 4 target this rectangle overlaps just x 1 to 3 and y 2 to 3. Its corner, the green
    // texel at (1, 2), lands at (0, 0).
    small.ReadPixels(Rect(1, 2, 4, 4), 0, 0, false);
    EXPECT_TRUE(Logged("Trying to read pixel out of bounds"));
    EXPECT_EQ(Color32(small.GetPixel(0, 0)), Color32(0, 255, 0, 255));

    // Half-float targets keep what is drawn into them.
    auto hdr = std::make_shared<RenderTexture>(RenderTextureDescriptor(4, 4, RenderTextureFormat::ARGBHalf));
    hdr->Clear(Color::white());
    RenderTexture::SetActive(hdr);
    Texture2D probe(4, 4, TextureFormat::ARGB32, false);
    probe.ReadPixels(Rect(0, 0, 4, 4), 0, 0);
    EXPECT_EQ(probe.GetPixel(0, 0), Color::white());
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(RenderTexture::active(), nullptr);
}

// A copy of a target that is one colour (cleared, or never written) is
// passed on without touching texels; it must leave exactly the texels a
// texel-by-texel copy leaves, and the two targets stay apart afterwards.
TEST_F(TextureTest, CopiesOfClearedTargetsHoldWhatATexelCopyWould) {
    struct Case {
        RenderTextureFormat from;
        int fromSize;
        RenderTextureFormat to;
        int toSize;
        bool cleared;
    };
    // 0.3 x 255 = 76.5 and 0.5 x 255 = 127.5 fall midway between two bytes, so both copy paths
    // have to round the same way.
    const Color value(0.3f, 0.6f, 0.91f, 0.5f);
    for (const Case& c : std::vector<Case>{{RenderTextureFormat::ARGB32, 4, RenderTextureFormat::ARGB32, 4, true},
                                           {RenderTextureFormat::ARGB32, 4, RenderTextureFormat::ARGBHalf, 8, true},
                                           {RenderTextureFormat::ARGBHalf, 8, RenderTextureFormat::ARGB32, 2, true},
                                           {RenderTextureFormat::DefaultHDR, 4, RenderTextureFormat::ARGBHalf, 4, true},
                                           {RenderTextureFormat::R8, 4, RenderTextureFormat::Default, 4, true},
                                           {RenderTextureFormat::ARGB32, 4, RenderTextureFormat::ARGBHalf, 4, false}}) {
        SCOPED_TRACE(std::string(RenderTextureFormatName(c.from)) + " -> " +
                     std::string(RenderTextureFormatName(c.to)) + (c.cleared ? "" : ", never written"));
        // Targets are created but not cleared here, which the never-written case relies on.
        auto made = [&](RenderTextureFormat f, int size) {
            auto t = std::make_shared<RenderTexture>(size, size, 0, f);
            t->Create();
            return t;
        };
        auto lazy = made(c.from, c.fromSize), written = made(c.from, c.fromSize);
        if (c.cleared) {
            lazy->Clear(value);
            written->Clear(value);
        }
        // Writing one texel of its own value makes it a target with texels.
        written->SetPixel(0, 0, written->GetPixel(0, 0));
        auto fromLazy = made(c.to, c.toSize), fromWritten = made(c.to, c.toSize);
        // Both destinations start with another colour, so a path that left old texels behind would
        // differ from the other in bytes.
        for (const auto& d : {fromLazy, fromWritten}) d->Clear(Color(0.1f, 0.2f, 0.3f, 1));
        Graphics::Blit(lazy.get(), fromLazy, nullptr, 0);
        Graphics::Blit(written.get(), fromWritten, nullptr, 0);
        EXPECT_EQ(fromLazy->ColorBuffer().bytes(), fromWritten->ColorBuffer().bytes());

        // The source and its copy are each changed at a different texel, then read where the other
        // was written. Storage still shared between them would show white in the copy or black in
        // the source; the untouched pair supplies the expected values.
        lazy->SetPixel(0, 0, Color::white());
        fromLazy->SetPixel(1, 1, Color::black());
        EXPECT_EQ(fromLazy->GetPixel(0, 0), fromWritten->GetPixel(0, 0));
        EXPECT_EQ(lazy->GetPixel(1, 1), written->GetPixel(1, 1));
    }
    RenderTexture::SetActive(nullptr);
}

TEST_F(TextureTest, TemporariesComeBackByDescriptor) {
    RenderTextureDescriptor d(480, 270, RenderTextureFormat::ARGBHalf, 0);
    auto a = RenderTexture::GetTemporary(d);
    auto b = RenderTexture::GetTemporary(d);
    ASSERT_TRUE(a && b);
    // The first target is still held, so an equal descriptor must give a second object.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->IsCreated());
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 2u);
    RenderTexture::ReleaseTemporary(a);
    EXPECT_EQ(RenderTexture::GetTemporary(d), a);
    // Depth bits are part of what the pool matches on, so changing them rules out the targets made
    // before.
    d.depthBufferBits = 24;
    auto c = RenderTexture::GetTemporary(d);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->depth(), 24);
    EXPECT_EQ(c->descriptor(), d);
    // Releasing `a` once is enough: it was given back and taken again, which leaves three targets
    // held.
    for (const auto& t : {a, b, c}) RenderTexture::ReleaseTemporary(t);
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);
    RenderTexture::ReleaseUnusedTemporaries();
    // The local pointer keeps the object alive, so it can still be asked after the pool has
    // dropped its device storage.
    EXPECT_FALSE(a->IsCreated());

    // The device decides which formats it can render to.
    EXPECT_TRUE(RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat::ARGBHalf));
    SystemInfo::SetRenderTextureFormatSupported("ARGBHalf", false);
    EXPECT_FALSE(RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat::ARGBHalf));
    // Construction accepts the unsupported format; the refusal comes from Create.
    RenderTexture refused(4, 4, 0, RenderTextureFormat::ARGBHalf);
    EXPECT_FALSE(refused.Create());
    EXPECT_TRUE(Logged("format unsupported - ARGBHalf"));
}

TEST_F(TextureTest, BuiltInTexturesAndArrays) {
    auto white = Texture2D::whiteTexture();
    EXPECT_EQ(white->width(), 4);
    EXPECT_EQ(white->GetPixel(2, 2), Color::white());
    // The built-in black texture has zero alpha, so it equals clear and not opaque black.
    EXPECT_EQ(Texture2D::blackTexture()->GetPixel(0, 0), Color::clear());
    EXPECT_EQ(Texture2D::whiteTexture(), white);

    Texture2DArray array(4, 4, 3, TextureFormat::RGBA32, false);
    EXPECT_EQ(array.depth(), 3);
    EXPECT_TRUE(array.SetPixels(std::vector<Color>(16, Color(0, 0, 1, 1)), 2));
    EXPECT_EQ(array.GetPixels(2)[5], Color(0, 0, 1, 1));
    EXPECT_EQ(array.GetPixels(0)[5], Color::clear());
    // Slices run from 0 to 2, and the 16 colours are the right number, so the slice index is what
    // is refused.
    EXPECT_FALSE(array.SetPixels(std::vector<Color>(16), 3));
    EXPECT_TRUE(array.IsA(Texture::StaticType()));
}

}  // namespace
