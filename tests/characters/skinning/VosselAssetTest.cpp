/*
 * Checks what the skinning code reads from a bundle and works out from it before a model plays.
 * Bake makes a three-bone hero, LoadHero passes it through a bundle, and the tests compare fields,
 * frame matrices and the matrix texture with what was baked. Spoiled payloads have to be refused
 * when the asset is loaded, with the reason in the log collected by the fixture. The remaining
 * tests give the half-float, time, bone-path and MD5 helpers fixed inputs with known answers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "characters/skinning/VosselAnimation.h"
#include "characters/skinning/VosselUtil.h"
#include "platform/math/Mathf.h"
#include "tests/characters/skinning/SkinningFixture.h"

namespace kez::vossel_test {
namespace {

using nlohmann::json;
using AssetTest = SkinningTest;

// Idle has 1 * 30 = 30 frames and attack 0.5 * 20 = 10, so the pair fills 40 frames of the matrix
// texture. Idle's one event has id 7 and sits at frame 3. The numbers expected in the tests below
// follow from these.
std::vector<ClipPlan> TwoClips() {
    ClipPlan idle{"idle", 1, 30, VosselWrapMode::Loop};
    idle.events = {{3, 7}};
    ClipPlan attack{"attack", 0.5f, 20, VosselWrapMode::Once};
    return {idle, attack};
}

TEST_F(AssetTest, ReadsTheBakedAssetFromABundle) {
    const Baked baked = Bake(TwoClips(), {.lowQuality = true, .lodDistances = {10, 20}, .sphereRadius = 0.5f});
    const HeroAssets h = LoadHero(baked, "vossel/hero.bytes", 2);
    const VosselAnimation& a = *h.anim;
    EXPECT_EQ(a.guid, "vossel-hero");
    EXPECT_EQ(a.displayName(), "Hero");
    EXPECT_TRUE(a.lowQuality);
    ASSERT_EQ(a.bones.size(), 3u);
    EXPECT_EQ(a.bones[2].parentBoneIndex, 1);
    EXPECT_EQ(a.bones[0].childrenBonesIndices, std::vector<int>{1});
    EXPECT_TRUE(a.bones[1].isExposed);
    // Nine texels hold one frame of the three bones.
    EXPECT_EQ(a.bonesChainLength, 9);
    ASSERT_EQ(a.clips.size(), 2u);
    EXPECT_EQ(a.clips[0]->FrameCount(), 30);
    EXPECT_EQ(a.clips[1]->FrameCount(), 10);
    // Attack's matrices start behind idle's 30 frames, at texel 30 * 9 = 270.
    EXPECT_EQ(a.clips[1]->pixelSegmentation, 30 * 9);
    EXPECT_EQ(a.clips[1]->wrapMode, VosselWrapMode::Once);
    ASSERT_EQ(a.clips[0]->events.size(), 1u);
    EXPECT_EQ(a.clips[0]->events[0].eventId, 7);
    EXPECT_EQ(a.textureWidth, 32);
    // 40 frames of 9 texels are 360 texels; at 32 to a row that is 11.25 rows, rounded up to 12.
    EXPECT_EQ(a.textureHeight, (40 * 9 + 31) / 32);
    EXPECT_EQ(a.lodDistances, (std::vector<float>{10, 20}));
    ASSERT_EQ(a.lodMeshes.size(), 2u);
    EXPECT_NE(a.lodMeshes[0], nullptr);
    // Each level of detail must get a mesh of its own, not the same one twice.
    EXPECT_NE(a.lodMeshes[0], a.lodMeshes[1]);
    EXPECT_FLOAT_EQ(a.sphereRadius, 0.5f);
    EXPECT_FLOAT_EQ(a.bounds.extents.y, 1.3f);
    // The bind pose of bone 1 is its inverse rest placement.
    EXPECT_FLOAT_EQ(a.bones[1].BindposeInv().m13, 1.f);
    EXPECT_TRUE(errors.empty());
}

// A frame in either form gives the same matrices; the cached root inverse
// keeps the first bone it was asked for.
TEST_F(AssetTest, FramesAnswerFromMatricesOrFloats) {
    const Baked floats = Bake({ClipPlan{"walk", 1, 10, VosselWrapMode::Loop, Motion::Walk}});
    const Baked matrices = Bake({ClipPlan{"walk", 1, 10, VosselWrapMode::Loop, Motion::Walk}}, {.asMatrices = true});
    const HeroAssets a = LoadHero(floats, "vossel/a.bytes");
    const HeroAssets b = LoadHero(matrices, "vossel/b.bytes");
    // These are references into the loaded clips, not copies, so the ChangeFormat call further
    // down is seen through fb.
    VosselFrame& fa = a.anim->clips[0]->frames[4];
    VosselFrame& fb = b.anim->clips[0]->frames[4];
    EXPECT_TRUE(fa.matrices.empty());
    EXPECT_EQ(fb.matrices.size(), 3u);
    EXPECT_TRUE(fb.matrices_float.empty());
    for (int bone = 0; bone < 3; ++bone)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(fa.GetMatrix(bone)(r, c), fb.GetMatrix(bone)(r, c));

    // matrices shorter than the bones: the rest comes from the floats.
    VosselFrame mixed = fa;
    // One matrix for three bones: bone 0 answers with this translation, while bone 2 lies past the
    // end and is read from the floats.
    mixed.matrices = {engine::Matrix4x4::Translate({9, 9, 9})};
    EXPECT_EQ(mixed.GetMatrix(0).m03, 9);
    EXPECT_EQ(mixed.GetMatrix(2)(1, 3), fa.GetMatrix(2)(1, 3));

    const engine::Matrix4x4 rootInv = fa.RootMotionInv(0);
    EXPECT_NEAR((rootInv * fa.GetMatrix(0))(0, 3), 0, 1e-6);
    // Bone 0 was asked for first, so bone 2 gets bone 0's inverse. Swapping the two calls would
    // change both answers.
    EXPECT_EQ(fa.RootMotionInv(2).m03, rootInv.m03);

    // ChangeFormat leaves float arrays only, with the same values.
    b.anim->ChangeFormat();
    EXPECT_TRUE(fb.matrices.empty());
    // Three bones of 16 floats each.
    ASSERT_EQ(fb.matrices_float.size(), 48u);
    EXPECT_EQ(fb.matrices_float, fa.matrices_float);
}

// CompareTo puts the record with the later frame first, and a record compared with itself gives 1,
// not 0. A pair of bones is equal whichever bone comes first, and the further fields of the pair
// do not count.
TEST_F(AssetTest, RecordsCompareAsTheirRulesSay) {
    const VosselAnimEvent early{2, 1}, late{5, 1};
    EXPECT_EQ(late.CompareTo(early), -1);
    EXPECT_EQ(early.CompareTo(late), 1);
    EXPECT_EQ(early.CompareTo(early), 1);
    EXPECT_EQ((VosselBonesPair{1, 2}), (VosselBonesPair{2, 1, 3, true}));
    EXPECT_FALSE((VosselBonesPair{1, 2}) == (VosselBonesPair{1, 3}));
}

// Each bad payload fails its asset with a reason naming the fault; the
// bundle and its other assets stay usable.
TEST_F(AssetTest, RefusesPayloadsThatWouldBreakPlayback) {
    // The numbers in the reasons come from this asset. A frame needs 3 * 16 = 48 floats, so one
    // erased leaves 47. Attack needs 10 * 9 = 90 texels: from its baked start at 270 it ends at
    // 360, but from 300 it would end at 390, past the 32 * 12 = 384 texels of the texture.
    const Baked good = Bake(TwoClips());
    const struct {
        const char* what;
        // Changes one thing in the good fields, so the refusal can only come from that change.
        std::function<void(json&)> spoil;
        // A part of the logged text, long enough to tell this fault from the others.
        const char* reason;
    } cases[] = {
        {"a frame short of a float", [](json& f) { f["clips"][0]["frames"][3]["matrices_float"].erase(0); },
         "clips[0].frames[3] holds 47 floats and 0 matrices for 3 bones"},
        {"a frame with too few matrices",
         [](json& f) {
             // The floats have to go as well, since they would fill in for the bones that the
             // single matrix leaves out.
             f["clips"][0]["frames"][0].erase("matrices_float");
             f["clips"][0]["frames"][0]["matrices"] =
                 json::array({json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
         },
         "holds 0 floats and 1 matrices"},
        {"a parent outside the bones", [](json& f) { f["bones"][1]["parentBoneIndex"] = 3; },
         "bones[1].parentBoneIndex"},
        {"a bone its own parent", [](json& f) { f["bones"][1]["parentBoneIndex"] = 1; }, "is not another bone"},
        {"a child outside the bones", [](json& f) { f["bones"][0]["childrenBonesIndices"] = {-1}; },
         "childrenBonesIndices holds -1"},
        {"a root outside the bones", [](json& f) { f["rootBoneIndex"] = 3; }, "rootBoneIndex 3 is not a bone"},
        {"a clip of no length", [](json& f) { f["clips"][1]["length"] = 0; }, "clips[1] (attack) has no length"},
        {"a clip of negative length", [](json& f) { f["clips"][1]["length"] = -1; }, "has no length"},
        {"a clip without frame rate", [](json& f) { f["clips"][0]["fps"] = 0; }, "clips[0] (idle) has no frame rate"},
        {"a clip without frames", [](json& f) { f["clips"][1]["frames"] = json::array(); }, "has no frames"},
        {"an event past the frames", [](json& f) { f["clips"][0]["events"][0]["frameIndex"] = 30; },
         "has an event at frame 30 of 30"},
        {"a clip past the texture", [](json& f) { f["clips"][1]["pixelSegmentation"] = 300; },
         "lies outside the matrix texture"},
        {"a negative clip offset", [](json& f) { f["clips"][0]["pixelSegmentation"] = -9; },
         "lies outside the matrix texture"},
        {"no texture size", [](json& f) { f["textureWidth"] = 0; }, "0 x 12 is not a texture size"},
        {"no texel count per frame", [](json& f) { f["bonesChainLength"] = 0; }, "bonesChainLength must be above 0"},
        {"no bones", [](json& f) { f["bones"] = json::array(); }, "the asset has no bones"},
        {"an unknown wrap mode", [](json& f) { f["clips"][0]["wrapMode"] = 2; }, "clips[0].wrapMode"},
        {"a bind pose of 15 numbers", [](json& f) { f["bones"][2]["bindpose"].erase(0); },
         "bones[2].bindpose: a matrix needs 16 numbers"},
        {"a frame rate as text", [](json& f) { f["clips"][0]["fps"] = "thirty"; }, "clips[0].fps: not an integer"},
        {"a float beyond the float range", [](json& f) { f["clips"][0]["frames"][0]["matrices_float"][0] = 1e300; },
         "not a finite float"},
        {"a negative sphere", [](json& f) { f["sphereRadius"] = -1; }, "sphereRadius must be 0 or more"},
        {"bones that are not objects", [](json& f) { f["bones"][0] = 5; }, "bones[0]: not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the faults from adding up.
        Baked bad = good;
        c.spoil(bad.fields);
        // Without this, a text logged by an earlier case could satisfy the check for this one.
        errors.clear();
        std::string error;
        auto bundle = engine::AssetBundle::LoadFromMemory(BundleOf(bad, "vossel/bad.bytes"), &error);
        // The bundle itself still loads; the fault comes up only when the asset is asked for.
        ASSERT_NE(bundle, nullptr) << error;
        EXPECT_EQ(bundle->LoadAsset("hero", VosselAnimation::StaticType()), nullptr);
        EXPECT_TRUE(Logged(c.reason)) << (errors.empty() ? "nothing logged" : errors.front());
        EXPECT_NE(bundle->LoadAsset("hero_mesh", engine::Mesh::StaticType()), nullptr);
        // The next case loads a bundle under the same path, so this one is unloaded first.
        bundle->Unload(true);
    }
}

// The raw texels must arrive in the texture unchanged, byte for byte. The size of the data has to
// match the asset's texture exactly: both too few and too many bytes give null.
TEST_F(AssetTest, BuildsTheMatrixTextureFromRawTexels) {
    const Baked baked = Bake(TwoClips());
    const HeroAssets h = LoadHero(baked);
    const engine::Texture2D& t = *h.texture;
    EXPECT_EQ(t.width(), 32);
    EXPECT_EQ(t.height(), baked.textureHeight);
    EXPECT_EQ(t.format(), engine::TextureFormat::RGBAHalf);
    EXPECT_EQ(t.mipmapCount(), 1);
    EXPECT_TRUE(t.linear());
    EXPECT_FALSE(t.isReadable());
    EXPECT_EQ(t.filterMode, engine::FilterMode::Bilinear);
    EXPECT_EQ(std::memcmp(t.image().bytes().data(), baked.texels.data(), baked.texels.size()), 0);

    engine::TextAsset raw(baked.texels);
    EXPECT_EQ(VosselUtil::CreateTexture2D(nullptr, h.anim.get()), nullptr);
    EXPECT_EQ(VosselUtil::CreateTexture2D(&raw, nullptr), nullptr);
    // Null arguments are turned down silently, unlike the wrong sizes below, so this check has to
    // stand before them.
    EXPECT_TRUE(errors.empty());
    // One byte short is enough to be refused.
    std::vector<std::uint8_t> shortBytes(baked.texels.begin(), baked.texels.end() - 1);
    engine::TextAsset truncated(shortBytes);
    EXPECT_EQ(VosselUtil::CreateTexture2D(&truncated, h.anim.get()), nullptr);
    EXPECT_TRUE(Logged("the raw data holds " + std::to_string(shortBytes.size()) + " bytes"));
    std::vector<std::uint8_t> longBytes = baked.texels;
    // Eight bytes are one whole RGBAHalf texel (four halves of two bytes), so the padded data is
    // still a whole number of texels and fails on its size alone.
    longBytes.resize(longBytes.size() + 8);
    engine::TextAsset padded(longBytes);
    EXPECT_EQ(VosselUtil::CreateTexture2D(&padded, h.anim.get()), nullptr);
}

// The stand-in's half floats against the compiler's IEEE binary16 (ties to even).
TEST_F(AssetTest, HalfTexelsFollowIeeeBinary16) {
    // The bits are copied out with memcpy because reading them through a pointer of another type
    // would be undefined behaviour.
    auto reference = [](float f) {
        const _Float16 h = static_cast<_Float16>(f);
        std::uint16_t bits;
        std::memcpy(&bits, &h, sizeof bits);
        return bits;
    };
    // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (std::uint32_t b = 0; b <= 0xFFFF; ++b) {
        _Float16 h;
        const std::uint16_t bits = static_cast<std::uint16_t>(b);
        std::memcpy(&h, &bits, sizeof h);
        const float want = static_cast<float>(h), got = engine::Mathf::HalfToFloat(bits);
        // NaN is unequal to itself and its payload may change on the way, so only the form is
        // checked: all exponent bits (0x7C00) set and a mantissa (0x03FF) that is not zero, which
        // would mean infinity.
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(got)) << b;
            ASSERT_EQ(engine::Mathf::FloatToHalf(got) & 0x7C00u, 0x7C00u) << b;
            ASSERT_NE(engine::Mathf::FloatToHalf(got) & 0x03FFu, 0u) << b;
            continue;
        }
        // Comparing bytes tells -0 from 0, which == would take as equal.
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << b;
        if (std::isinf(want)) continue;
        // The half itself, its float neighbours and the midpoints to the next half.
        const float next = static_cast<float>(static_cast<_Float16>(std::nextafter(want, want + (want >= 0 ? 1 : -1))));
        std::vector<float> probes = {want, std::nextafter(want, 0.f), std::nextafter(want, 2 * want + 1)};
        if (!std::isinf(next) && next != want) {
            const float mid = want + (next - want) / 2;
            probes.insert(probes.end(), {mid, std::nextafter(mid, want), std::nextafter(mid, next)});
        }
        for (float f : probes) ASSERT_EQ(engine::Mathf::FloatToHalf(f), reference(f)) << b << " probe " << f;
    }
    // The borders of the format: 65504 is the largest finite half, and 65520, midway to 65536,
    // already becomes infinity while 65519.99 does not. At the small end 2.98023224e-8 is half the
    // smallest subnormal and ties to zero, and the next float above it rounds up. 6.10351562e-5 is
    // the smallest normal half.
    for (float f : {65504.f, 65519.99f, 65520.f, 1e9f, -65520.f, 5.96046448e-8f, 2.98023224e-8f, 2.98023259e-8f,
                    6.10351562e-5f, 6.09755516e-5f, -0.f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(engine::Mathf::FloatToHalf(f), reference(f)) << f;
    EXPECT_EQ(engine::Mathf::FloatToHalf(std::nanf("")) & 0x7C00u, 0x7C00u);
    EXPECT_NE(engine::Mathf::FloatToHalf(std::nanf("")) & 0x03FFu, 0u);
}

// Normalised time runs over the last frame index, not the frame count: with 30 frames, 0.5 gives
// 0.5 * 29 = 14.5 and so frame 14, and frame 10 gives 10 / 29. Values outside the clip are clamped
// to its ends, and a null clip answers 0.
TEST_F(AssetTest, UtilitiesMapTimesFramesAndBones) {
    VosselClip clip;
    clip.length = 1;
    clip.fps = 30;
    const struct {
        float normalized;
        int frame;
    } toFrame[] = {{-1, 0}, {0, 0}, {0.5f, 14}, {1, 29}, {3, 29}};
    for (const auto& c : toFrame) EXPECT_EQ(VosselUtil::NormalizeTimeToFrameIndex(&clip, c.normalized), c.frame);
    EXPECT_EQ(VosselUtil::NormalizeTimeToFrameIndex(nullptr, 0.5f), 0);
    const struct {
        int frame;
        float normalized;
    } toTime[] = {{-3, 0}, {0, 0}, {29, 1}, {40, 1}};
    for (const auto& c : toTime) EXPECT_FLOAT_EQ(VosselUtil::FrameIndexToNormalizedTime(&clip, c.frame), c.normalized);
    EXPECT_NEAR(VosselUtil::FrameIndexToNormalizedTime(&clip, 10), 10.f / 29, 1e-7);
    EXPECT_EQ(VosselUtil::FrameIndexToNormalizedTime(nullptr, 3), 0);
    // One frame (or none) spans no time: 0, where n - 1 would divide by zero.
    for (float length : {1.f / 30, 0.f, 0.01f}) {
        // At 30 fps a length of 1/30 holds one frame, while 0.01 holds 0.3 of a frame and so none.
        clip.length = length;
        EXPECT_EQ(VosselUtil::FrameIndexToNormalizedTime(&clip, 0), 0) << length;
        EXPECT_EQ(VosselUtil::FrameIndexToNormalizedTime(&clip, 5), 0) << length;
    }

    const HeroAssets h = LoadHero(Bake(TwoClips()));
    // The path is built by going from the bone up through its parents, and it is read from the
    // root down.
    EXPECT_EQ(VosselUtil::BoneHierarchyPath(h.anim.get(), 2), "Root/Spine/Head");
    EXPECT_EQ(VosselUtil::BoneHierarchyPath(h.anim.get(), 0), "Root");
    EXPECT_EQ(VosselUtil::BoneHierarchyPath(h.anim.get(), 3), std::nullopt);
    EXPECT_EQ(VosselUtil::BoneHierarchyPath(h.anim.get(), -1), std::nullopt);
    // The cast picks the overload, as a bare nullptr would fit both; each has to cope with null.
    EXPECT_EQ(VosselUtil::BoneHierarchyPath(static_cast<const VosselAnimation*>(nullptr), 0), std::nullopt);
    EXPECT_EQ(VosselUtil::BoneHierarchyPath(static_cast<const std::vector<VosselBone>*>(nullptr), 0), std::nullopt);
    // Each level below the root is indented by four more spaces.
    EXPECT_EQ(VosselUtil::BonesHierarchyTree(h.anim.get()), "Root\n    Spine\n        Head\n");
    EXPECT_EQ(VosselUtil::BonesHierarchyTree(nullptr), std::nullopt);

    // A parent chain that loops (made at run time) still ends.
    std::vector<VosselBone> loop(2);
    loop[0].name = "a", loop[0].parentBoneIndex = 1;
    loop[1].name = "b", loop[1].parentBoneIndex = 0;
    // From bone 0 the walk goes to its parent b, whose parent is bone 0 again, so it stops there
    // with each name used once.
    EXPECT_EQ(VosselUtil::BoneHierarchyPath(&loop, 0), "b/a");
}

// Besides short texts, the list covers input of more than one 64-byte block. The 62-character text
// leaves no room for the padding byte and the 8-byte length, so it needs a second block, and the
// 80-character one is longer than a block by itself.
TEST_F(AssetTest, MD5MatchesTheRfc1321Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors) EXPECT_EQ(VosselUtil::MD5(text), digest) << text;
}

}  // namespace
}  // namespace kez::vossel_test
