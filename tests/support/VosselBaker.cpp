/*
 * Builds test characters whose pose at any time follows from formulas, so skinning results can be
 * compared with exact values. RootPath and BoneWorld give a bone's pose for a clip and time; Bake
 * samples them at the frame times and writes the same skinning matrices into the JSON fields and
 * into the half-float texels. BundleOf packs that result with the mesh, material and base texture
 * into one bundle in memory, and LoadHero opens it and hands out the loaded assets. Skin works
 * from the same BoneWorld without rounding to float, which makes it the reference for what Bake
 * stores.
 */
#include "tests/support/VosselBaker.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "characters/skinning/VosselUtil.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture.h"
#include "platform/math/Mathf.h"

namespace kez::vossel_test {

using nlohmann::json;
namespace bf = engine::bundle_format;

double Length(D3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Applies o first, then this pose: (a * b).Apply(p) equals a.Apply(b.Apply(p)). That is why the
// new translation is o's translation sent through this whole pose, and why BoneWorld can chain
// parent * offset * swing from left to right.
DPose DPose::operator*(const DPose& o) const {
    DPose out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            out.r[i][j] = 0;
            for (int k = 0; k < 3; ++k) out.r[i][j] += r[i][k] * o.r[k][j];
        }
    out.t = Apply(o.t);
    return out;
}

D3 DPose::Apply(D3 p) const {
    return {r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + t.x, r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + t.y,
            r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + t.z};
}

DPose DPose::Inverse() const {
    DPose out;
    // The transpose is the inverse only because r is a pure rotation; a pose with scale would come
    // out wrong.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.r[i][j] = r[j][i];
    // Here out.t is still zero, so Apply only rotates. The result has to be taken before out.t is
    // set. A translation of (0, 1, 0) without rotation gives (0, -1, 0).
    const D3 back = out.Apply(t);
    out.t = {-back.x, -back.y, -back.z};
    return out;
}

DPose DPose::RotationX(double a) {
    DPose p;
    p.r = {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
    return p;
}
DPose DPose::RotationY(double a) {
    DPose p;
    // A positive angle turns +z towards +x: (0, 0, 1) goes to (sin a, 0, cos a). RootPath's
    // heading and the atan2(x, z) in Bake both rely on this sense.
    p.r = {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}};
    return p;
}
DPose DPose::RotationZ(double a) {
    DPose p;
    p.r = {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
    return p;
}
DPose DPose::Translation(D3 t) {
    DPose p;
    p.t = t;
    return p;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// One full swing per clip and two for Swing2, so the angles at t = length equal those at t = 0 and
// a loop closes without a jump. The phase of 0.3 keeps the upper bone bent at t = 0, by about
// 0.148 rad at amplitude 1, so frame 0 differs from the bind pose.
double Swing1(const ClipPlan& c, double t) { return c.amplitude * 0.7 * std::sin(2 * kPi * t / c.length); }
double Swing2(const ClipPlan& c, double t) { return c.amplitude * 0.5 * std::sin(4 * kPi * t / c.length + 0.3); }

json Floats(const DPose& p) {
    // Column order, element 4 x column + row.
    json a = json::array();
    // Sixteen values per pose, with 0, 0, 0, 1 as the bottom row; the translation therefore lands
    // in elements 12 to 14.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double v = r == 3 ? (c == 3 ? 1 : 0) : (c == 3 ? (r == 0 ? p.t.x : r == 1 ? p.t.y : p.t.z) : p.r[r][c]);
            a.push_back(static_cast<float>(v));
        }
    return a;
}

// A quaternion in x, y, z, w order for a turn by a about the y axis, hence the half angles.
json Yaw(double a) { return json::array({0.0f, static_cast<float>(std::sin(a / 2)), 0.0f, float(std::cos(a / 2))}); }

}  // namespace

DPose Skeleton::RootPath(const ClipPlan& clip, double t) {
    if (clip.motion != Motion::Walk) return {};
    const double w = kTurnRate, v = kWalkSpeed;
    DPose p = DPose::RotationY(w * t);
    // This is the integral of the velocity v * (sin wt, 0, cos wt), the speed along the current
    // heading. The path is a circle of radius 1.5 / 0.8 = 1.875 that starts at the origin facing
    // +z.
    p.t = {v / w * (1 - std::cos(w * t)), 0, v / w * std::sin(w * t)};
    return p;
}

DPose Skeleton::BoneWorld(const ClipPlan& clip, int bone, double t) {
    // A negative time asks for the bind pose: identity root and no swing, whatever the clip.
    // BindWorld passes -1 for this. The bones then stand upright with origins at y = 0, 1 and 2.
    const bool bind = t < 0;
    DPose w = bind ? DPose() : RootPath(clip, t);
    if (bone == 0) return w;
    // The offset comes before the rotation, so the bone swings about its own origin one unit above
    // its parent. The last bone adds its own step to this product and so inherits the swing.
    w = w * DPose::Translation({0, 1, 0}) * DPose::RotationZ(bind ? 0 : Swing1(clip, t));
    if (bone == 1) return w;
    return w * DPose::Translation({0, 1, 0}) * DPose::RotationX(bind ? 0 : Swing2(clip, t));
}

const std::vector<Vertex>& Skeleton::Vertices() {
    static const std::vector<Vertex> vertices = [] {
        std::vector<Vertex> out;
        // Seven heights with two vertices each give 14 vertices. Consecutive pairs form the rungs
        // that MeshFields joins into quads.
        for (double y : {0.1, 0.5, 0.9, 1.1, 1.5, 1.9, 2.3})
            for (double x : {-0.2, 0.25}) {
                Vertex v;
                v.position = {x, y, 0.1 + 0.05 * y};
                // The weights always sum to 1 and shift linearly with height: y = 0.9 gives 0.1 to
                // bone 0 and 0.9 to bone 1. From y = 2 up, the last bone carries everything and
                // the second weight is 0.
                if (y < 1) v = {v.position, 0, 1, 1 - y, y};
                else if (y < 2) v = {v.position, 1, 2, 2 - y, y - 1};
                else v = {v.position, 2, 0, 1, 0};
                out.push_back(v);
            }
        return out;
    }();
    return vertices;
}

D3 Skeleton::Skin(const ClipPlan& clip, double t, const Vertex& v) {
    // The inverse bind pose brings the vertex into the bone's own space, and the posed bone
    // carries it back to model space. In the bind pose the two cancel and the vertex stays put.
    auto one = [&](int b) { return (BoneWorld(clip, b, t) * BindWorld(b).Inverse()).Apply(v.position); };
    D3 out = one(v.bone0) * v.weight0;
    if (v.weight1 != 0) out = out + one(v.bone1) * v.weight1;
    return out;
}

Baked Bake(const std::vector<ClipPlan>& clips, const BakeOptions& options) {
    Baked out;
    out.clips = clips;
    // Texels per frame: three matrix rows for each bone, so 9.
    const int chain = 3 * Skeleton::kBones;
    json fields;
    fields["guid"] = options.guid;
    fields["name"] = options.name;
    fields["lowQuality"] = options.lowQuality;
    fields["bonesChainLength"] = chain;
    fields["rootBoneIndex"] = 0;
    const char* names[] = {"Root", "Spine", "Head"};
    json bones = json::array();
    for (int b = 0; b < Skeleton::kBones; ++b) {
        json bone;
        bone["name"] = names[b];
        bone["guid"] = std::string("bone-") + names[b];
        // The root gets -1 as its parent; the bones form a single chain, each with at most one
        // child.
        bone["parentBoneIndex"] = b - 1;
        bone["childrenBonesIndices"] = b + 1 < Skeleton::kBones ? json::array({b + 1}) : json::array();
        bone["bindpose"] = Floats(Skeleton::BindWorld(b).Inverse());
        bone["isExposed"] = b > 0;
        bones.push_back(bone);
    }
    fields["bones"] = bones;

    // Every frame's 3 x 4 skinning matrix of each bone, row by row.
    std::vector<std::array<float, 4>> texels;
    json jclips = json::array();
    for (const ClipPlan& plan : clips) {
        json c;
        c["name"] = plan.name;
        c["length"] = plan.length;
        c["fps"] = plan.fps;
        c["wrapMode"] = plan.wrapMode == VosselWrapMode::Loop ? "Loop" : "Once";
        // The clip's first texel in the shared texture, so it must be read before this clip's
        // frames are appended. After a first clip of 30 frames the second starts at 30 * 9 = 270.
        c["pixelSegmentation"] = static_cast<int>(texels.size());
        c["rootMotionEnabled"] = plan.rootMotion;
        c["individualDifferenceEnabled"] = plan.individualDifference;
        json events = json::array();
        for (const auto& e : plan.events) events.push_back({{"frameIndex", e.frameIndex}, {"eventId", e.eventId}});
        c["events"] = events;
        // The product is cut to a whole number, and frame times start at 0, so the clip's end is
        // not sampled: 1 s at 30 fps gives 30 frames, the last at 29/30 s.
        const int frames = static_cast<int>(plan.length * static_cast<float>(plan.fps));
        const double dt = 1.0 / plan.fps;
        json jframes = json::array();
        for (int f = 0; f < frames; ++f) {
            const double t = f * dt;
            json frame;
            json floats = json::array();
            json matrices = json::array();
            for (int b = 0; b < Skeleton::kBones; ++b) {
                // One matrix feeds both the JSON and the texels, so the two forms describe the
                // same pose.
                const DPose m = Skeleton::BoneWorld(plan, b, t) * Skeleton::BindWorld(b).Inverse();
                const json column = Floats(m);
                for (const auto& v : column) floats.push_back(v);
                matrices.push_back(column);
                for (int r = 0; r < 3; ++r) {
                    const double tr = r == 0 ? m.t.x : r == 1 ? m.t.y : m.t.z;
                    // A texel holds one row, rotation in the first three channels and translation
                    // in the fourth. The constant bottom row is not stored.
                    texels.push_back({float(m.r[r][0]), float(m.r[r][1]), float(m.r[r][2]), float(tr)});
                }
            }
            if (options.asMatrices) frame["matrices"] = matrices;
            else frame["matrices_float"] = floats;
            // Entering frame f moves the root from frame f - 1 (for a loop,
            // frame 0 comes after the last one; a clip that plays once starts
            // where its frame 0 stands).
            if (plan.motion == Motion::Walk && (f > 0 || plan.wrapMode == VosselWrapMode::Loop)) {
                // RootPath does not repeat after the clip's length, so the loop's frame 0 takes
                // the step that ends at the length. With 1 s at 30 fps it goes from 29/30 to 1 s
                // and moves as far as the other frames.
                const double t0 = f > 0 ? t - dt : plan.length - dt, t1 = f > 0 ? t : plan.length;
                // The step is seen from the root's earlier pose, so it does not depend on where on
                // the circle the root stands.
                const DPose rel = Skeleton::RootPath(plan, t0).Inverse() * Skeleton::RootPath(plan, t1);
                // Direction and distance are stored apart: turning +z by this yaw and scaling by
                // the length gives the step back. At 30 fps the root turns by 0.8 / 30 = 0.0267
                // rad per frame, while the step points along half that angle.
                frame["rootMotionDeltaPositionQ"] = Yaw(std::atan2(rel.t.x, rel.t.z));
                frame["rootMotionDeltaPositionL"] = static_cast<float>(Length(rel.t));
                frame["rootMotionDeltaRotation"] = Yaw(kTurnRate * (t1 - t0));
            }
            jframes.push_back(frame);
        }
        c["frames"] = jframes;
        jclips.push_back(c);
    }
    fields["clips"] = jclips;
    fields["bounds"] = {{"center", {0, 1.2, 0}}, {"extents", {0.5, 1.3, 0.5}}};
    out.textureWidth = options.textureWidth;
    // Rounds up to whole rows: 270 texels at width 32 need 9 rows. Without texels the height is
    // still 1.
    out.textureHeight = std::max<int>(
        1, int((texels.size() + std::size_t(options.textureWidth) - 1) / std::size_t(options.textureWidth)));
    fields["textureWidth"] = out.textureWidth;
    fields["textureHeight"] = out.textureHeight;
    fields["lodDistances"] = options.lodDistances;
    fields["sphereRadius"] = options.sphereRadius;
    out.fields = fields;

    // Eight bytes per texel, four 16-bit halves. The unused end of the last row stays zero.
    out.texels.assign(std::size_t(out.textureWidth) * std::size_t(out.textureHeight) * 8, 0);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        std::uint16_t h[4];
        for (int k = 0; k < 4; ++k) h[k] = engine::Mathf::FloatToHalf(texels[i][std::size_t(k)]);
        std::memcpy(out.texels.data() + 8 * i, h, sizeof h);
    }
    return out;
}

