#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "characters/skinning/VosselAnimation.h"
#include "characters/skinning/VosselPlayerResources.h"
#include "platform/math/Color.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/ComponentPool.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"

namespace kez {

class VosselPlayer;
class VosselPlayerJoint;

enum class AppearanceState { None = 0, Dissolve = 1, Count = 2 };
enum class VOsselCullingMode { AlwaysAnimate = 0, CullUpdateTransforms = 1, CullCompletely = 2 };

using DissolveDelegate = std::function<void()>;
using OnClipFinish = std::function<void(VosselPlayer* player, const std::string& clipName)>;
using OnAnimEvent = std::function<void(VosselPlayer* player, int eventId)>;

// The listeners of a player's clip events, called in the order they came.
class VosselAnimEventListeners {
public:
    void Add(OnAnimEvent listener) {
        if (listener) listeners_.push_back(std::move(listener));
    }
    void Clear() { listeners_.clear(); }
    bool empty() const { return listeners_.empty(); }
    const std::vector<OnAnimEvent>& listeners() const { return listeners_; }

private:
    std::vector<OnAnimEvent> listeners_;
};

// Plays one GPU-skinned model: picks clips by name, keeps the clip time
// (its own for clips that play once, the resource set's clock for looping
// ones), cross-fades, writes the per-renderer shader values, moves the
// attachment points, applies root motion, fires clip events and runs the
// dissolve. A listener or callback may destroy the model: the step stops
// there and touches nothing of it afterwards.
class VosselPlayer : public std::enable_shared_from_this<VosselPlayer> {
public:
    VosselPlayer(engine::GameObject* attachToThisGo, std::shared_ptr<VosselPlayerResources> res);
    ~VosselPlayer();
    VosselPlayer(const VosselPlayer&) = delete;
    VosselPlayer& operator=(const VosselPlayer&) = delete;

    // Players come from a pool that starts each on a cache line: what a
    // steady step reads is its first three lines (the shared set and clips,
    // the clip times and, in the private part below, the state and the raw
    // handles the step goes through).
    ENGINE_POOLED(VosselPlayer)

    std::shared_ptr<VosselPlayerResources> res;
    std::shared_ptr<VosselClip> playingClip;
    std::shared_ptr<VosselClip> lastPlayingClip;
    std::shared_ptr<VosselClip> lastPlayedClip;
    float speed = 1;
    float timeDiff = 0;
    float crossFadeTime = -1;
    float crossFadeProgress = 0;
    float lastPlayingFrameIndex = -1;
    int rootMotionFrameIndex = -1;
    // Double for the same reason as the shared clock.
    double lastPlayedTime = 0;

private:
    AppearanceState _state = AppearanceState::None;
    VOsselCullingMode cullingMode = VOsselCullingMode::CullUpdateTransforms;
    VosselWrapMode _wrapMode = VosselWrapMode::Once;
    // The last frame whose events fired for the current clip.
    int eventFrameIndex_ = -1;
    // The place among the set's models, as the set's step hints last had it.
    int stepPlace_ = -1;
    bool rootMotionEnabled = false;
    bool visible = false;
    bool jointsEnabled = false;
    bool isPlaying = false;
    bool detached_ = false;
    bool hasSpecialMaterial_ = false;
    // The frame of the playing clip whose root matrix the block holds from
    // the steady step's last write (-1: none known); the block stays as
    // written while its version holds.
    int rootShownFrame_ = -1;
    // The renderer and transform as read from their handles while the count
    // of cleared handles was handlesAt_ (below): still theirs while it stays so.
    engine::MeshRenderer* renderer_ = nullptr;
    engine::Transform* transform_ = nullptr;
    // The sum of the count of cleared handles and the renderers' count of
    // versions handed out when the steady step last found the handles read
    // at handlesAt_ and the renderer's versions at shownVersion_ and
    // blockValues_'s. Both counts only grow: while the sum holds, so do they.
    std::uint64_t seenAt_ = UINT64_MAX;
    const engine::Material* shownMaterial_ = nullptr;
    // Where the renderer's block keeps this player's per-frame values.
    VosselPlayerResources::DirectValues blockValues_;
    std::uint64_t handlesAt_ = UINT64_MAX;
    // The renderer's materials version when it was last seen showing
    // shownMaterial_ in its first slot (versions are never reused).
    std::uint64_t shownVersion_ = 0;
    // Counts clip starts, so that a step notices a listener starting a clip.
    int clipGeneration_ = 0;
    bool lodEnabled = true;
    bool hasJointList_ = false;
    std::shared_ptr<engine::Material> _specialMaterial;

public:
    float time = 0;
    engine::Ref<engine::GameObject> go;
    engine::Ref<engine::Transform> transform;
    engine::Ref<engine::MeshRenderer> mr;
    engine::Ref<engine::MeshFilter> mf;
    VosselAnimEventListeners onAnimEvent;
    OnClipFinish finishEvent;

