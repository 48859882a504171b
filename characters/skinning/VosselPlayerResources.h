#pragma once

#include <memory>
#include <string>
#include <vector>

#include "characters/skinning/VosselAnimation.h"
#include "characters/skinning/VosselBetterList.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Texture.h"
#include "platform/render/CullingGroup.h"
#include "platform/render/MaterialPropertyBlock.h"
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
    VosselMaterial* GetMaterial(int state);
    void EnableKeywords(int index, engine::Material& copy) const;

    // A refresh of one model: the shared clock and culling spheres once per
    // frame, the shared material values once per frame per copy (and on the
    // special material every time).
    void Update(float deltaTime, VosselMaterial& mtrl, engine::Material* specialMat);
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
    static bool IsCrossFadeBlending(const VosselClip* lastPlayedClip, float crossFadeTime, float crossFadeProgress);
    static float CrossFadeBlendFactor(float crossFadeProgress, float crossFadeTime);

    void AddCullingBounds();
    void RemoveCullingBounds(int index);
    void UpdateCullingBounds();
    void UpdateCurrentCullingCamera(engine::Camera* camera);
    void LODSettingChanged(VosselPlayer* player);
    // The mesh of a distance band: band 0 the set's, band d the distance mesh
    // min(d - 1, count - 1) when there is one.
    std::shared_ptr<engine::Mesh> MeshForBand(int band) const;

    // Drops everything; the texture object itself stays.
    void Destroy();
    bool destroyed() const { return destroyed_; }
    // The place of the model that owns `player` in `players`, or -1.
    int IndexOf(const VosselPlayer* player) const;

    // Reset-list entry: the process-wide values back to their start.
    static void ResetStatics();

private:
    static void LookUpPropertyIds();
    void OnCullingStateChanged(const engine::CullingGroupEvent& e);
    double time_ = 0;
    int clockFrame_ = -1;  // the engine frame whose time the clock holds
    // The models' transforms by sphere index, rebuilt from `players` after a
    // sphere is added or removed: moving the spheres reads them every frame.
    std::vector<engine::Ref<engine::Transform>> sphereTransforms_;
    bool sphereTransformsStale_ = true;
    bool destroyed_ = false;
};

}  // namespace kez
