#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/Asset.h"
#include "platform/assets/Mesh.h"
#include "platform/math/Bounds.h"
#include "platform/math/Matrix4x4.h"
#include "platform/math/Quaternion.h"
#include "platform/scene/Ref.h"

namespace engine {
class Transform;
}

namespace kez {

enum class VosselWrapMode { Once = 0, Loop = 1 };

// The four material copies of a resource set: bit 0 blends a cross-fade,
// bit 1 dissolves.
enum class MaterialState { Normal = 0, BlendOn = 1, DissolveOn = 2, BlendOn_DissolveOn = 3, Count = 4 };

struct VosselAnimEvent {
    int frameIndex = 0;
    int eventId = 0;
    // Later frames sort first; never 0.
    int CompareTo(const VosselAnimEvent& other) const { return frameIndex > other.frameIndex ? -1 : 1; }
};

// One baked frame: the skinning matrix of every bone and the root motion
// that entering the frame applies.
class VosselFrame {
public:
    // 16 per bone, bone b at 16 b, each matrix in column order.
    std::vector<float> matrices_float;
    engine::Quaternion rootMotionDeltaPositionQ = engine::Quaternion::identity();
    float rootMotionDeltaPositionL = 0;
    engine::Quaternion rootMotionDeltaRotation = engine::Quaternion::identity();
    // The same matrices in matrix form; may be empty.
    std::vector<engine::Matrix4x4> matrices;

    // From `matrices` below its length, else from the floats at 16 index
    // (identity when the floats do not reach that far).
    engine::Matrix4x4 GetMatrix(int index) const;
    // The inverse of the root bone's matrix, kept after the first call
    // whatever index later calls pass.
    const engine::Matrix4x4& RootMotionInv(int rootBoneIndex) {
        if (!rootMotionInvComputed_) ComputeRootMotionInv(rootBoneIndex);
        return rootMotionInv_;
    }
    void Matrix2Array();
    void ClearMatrices() { matrices.clear(); }

private:
    void ComputeRootMotionInv(int rootBoneIndex);
    engine::Matrix4x4 rootMotionInv_;
    bool rootMotionInvComputed_ = false;
};

struct VosselClip {
    std::string name;
    float length = 0;
    int fps = 0;
    VosselWrapMode wrapMode = VosselWrapMode::Once;
    std::vector<VosselFrame> frames;
    int pixelSegmentation = 0;
    bool rootMotionEnabled = false;
    bool individualDifferenceEnabled = false;
    std::vector<VosselAnimEvent> events;

    int FrameCount() const { return static_cast<int>(frames.size()); }

    // The last frame index worked out for a time, with what it came from:
    // the models of a set read the same clip at the same clock each frame.
    struct FrameIndexMemo {
        double time = std::numeric_limits<double>::quiet_NaN();
        float length = 0;
        int fps = 0, count = 0;
        float index = 0;
    };
    mutable FrameIndexMemo frameIndexMemo;
};

class VosselBone {
public:
    // The scene transform used while baking; never set at run time.
    engine::Ref<engine::Transform> transform;
    engine::Matrix4x4 bindpose = engine::Matrix4x4::identity();
    int parentBoneIndex = -1;
    std::vector<int> childrenBonesIndices;
    engine::Matrix4x4 animationMatrix = engine::Matrix4x4::identity();
    std::string name;
    std::string guid;
    bool isExposed = false;

    // Computed once, on first read.
    const engine::Matrix4x4& BindposeInv() const;

private:
    mutable engine::Matrix4x4 bindposeInv_;
    mutable bool bindposeInvComputed_ = false;
};

// Belongs to the baking tool: a pair of bones in a chain.
struct VosselBonesPair {
    int boneIndex0 = 0;
    int boneIndex1 = 0;
    float indexInChain = -1;
    bool reverse = false;
    bool operator==(const VosselBonesPair& o) const {
        return (boneIndex0 == o.boneIndex0 && boneIndex1 == o.boneIndex1) ||
               (boneIndex0 == o.boneIndex1 && boneIndex1 == o.boneIndex0);
    }
};

// The baked GPU-skinning asset of one model. Read from bundles as the asset
// type "VosselAnimation" (fields in characters/README.md); a payload whose
// frames, indices or clip timing would break playback is refused.
class VosselAnimation : public engine::Asset {
    KEZ_OBJECT_TYPE_DECL(VosselAnimation)
public:
    VosselAnimation() = default;

    std::string guid;
    bool lowQuality = false;
    std::vector<VosselBone> bones;
    int bonesChainLength = 0;
    int rootBoneIndex = 0;
    std::vector<std::shared_ptr<VosselClip>> clips;
    engine::Bounds bounds;
    int textureWidth = 0;
    int textureHeight = 0;
    std::vector<float> lodDistances;
    std::vector<std::shared_ptr<engine::Mesh>> lodMeshes;
    float sphereRadius = 1;

    // The display name (the object's name).
    const std::string& displayName() const { return name(); }

    // Frames to float arrays only (an asset-preparation step).
    void ChangeFormat();

    // Why this asset cannot be played, or "" when it can.
    std::string Check() const;

    // Reads the fields of a bundle payload (references resolved through
    // `ctx`); null with ctx.error set when they are malformed or fail Check.
    static std::shared_ptr<VosselAnimation> FromPayload(engine::AssetLoadContext& ctx);
    // Makes "VosselAnimation" a type that bundles and kez-pack know.
    static void RegisterAssetType();

protected:
    void OnUnload() override;
};

}  // namespace kez