    void Play(const std::string& clipName, bool forceOverrideWrapMode, VosselWrapMode wrapMode);
    void CrossFade(const std::string& clipName, float fadeLength, bool forceOverrideWrapMode, VosselWrapMode wrapMode);
    void Stop() { isPlaying = false; }
    void Resume() {
        if (playingClip) isPlaying = true;
    }
    // One frame: Update_Internal(timeDelta x speed), by the steady step when
    // the frame is one of those.
    void Update(float timeDelta) {
        const float delta = timeDelta * speed;
        if (!SteadyStep(delta)) Update_Internal(delta);
    }
    void Update_Internal(float timeDelta);
    void Update_Editor(float) {}

    // The set's copy for the appearance and cross-fade state; null without a set.
    VosselMaterial* GetCurrentMaterial();
    void DoDissolveAnimation(float fromAlpha, float toAlpha, float time, float heightFactor,
                             engine::Color dissolveColor, float dissolveRange, DissolveDelegate callback);
    void CloseDissolveAnimation();
    bool OnDissolve() const { return _state == AppearanceState::Dissolve; }
    AppearanceState State() const { return _state; }

    void SetPropertyColor(const std::string& propertyName, float r, float g, float b, float a);
    void SetPropertyFloat(const std::string& propertyName, float value);
    void SetupSpecialMaterial(std::shared_ptr<engine::Material> mat);
    std::shared_ptr<engine::Material> clearSpecialMaterial();
    void SetLODMesh(std::shared_ptr<engine::Mesh> mesh);

    bool RootMotionEnabled() const { return rootMotionEnabled; }
    void SetRootMotionEnabled(bool on) {
        rootMotionEnabled = on;
        rootMotionFrameIndex = -1;
    }
    VOsselCullingMode CullingMode() const { return cullingMode; }
    void SetCullingMode(VOsselCullingMode mode) { cullingMode = mode; }
    bool Visible() const { return visible; }
    void SetVisible(bool on) { visible = on; }
    bool LODEnabled() const { return lodEnabled; }
    void SetLODEnabled(bool on);
    bool JointsEnabled() const { return jointsEnabled; }
    void SetJointsEnabled(bool on);
    bool IsPlaying() const { return isPlaying; }
    std::optional<std::string> PlayingClipName() const;
    engine::Vector3 Position() const;
    engine::Vector3 LocalPosition() const;
    std::vector<VosselPlayerJoint*> Joints() const;
    VosselWrapMode WrapMode() const;
    bool IsTimeAtTheEndOfLoop() const;
    float NormalizedTime() const;
    void SetNormalizedTime(float value);