json MeshFields() {
    json vertices = json::array(), uv2 = json::array(), uv3 = json::array(), triangles = json::array();
    const auto& vs = Skeleton::Vertices();
    for (const Vertex& v : vs) {
        for (double c : {v.position.x, v.position.y, v.position.z}) vertices.push_back(static_cast<float>(c));
        uv2.push_back(v.bone0);
        uv2.push_back(static_cast<float>(v.weight0));
        uv3.push_back(v.bone1);
        uv3.push_back(static_cast<float>(v.weight1));
    }
    // Each step joins two neighbouring rungs with two triangles: 14 vertices give 6 quads and 36
    // indices.
    for (int i = 0; i + 3 < static_cast<int>(vs.size()); i += 2)
        for (int k : {i, i + 1, i + 2, i + 1, i + 3, i + 2}) triangles.push_back(k);
    return {{"vertices", vertices}, {"uv2", uv2}, {"uv3", uv3}, {"triangles", triangles}};
}

bf::Bytes BundleOf(const Baked& baked, const std::string& bundleName, int extraMeshes) {
    bf::Writer w(bundleName);
    auto payload = [](const json& fields, std::span<const std::uint8_t> blob = {}) {
        return bf::MakePayload(fields.dump(), blob);
    };
    w.AddEntry("Vossel/hero_mesh", "hero_mesh", "Mesh", payload(MeshFields()));
    std::vector<bf::Reference> lods;
    json lodRefs = json::array();
    for (int i = 0; i < extraMeshes; ++i) {
        // Fewer vertices for each farther band tell the meshes apart.
        json m = MeshFields();
        // Drops one rung per level: lod0 keeps 12 of the 14 vertices and lod1 keeps 10.
        // extraMeshes may be at most 7, where nothing is left.
        const std::size_t keep = Skeleton::Vertices().size() - 2 * std::size_t(i + 1);
        m["vertices"].erase(m["vertices"].begin() + std::ptrdiff_t(3 * keep), m["vertices"].end());
        for (const char* ch : {"uv2", "uv3"}) m[ch].erase(m[ch].begin() + std::ptrdiff_t(2 * keep), m[ch].end());
        // The full index list would point at vertices just removed.
        m["triangles"] = json::array();
        const std::string path = "Vossel/lod" + std::to_string(i);
        // AddEntry's result is what a reference needs, so the meshes go in before the animation.
        // The number in "$ref" is the position in the reference list given with the entry, which
        // is why i serves for both.
        lods.push_back({bf::kLocalBundle, w.AddEntry(path, "lod" + std::to_string(i), "Mesh", payload(m))});
        lodRefs.push_back({{"$ref", i}});
    }
    json anim = baked.fields;
    anim["lodMeshes"] = lodRefs;
    w.AddEntry("Vossel/hero", "hero", "VosselAnimation", payload(anim), lods);
    w.AddEntry("Vossel/hero_tex", "hero_tex", "TextAsset", payload(json::object(), baked.texels));
    const std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    // Added before the material for the same reason; it is the only reference there, hence "$ref"
    // 0.
    const std::uint32_t base =
        w.AddEntry("Vossel/hero_base", "hero_base", "Texture2D",
                   payload({{"width", 4}, {"height", 4}, {"format", "RGBA32"}, {"mipChain", false}}, white));
    w.AddEntry("Vossel/hero_mat", "hero_mat", "Material",
               payload({{"textures", {{"_BaseMap", {{"$ref", 0}}}}}, {"enableInstancing", false}}),
               {{bf::kLocalBundle, base}});
    return w.Finish();
}

