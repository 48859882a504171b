#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "characters/skinning/VosselAnimation.h"
#include "characters/skinning/VosselBetterList.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Texture.h"
#include "platform/loop/Time.h"
#include "platform/render/CullingGroup.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Ref.h"

namespace engine {
class Camera;
class Transform;
}  // namespace engine

namespace kez {

class VosselPlayer;
class VosselPlayerMono;

// Lets work run once per engine frame, whoever asks first.
struct VosselExecuteOncePerFrame {
    int frameCount = -1;
    bool CanBeExecute() const;
    void MarkAsExecuted();
};

// One material copy of a resource set with its own once-per-frame guard.
class VosselMaterial {
public:
    std::shared_ptr<engine::Material> material;
    VosselExecuteOncePerFrame executeOncePerFrame;
    // Destroys the material object and forgets it.
    void Destroy();
};

// What the models of one baked character share: the asset, the mesh, the
// matrix texture, a material copy per state, the clock of looping clips and
// one culling group for all of them.
class VosselPlayerResources {
public:
    static constexpr int queue = 2000;
    static constexpr const char* kBlendKeyword = "_BLEND_ON";
    static constexpr const char* kDissolveKeyword = "_DISSOLVE_EFFECT";
    // Replaceable by the scripts; back to "_VOSSEL_LOW_QUALITY" on reset.
    static std::string lowQualityKeyword;
    // Looked up when the first set is made.
    static int shaderPropID_Vossel_TextureMatrix;
    static int shaderPropID_Vossel_TextureSize_NumPixelsPerFrame;
    static int shaderPropID_Vossel_FrameIndex_PixelSegmentation;
    static int shaderPropID_Vossel_RootMotion;
    static int shaderPropID_Vossel_FrameIndex_PixelSegmentation_Blend_CrossFade;
    static int shaderPropID_Vossel_RootMotion_CrossFade;
    static int shaderPropID_Vossel_DissolveColor;
    static int shaderPropID_Vossel_DissolveGlowRange;
    static int shaderPropID_Vossel_HeightFactor;
    static int shaderPropID_BaseColor;
    static int shaderPropID_BaseMap;
    static constexpr int kCullingGrowth = 100;

    VosselPlayerResources();
    ~VosselPlayerResources();
    VosselPlayerResources(const VosselPlayerResources&) = delete;
    VosselPlayerResources& operator=(const VosselPlayerResources&) = delete;

    std::shared_ptr<VosselAnimation> anim;
    std::shared_ptr<engine::Mesh> mesh;
    std::shared_ptr<engine::Texture> texture;
    std::vector<engine::Ref<VosselPlayerMono>> players;
    std::unique_ptr<engine::CullingGroup> cullingGroup;
    VosselBetterList<engine::BoundingSphere> cullingBounds{kCullingGrowth};
    // Empty until InitMaterial; then one copy per MaterialState.
    std::vector<std::shared_ptr<VosselMaterial>> mtrls;
    VosselExecuteOncePerFrame executeOncePerFrame;

    // The shared clock of looping clips. Kept in double: as a float, frame
    // times stop adding up after some hours of play.
    float Time() const { return static_cast<float>(time_); }
    void SetTime(float value) { time_ = value; }
    double clock() const { return time_; }
    void SetClock(double value) { time_ = value; }

    void InitMaterial(const engine::Material& originalMaterial, engine::HideFlags hideFlags = engine::HideFlags::None);
    // The copy for a state; null before InitMaterial or outside 0..3.
    VosselMaterial* GetMaterial(int state) {
        return state < 0 || std::size_t(state) >= mtrls.size() ? nullptr : mtrls[std::size_t(state)].get();
    }
    void EnableKeywords(int index, engine::Material& copy) const;