    // The model's component lets go: from then on the player does nothing.
    void Detach() { detached_ = true; }
    // The fractional frame index of the current clip now (0 without one).
    float CurrentFrameIndex() const;

private:
    double CurrentTime(const VosselClip& clip, VosselWrapMode mode) const;
    static float FrameIndexAt(const VosselClip& clip, double t) {
        const VosselClip::FrameIndexMemo& memo = clip.frameIndexMemo;
        // Signs compared too: -0 and 0 give frame indices of different signs.
        if (memo.time == t && std::signbit(memo.time) == std::signbit(t) && memo.length == clip.length &&
            memo.fps == clip.fps && memo.count == clip.FrameCount())
            return memo.index;
        return RememberFrameIndex(clip, t);
    }
    static float RememberFrameIndex(const VosselClip& clip, double time);
    static float ComputeFrameIndex(const VosselClip& clip, double time);
    float PreviousFrameIndex() const;
    void SetNewPlayingClip(const std::shared_ptr<VosselClip>& clip, bool force, VosselWrapMode wrapMode);
    std::shared_ptr<VosselClip> FindClip(const std::string& name) const;
    // False when the model went away during the refresh (a listener). Before
    // calling a listener it makes `keep` hold the player, to the step's end.
    bool UpdateMaterial(float deltaTime, VosselMaterial& mtrl, std::shared_ptr<VosselPlayer>& keep);
    VosselFrame& FrameAt(VosselClip& clip, int index, const char* which) {
        if (index >= 0 && index < clip.FrameCount()) return clip.frames[std::size_t(index)];
        FrameOutOfRange(clip, index, which);
    }
    [[noreturn]] void FrameOutOfRange(const VosselClip& clip, int index, const char* which) const;
    void ApplyRootMotion(const VosselFrame& frame, float weight, bool rotation);
    // The same for a transform at the top of the scene, whose local pose is
    // its world pose.
    static void MoveAtTop(engine::Transform& t, const VosselFrame& frame, float weight, bool rotation) {
        const engine::Quaternion q = t.localRotation();
        const engine::Vector3 direction = frame.rootMotionDeltaPositionQ * (q * engine::Vector3::forward());
        const engine::Vector3 p = t.localPosition() + direction * (frame.rootMotionDeltaPositionL * weight);
        if (rotation) t.SetLocalPositionAndRotation(p, q * frame.rootMotionDeltaRotation);
        else t.SetLocalPosition(p);
    }
    // Root motion and events of the frames entered since `from`.
    bool StepRootMotion(VosselClip& clip, int& from, int to, bool backward, float weight, bool rotation);
    bool StepEvents(VosselClip& clip, int& from, int to, bool backward, std::shared_ptr<VosselPlayer>& keep);
    void Hold(std::shared_ptr<VosselPlayer>& keep) {
        if (!keep) keep = weak_from_this().lock();
    }
    // The renderer and transform through the raw pointers while no handle
    // was cleared since they were read (null once the model is let go).
    engine::MeshRenderer* LiveRenderer() {
        if (handlesAt_ != engine::ObjectLife::clears()) ReadHandles();
        return detached_ ? nullptr : renderer_;
    }
    engine::Transform* LiveTransform() {
        if (handlesAt_ != engine::ObjectLife::clears()) ReadHandles();
        return transform_;
    }
    void ReadHandles();
    bool SteadyStep(float delta);
    void DissolveStep();
    void BuildJoints();
    void UpdateJoints(VosselFrame& frame, bool rootMotion);
    // The transform goes with its object.
    bool Alive() const { return !detached_ && go.alive(); }