HeroAssets LoadHero(const Baked& baked, const std::string& bundleName, int extraMeshes) {
    HeroAssets h;
    std::string error;
    h.bundle = engine::AssetBundle::LoadFromMemory(BundleOf(baked, bundleName, extraMeshes), &error);
    if (!h.bundle) throw std::runtime_error("the test bundle did not open: " + error);
    // Assets are looked up by their short names here, not by the "Vossel/" paths. The animation
    // has to come before the texture, which is created from the raw texels and the animation
    // together.
    h.anim = engine::AssetCast<VosselAnimation>(h.bundle->LoadAsset("hero", VosselAnimation::StaticType()));
    if (!h.anim) throw std::runtime_error("the test bundle's VosselAnimation did not load");
    h.mesh = engine::AssetCast<engine::Mesh>(h.bundle->LoadAsset("hero_mesh", engine::Mesh::StaticType()));
    h.material = engine::AssetCast<engine::Material>(h.bundle->LoadAsset("hero_mat", engine::Material::StaticType()));
    auto raw = engine::AssetCast<engine::TextAsset>(h.bundle->LoadAsset("hero_tex", engine::TextAsset::StaticType()));
    h.texture = VosselUtil::CreateTexture2D(raw.get(), h.anim.get());
    if (!h.mesh || !h.material || !h.texture) throw std::runtime_error("the test bundle is incomplete");
    // The assets stay; the bundle closes, so that the next test may open one of the same name.
    h.bundle->Unload(false);
    return h;
}

}  // namespace kez::vossel_test
