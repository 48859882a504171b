#pragma once

// A baker for GPU-skinning tests: an analytic three-bone skeleton (a root,
// a bone swinging about z above it, one swinging about x above that) baked
// into a VosselAnimation payload and its half-float matrix texture with the
// texel layout of characters/README.md, with the double-precision reference
// (bone poses, linear-blend skinning, root path) beside it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/skinning/VosselAnimation.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/BundleFormat.h"
#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"

namespace kez::vossel_test {

struct D3 {
    double x = 0, y = 0, z = 0;
    D3 operator+(D3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator-(D3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
};
double Length(D3 v);

// A rigid transform in double: rotation r (rows) and translation t.
struct DPose {
    std::array<std::array<double, 3>, 3> r{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    D3 t;
    DPose operator*(const DPose& o) const;
    D3 Apply(D3 p) const;
    DPose Inverse() const;
    static DPose RotationX(double radians);
    static DPose RotationY(double radians);
    static DPose RotationZ(double radians);
    static DPose Translation(D3 t);
};

enum class Motion { Swing, Walk };

struct ClipPlan {
    std::string name;
    float length = 1;
    int fps = 30;
    VosselWrapMode wrapMode = VosselWrapMode::Loop;
    Motion motion = Motion::Swing;
    double amplitude = 1;  // scales the swing angles
    bool rootMotion = false;
    bool individualDifference = false;
    std::vector<VosselAnimEvent> events = {};
};

// Walk: the root goes forward at kWalkSpeed and turns at kTurnRate.
constexpr double kWalkSpeed = 1.5;  // m/s
constexpr double kTurnRate = 0.8;   // rad/s

struct Vertex {
    D3 position;  // bind pose, model space
    int bone0 = 0, bone1 = 0;
    double weight0 = 1, weight1 = 0;
};

class Skeleton {
public:
    static constexpr int kBones = 3;
    // Bone b in model space at clip time t (the root carries the walk path).
    static DPose BoneWorld(const ClipPlan& clip, int bone, double t);
    static DPose BindWorld(int bone) { return BoneWorld(ClipPlan{}, bone, -1); }
    static DPose RootPath(const ClipPlan& clip, double t);
    static const std::vector<Vertex>& Vertices();
    // Linear-blend skinning of a vertex at clip time t, model space.
    static D3 Skin(const ClipPlan& clip, double t, const Vertex& v);
};

struct Baked {
    nlohmann::json fields;             // the VosselAnimation payload fields
    std::vector<std::uint8_t> texels;  // raw RGBA half texels
    int textureWidth = 0, textureHeight = 0;
    std::vector<ClipPlan> clips;
};

struct BakeOptions {
    std::string guid = "vossel-hero";
    std::string name = "Hero";
    bool lowQuality = false;
    int textureWidth = 32;
    bool asMatrices = false;  // frames as matrices instead of float arrays
    std::vector<float> lodDistances = {};
    float sphereRadius = 1;
};

Baked Bake(const std::vector<ClipPlan>& clips, const BakeOptions& options = {});

// The test mesh: bind-pose vertices with (bone, weight) pairs in uv2 and uv3.
nlohmann::json MeshFields();

// A bundle with the asset "Vossel/hero" (VosselAnimation), its raw texels
// "Vossel/hero_tex" (TextAsset), the mesh "Vossel/hero_mesh", a base texture
// "Vossel/hero_base" and the material "Vossel/hero_mat" that shows it as
// "_BaseMap". `extraMeshes` distance meshes follow as "Vossel/lod<i>".
engine::bundle_format::Bytes BundleOf(const Baked& baked, const std::string& bundleName = "vossel/hero.bytes",
                                      int extraMeshes = 0);

// What one test needs of a loaded bundle.
struct HeroAssets {
    std::shared_ptr<engine::AssetBundle> bundle;
    std::shared_ptr<VosselAnimation> anim;
    std::shared_ptr<engine::Mesh> mesh;
    std::shared_ptr<engine::Material> material;
    std::shared_ptr<engine::Texture2D> texture;
};
HeroAssets LoadHero(const Baked& baked, const std::string& bundleName = "vossel/hero.bytes", int extraMeshes = 0);

}  // namespace kez::vossel_test