    double _dissolveStartTime = std::numeric_limits<float>::max();
    float _dissolveToAlpha = 0, _dissolveFromAlpha = 0, _dissolveTime = 0;
    engine::Color _dissolveColor{0, 0, 0, 0};
    float _dissolveHeightFactor = 0, _dissolveRange = 0;
    DissolveDelegate _dissolveCallBack;
    std::vector<engine::Ref<VosselPlayerJoint>> joints;
    // The last frame whose events fired for the previous clip, and its last
    // root-motion frame.
    int lastEventFrameIndex_ = -1;
    int lastRootMotionFrameIndex_ = -1;
};

// Column by column: a plain assignment here may become a slow string move.
inline void CopyMatrix(engine::Matrix4x4& to, const engine::Matrix4x4& from) {
    to.m00 = from.m00, to.m10 = from.m10, to.m20 = from.m20, to.m30 = from.m30;
    to.m01 = from.m01, to.m11 = from.m11, to.m21 = from.m21, to.m31 = from.m31;
    to.m02 = from.m02, to.m12 = from.m12, to.m22 = from.m22, to.m32 = from.m32;
    to.m03 = from.m03, to.m13 = from.m13, to.m23 = from.m23, to.m33 = from.m33;
}

// A frame of a model looping on its set's clock with nothing else going on
// (no dissolve, cross-fade, special material, joints or listened events,
// renderer and block as last seen): what Update_Internal does for it,
// without its searches and calls. False, having changed nothing the full
// step would not do the same way, for any other frame.
inline bool VosselPlayer::SteadyStep(float delta) {
    VosselPlayerResources* set = res.get();
    VosselClip* clip = playingClip.get();
    engine::MeshRenderer* renderer = renderer_;
    if (!(delta > 0 && delta <= std::numeric_limits<float>::max()) || !set || !clip || !isPlaying || detached_ ||
        _state != AppearanceState::None || _wrapMode != VosselWrapMode::Loop || jointsEnabled || hasSpecialMaterial_ ||
        clip != lastPlayingClip.get() || !renderer || (!clip->events.empty() && !onAnimEvent.empty()) ||
        VosselPlayerResources::IsCrossFadeBlending(lastPlayedClip.get(), crossFadeTime, crossFadeProgress))
        return false;
    VosselMaterial* mtrl = set->GetMaterial(0);
    if (!mtrl || !shownMaterial_ || mtrl->material.get() != shownMaterial_) return false;
    const std::uint64_t clears = engine::ObjectLife::clears();
    const std::uint64_t stamp = clears + engine::Renderer::versionsHandedOut();
    const bool versionsHeld = seenAt_ == stamp;
    if (!versionsHeld) {
        if (handlesAt_ != clears || renderer->materialsVersion() != shownVersion_ ||
            renderer->blockVersion() != blockValues_.blockVersion)
            return false;
        seenAt_ = stamp;
    }
    set->NoteStep(stepPlace_, {this, versionsHeld ? nullptr : renderer->versionsAddress(), blockValues_.frame,
                               blockValues_.rootMotion});
    set->Update(delta, *mtrl, nullptr);
    const double t = clip->individualDifferenceEnabled ? set->clock() + timeDiff : set->clock();
    const float frameIndex = FrameIndexAt(*clip, t);
    if (frameIndex != lastPlayingFrameIndex) {
        const int frameInt = static_cast<int>(frameIndex);
        if (frameInt < 0 || frameInt >= clip->FrameCount()) return false;
        const bool rootMotion = clip->rootMotionEnabled && rootMotionEnabled;
        const bool writes = visible || cullingMode == VOsselCullingMode::AlwaysAnimate;
        if (writes && (!blockValues_.frame || (rootMotion && !blockValues_.rootMotion))) return false;
        lastPlayingFrameIndex = frameIndex;
        VosselFrame& frame = clip->frames[std::size_t(frameInt)];
        if (writes) {
            *blockValues_.frame = engine::Vector4(frameIndex, float(clip->pixelSegmentation), 0, 0);
            if (!rootMotion) {
                if (blockValues_.rootMotion) CopyMatrix(*blockValues_.rootMotion, engine::Matrix4x4::identity());
                rootShownFrame_ = -1;
            } else if (rootShownFrame_ != frameInt) {
                CopyMatrix(*blockValues_.rootMotion, frame.RootMotionInv(set->anim ? set->anim->rootBoneIndex : 0));
                rootShownFrame_ = frameInt;
            }
        }
        if (rootMotion && cullingMode != VOsselCullingMode::CullCompletely && frameInt != rootMotionFrameIndex) {
            const int from = rootMotionFrameIndex;
            engine::Transform* moved = transform_;
            // Entering the next frame (wrapping or not): that frame's motion alone.
            if (from >= 0 && frameInt == (from + 1 == clip->FrameCount() ? 0 : from + 1) && moved && !moved->parent()) {
                rootMotionFrameIndex = frameInt;
                MoveAtTop(*moved, frame, 1, true);
            } else {
                StepRootMotion(*clip, rootMotionFrameIndex, frameInt, false, 1, true);
            }
        }
        // Nobody listens, or the clip has no events: only the place moves on.
        eventFrameIndex_ = frameInt;
    }
    crossFadeProgress += delta;
    lastPlayedTime += static_cast<double>(delta);
    return true;
}

}  // namespace kez