    // A refresh of one model: the shared clock and culling spheres once per
    // frame, the shared material values once per frame per copy (and on the
    // special material every time).
    void Update(float deltaTime, VosselMaterial& mtrl, engine::Material* specialMat) {
        // Every model after the first of a frame finds it all done.
        const int frame = engine::Time::frameCount();
        if (specialMat || executeOncePerFrame.frameCount != frame || mtrl.executeOncePerFrame.frameCount != frame ||
            (deltaTime != 0 && clockFrame_ != frame))
            Refresh(deltaTime, mtrl, specialMat);
    }
    // Where a block keeps the values written every frame, so that a player
    // refreshing its own block skips the search.
    struct BlockSlots {
        engine::PropertySlot frame, rootMotion, crossFadeFrame, crossFadeRootMotion;
    };
    // The per-renderer values of the frame into the block.
    void UpdatePlayingData(engine::MaterialPropertyBlock& mpb, const VosselClip& playingClip, float frameIndex,
                           VosselFrame& frame, bool rootMotionEnabled, VosselClip* lastPlayedClip,
                           float frameIndex_crossFade, float crossFadeTime, float crossFadeProgress,
                           BlockSlots* slots = nullptr);
    // Straight pointers to the values of a renderer's block that a frame
    // rewrites, good while the block's version holds.
    struct DirectValues {
        engine::Vector4* frame = nullptr;
        engine::Matrix4x4* rootMotion = nullptr;
        std::uint64_t blockVersion = 0;
    };
    // The same into the renderer's own block: through `direct` while it
    // holds and no cross-fade blends, else through the block (and then
    // `direct` is taken again).
    void UpdatePlayingData(engine::Renderer& renderer, const VosselClip& playingClip, float frameIndex,
                           VosselFrame& frame, bool rootMotionEnabled, VosselClip* lastPlayedClip,
                           float frameIndex_crossFade, float crossFadeTime, float crossFadeProgress,
                           DirectValues& direct);
    static bool IsCrossFadeBlending(const VosselClip* lastPlayedClip, float crossFadeTime, float crossFadeProgress) {
        return lastPlayedClip != nullptr && crossFadeTime > 0 && crossFadeProgress <= crossFadeTime;
    }
    static float CrossFadeBlendFactor(float crossFadeProgress, float crossFadeTime) {
        return std::clamp(crossFadeProgress / crossFadeTime, 0.f, 1.f);
    }

    void AddCullingBounds();
    void RemoveCullingBounds(int index);
    void UpdateCullingBounds();
    void UpdateCurrentCullingCamera(engine::Camera* camera);
    void LODSettingChanged(VosselPlayer* player);
    // The mesh of a distance band: band 0 the set's, band d the distance mesh
    // min(d - 1, count - 1) when there is one.
    std::shared_ptr<engine::Mesh> MeshForBand(int band) const;

    // What a model's step goes through, kept by the model's place in
    // `players`: models step in that order, so a step fetches ahead what
    // the models a few places on will read. Hints only: a stale one costs a
    // wasted fetch, never a read.
    struct StepAddresses {
        const void* player = nullptr;
        const void* renderer = nullptr;
        const void* frameValue = nullptr;
        const void* rootValue = nullptr;
    };
    // Notes the model's addresses at its place (`place` is its guess, kept
    // right) and fetches those of the model kStepsAhead places on.
    void NoteStep(int& place, const StepAddresses& mine) {
        const std::size_t at = std::size_t(place);
        const std::size_t n = stepAddresses_.size();
        // A place out of range reads as a huge one.
        if (at >= n || stepAddresses_[at].player != mine.player) {
            FindStepPlace(place, mine);
            return;
        }
        StepAddresses& noted = stepAddresses_[at];
        // Field by field: a whole-struct copy here compiles to a slow string move.
        noted.renderer = mine.renderer;
        noted.frameValue = mine.frameValue;
        noted.rootValue = mine.rootValue;
        if (at + kStepsAhead < n) FetchStepAhead(stepAddresses_[at + kStepsAhead]);
    }
    static constexpr int kStepsAhead = 3;

    // Drops everything; the texture object itself stays.
    void Destroy();
    bool destroyed() const { return destroyed_; }
    // The place of the model that owns `player` in `players`, or -1.
    int IndexOf(const VosselPlayer* player) const;

    // Reset-list entry: the process-wide values back to their start.
    static void ResetStatics();

private:
    static void LookUpPropertyIds();
    void Refresh(float deltaTime, VosselMaterial& mtrl, engine::Material* specialMat);
    void FindStepPlace(int& place, const StepAddresses& mine);
    static void FetchStepAhead(const StepAddresses& next) {
        const char* p = static_cast<const char*>(next.player);
        if (!p) return;
        // A steady step reads the player's first three lines (pooled players
        // start on a line).
        __builtin_prefetch(p, 1);
        __builtin_prefetch(p + 64, 1);
        __builtin_prefetch(p + 128, 1);
        if (next.renderer) __builtin_prefetch(next.renderer);
        __builtin_prefetch(next.frameValue, 1);
        if (next.rootValue) __builtin_prefetch(next.rootValue, 1);
    }
    void OnCullingStateChanged(const engine::CullingGroupEvent& e);
    double time_ = 0;
    int clockFrame_ = -1;  // the engine frame whose time the clock holds
    // The models' transforms by sphere index, rebuilt from `players` after a
    // sphere is added or removed: moving the spheres reads them every frame.
    std::vector<engine::Ref<engine::Transform>> sphereTransforms_;
    bool sphereTransformsStale_ = true;
    // The same as raw pointers, read from the handles while the count of
    // cleared handles was spheresAt_.
    std::vector<const engine::Transform*> sphereTransformPtrs_;
    std::uint64_t spheresAt_ = UINT64_MAX;
    std::vector<StepAddresses> stepAddresses_;
    bool destroyed_ = false;
};

}  // namespace kez
