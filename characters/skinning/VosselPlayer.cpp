/*
 * Plays baked clips on one scene object, step by step. Update_Internal picks the material, runs a
 * dissolve and hands over to UpdateMaterial, which turns the current time into a fractional frame
 * index, fills the renderer's block, and applies root motion and events for the frames entered
 * since the last step. A clip change goes through SetNewPlayingClip, which raises a generation
 * counter; code that has just called a listener compares it to learn that its clip is no longer
 * current. Looping clips read the clock shared by the resource set, while clips that play once
 * count their own time.
 */
#include "characters/skinning/VosselPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "characters/skinning/VosselPlayerJoint.h"
#include "core/Format.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/math/Random.h"
#include "platform/scene/Transform.h"

namespace kez {

using engine::Vector3;

namespace {

// Ends the switches over the wrap mode, so that a value outside the enum throws instead of giving
// an undefined time.
[[noreturn]] void NotImplemented(VosselWrapMode mode) {
    throw std::logic_error("VosselPlayer: the wrap mode " + std::to_string(static_cast<int>(mode)) +
                           " is not implemented");
}

// Calls `fn` for every frame that playback enters on its way from frame
// `from` (already done) to frame `to` of a clip of `count` frames: none when
// they are equal, only `to` after a restart (`from` -1) or a jump against
// the direction of play of a clip that does not wrap. Stops when fn is false.
template <class F>
bool ForEachEntered(int from, int to, int count, bool wraps, bool backward, F&& fn) {
    if (to < 0 || to >= count) return true;
    if (from < 0 || from >= count) return fn(to);
    if (from == to) return true;
    if (!wraps && (backward ? to > from : to < from)) return fn(to);
    // Both indices lie in 0 to count - 1, so adding count keeps the dividend from going negative.
    // With 10 frames, forward from 8 to 1 is (1 - 8 + 10) % 10 = 3 steps: 9, 0, 1. Whole rounds
    // skipped between two steps are not counted.
    const int steps = backward ? (from - to + count) % count : (to - from + count) % count;
    int k = from;
    for (int s = 0; s < steps; ++s) {
        k = backward ? (k - 1 + count) % count : (k + 1) % count;
        if (!fn(k)) return false;
    }
    return true;
}

}  // namespace

// Without an object only `res` and `go` are set. Otherwise a renderer and a mesh filter are found
// or added, and they show the set's mesh and current material before the first step.
VosselPlayer::VosselPlayer(engine::GameObject* attachToThisGo, std::shared_ptr<VosselPlayerResources> resources)
    : res(std::move(resources)), go(attachToThisGo) {
    if (!attachToThisGo) return;
    transform = engine::Ref<engine::Transform>(attachToThisGo->transform());
    auto* renderer = attachToThisGo->GetComponent<engine::MeshRenderer>();
    if (!renderer) renderer = attachToThisGo->AddComponent<engine::MeshRenderer>();
    auto* filter = attachToThisGo->GetComponent<engine::MeshFilter>();
    if (!filter) filter = attachToThisGo->AddComponent<engine::MeshFilter>();
    mr = engine::Ref<engine::MeshRenderer>(renderer);
    mf = engine::Ref<engine::MeshFilter>(filter);
    VosselMaterial* copy = GetCurrentMaterial();
    renderer->SetSharedMaterial(copy ? copy->material : nullptr);
    filter->SetSharedMesh(res ? res->mesh : nullptr);
}

VosselPlayer::~VosselPlayer() = default;

// The first clip with the name wins; null entries are passed over.
std::shared_ptr<VosselClip> VosselPlayer::FindClip(const std::string& name) const {
    if (!res || !res->anim) return nullptr;
    for (const auto& c : res->anim->clips)
        if (c && c->name == name) return c;
    return nullptr;
}

// A looping clip follows the set's clock, so models of one set stay in step unless the clip asks
// for individual differences; then the random `timeDiff` shifts each of them.
double VosselPlayer::CurrentTime(const VosselClip& clip, VosselWrapMode mode) const {
    switch (mode) {
        case VosselWrapMode::Once: return time;
        case VosselWrapMode::Loop: {
            double t = res ? res->clock() : 0;
            if (clip.individualDifferenceEnabled) t += timeDiff;
            return t;
        }
    }
    NotImplemented(mode);
}

// The inputs are stored beside the index, so that a result can be recognised as belonging to the
// same time, length, rate and frame count. The memo is mutable, hence the write through a const
// clip.
float VosselPlayer::RememberFrameIndex(const VosselClip& clip, double t) {
    const float index = ComputeFrameIndex(clip, t);
    clip.frameIndexMemo = {t, clip.length, clip.fps, clip.FrameCount(), index};
    return index;
}

// Gives a fractional index from 0 to count - 1, or 0 when the clip or the time is unusable. With
// length 2, 30 fps and 60 frames, time 5 wraps to 1 and gives 30; time -0.5 wraps to 1.5 and gives
// 45.
float VosselPlayer::ComputeFrameIndex(const VosselClip& clip, double t) {
    const int count = clip.FrameCount();
    const double length = clip.length;
    if (count <= 0 || !(length > 0) || clip.fps <= 0 || !std::isfinite(t)) return 0;
    // The exact end means the last frame, not a wrap to the first: a clip that plays once is
    // parked at this time when it finishes.
    if (t == length) return static_cast<float>(count - 1);
    double m = t;
    if (!(t >= 0 && t < length)) {
        // Floored, so that a clock running backwards wraps too; a whole
        // count that fits a 64-bit integer truncates instead (the shared
        // clock of a loop is past the length almost always).
        const double q = t / length;
        m = q >= 0 && q < 9e15 ? t - static_cast<double>(static_cast<std::int64_t>(q)) * length
                               : t - std::floor(q) * length;
        // Rounding in the subtraction can leave the remainder just outside the clip; it then
        // counts as the start.
        if (!(m >= 0) || m >= length) m = 0;
    }
    // The cap holds the last frame for its whole duration: in the example above, 1.99 s would be
    // 59.7 and becomes 59.
    return std::min(static_cast<float>(m * clip.fps), static_cast<float>(count - 1));
}

float VosselPlayer::CurrentFrameIndex() const {
    return playingClip ? FrameIndexAt(*playingClip, CurrentTime(*playingClip, _wrapMode)) : 0;
}

// Reads the outgoing clip of a cross-fade by that clip's own wrap mode, since `_wrapMode` already
// belongs to the new one. `lastPlayedClip` is not checked for null here, so callers need one.
float VosselPlayer::PreviousFrameIndex() const {
    const VosselClip& c = *lastPlayedClip;
    switch (c.wrapMode) {
        case VosselWrapMode::Loop: return FrameIndexAt(c, lastPlayedTime);
        case VosselWrapMode::Once:
            // An outgoing clip that has run out holds its last frame; ComputeFrameIndex would wrap
            // the time and start it over.
            if (lastPlayedTime >= c.length) return static_cast<float>(std::max(0, c.FrameCount() - 1));
            return FrameIndexAt(c, lastPlayedTime);
    }
    NotImplemented(c.wrapMode);
}

// Makes `clip` the current one and the current one the outgoing clip of a possible fade. The clip
// must not be null. Only `time` restarts: a looping clip joins the set's clock wherever that
// stands.
void VosselPlayer::SetNewPlayingClip(const std::shared_ptr<VosselClip>& clip, bool force, VosselWrapMode wrapMode) {
    lastPlayedClip = playingClip;
    // Must come before `_wrapMode` and `timeDiff` change, because the outgoing clip's time depends
    // on both.
    if (playingClip) lastPlayedTime = CurrentTime(*playingClip, _wrapMode);
    _wrapMode = force ? wrapMode : clip->wrapMode;
    isPlaying = true;
    playingClip = clip;
    ++clipGeneration_;
    // The outgoing clip keeps its event and root motion positions, so a fade carries on from the
    // frames already done. The -1 makes the new clip enter just the first frame it shows.
    lastEventFrameIndex_ = eventFrameIndex_;
    eventFrameIndex_ = -1;
    lastRootMotionFrameIndex_ = rootMotionFrameIndex;
    rootMotionFrameIndex = -1;
    time = 0;
    timeDiff = engine::Random::Range(0.f, clip->length);
}

// An unknown name changes nothing. Asking for the clip that is already current leaves a running
// loop alone, and restarts a clip that plays once only when it has stopped or reached its last
// frame.
void VosselPlayer::Play(const std::string& clipName, bool force, VosselWrapMode wrapMode) {
    const auto clip = FindClip(clipName);
    if (!clip) return;
    if (clip != playingClip) {
        SetNewPlayingClip(clip, force, wrapMode);
        return;
    }
    if (clip->wrapMode == VosselWrapMode::Loop) {
        if (!isPlaying) SetNewPlayingClip(clip, force, wrapMode);
        return;
    }
    // A clip still under way is not restarted; only its wrap mode is set, to Once when not forced.
    if (IsTimeAtTheEndOfLoop() || !isPlaying) SetNewPlayingClip(clip, force, wrapMode);
    else _wrapMode = force ? wrapMode : VosselWrapMode::Once;
}

// Works like Play, but a change of clip also starts a fade of `fadeLength`. With no clip to fade
// from it is a plain Play, and a restart of the same clip leaves the fade values as they are.
void VosselPlayer::CrossFade(const std::string& clipName, float fadeLength, bool force, VosselWrapMode wrapMode) {
    if (!playingClip) {
        Play(clipName, force, wrapMode);
        return;
    }
    const auto clip = FindClip(clipName);
    if (!clip) return;
    if (clip != playingClip) {
        crossFadeTime = fadeLength;
        crossFadeProgress = 0;
        SetNewPlayingClip(clip, force, wrapMode);
        return;
    }
    if (clip->wrapMode == VosselWrapMode::Loop) {
        if (!isPlaying) SetNewPlayingClip(clip, force, wrapMode);
        return;
    }
    // Unlike Play, an unforced call keeps the wrap mode of a clip still under way.
    if (IsTimeAtTheEndOfLoop() || !isPlaying) SetNewPlayingClip(clip, force, wrapMode);
    else if (force) _wrapMode = wrapMode;
}

// The index is built from the bits of MaterialState: 2 for a dissolve plus 1 for a running fade,
// so a model that dissolves while it fades gets 3, BlendOn_DissolveOn.
VosselMaterial* VosselPlayer::GetCurrentMaterial() {
    if (!res) return nullptr;
    int index = _state == AppearanceState::Dissolve ? 2 : 0;
    if (VosselPlayerResources::IsCrossFadeBlending(lastPlayedClip.get(), crossFadeTime, crossFadeProgress)) index += 1;
    return res->GetMaterial(index);
}

// Takes the raw pointers afresh and notes the engine's count of clears with them, so that a later
// difference in that count shows they may be stale.
void VosselPlayer::ReadHandles() {
    seenAt_ = UINT64_MAX;
    rootShownFrame_ = -1;
    renderer_ = mr.get();
    transform_ = transform.get();
    handlesAt_ = engine::ObjectLife::clears();
}

// One step of the player. A delta of 0 refreshes the model without moving time on, which the
// setters below use; a negative one plays backwards.
void VosselPlayer::Update_Internal(float timeDelta) {
    // A listener or callback may drop the last owner of this player: before
    // one is called, the step takes a hold on the player to its end.
    std::shared_ptr<VosselPlayer> keep;
    // What follows may show the renderer other materials or take its block again.
    seenAt_ = UINT64_MAX;
    rootShownFrame_ = -1;
    // The dissolve may end in this step and run its callback, so the hold is needed this early.
    if (_state == AppearanceState::Dissolve) Hold(keep);
    // The renderer goes with its object, so a live renderer is a live model.
    engine::MeshRenderer* renderer = LiveRenderer();
    if (!renderer) return;
    if (VosselPlayerResources* set = res.get())
        set->NoteStep(stepPlace_, {this, renderer->versionsAddress(), blockValues_.frame, blockValues_.rootMotion});
    // A speed that is not a number would poison the clock of every model of the set.
    if (!std::isfinite(timeDelta)) timeDelta = 0;
    VosselMaterial* mtrl = GetCurrentMaterial();
    if (!mtrl || !mtrl->material) return;
    const std::shared_ptr<engine::Material>& wanted = _specialMaterial ? _specialMaterial : mtrl->material;
    // Looked at again only once the renderer's materials or the wanted one
    // changed since the renderer was seen showing it.
    if (renderer->materialsVersion() != shownVersion_ || wanted.get() != shownMaterial_) {
        const auto& current = renderer->sharedMaterials();
        if (current.empty() || current.front() != wanted) renderer->SetSharedMaterial(wanted);
        shownVersion_ = renderer->materialsVersion();
        shownMaterial_ = wanted.get();
    }
    if (_state == AppearanceState::Dissolve) {
        DissolveStep();
        // The dissolve callback may have destroyed the player or its renderer. The material is
        // also looked up again, because a dissolve that has ended changes the index.
        if (!Alive() || !LiveRenderer()) return;
        mtrl = GetCurrentMaterial();
        if (!mtrl || !mtrl->material) return;
    }
    // A stopped player goes on past here only while it dissolves.
    if (!playingClip || (_state != AppearanceState::Dissolve && !isPlaying)) return;

    // Any clip change below moves the generation on; until then the asset
    // (and so the clip) is held by the set.
    VosselClip* clip = playingClip.get();
    const int generation = clipGeneration_;
    switch (_wrapMode) {
        case VosselWrapMode::Loop:
            if (!UpdateMaterial(timeDelta, *mtrl, keep) || clipGeneration_ != generation) return;
            break;
        case VosselWrapMode::Once: {
            // For length 2 at 30 fps this is 59, so the clip counts as under way until 59 / 30 s.
            const int lastFrame = static_cast<int>(clip->length * static_cast<float>(clip->fps) - 1);
            if (time * static_cast<float>(clip->fps) < static_cast<float>(lastFrame)) {
                // The frame is shown before the time moves on, so a new clip begins at time 0. If
                // a listener starts another clip, returning here keeps this delta from being added
                // to it.
                if (!UpdateMaterial(timeDelta, *mtrl, keep) || clipGeneration_ != generation) return;
                // Played backwards, a clip that plays once holds its first frame.
                time = std::max(0.f, time + timeDelta);
            } else {
                time = clip->length;
                if (!UpdateMaterial(timeDelta, *mtrl, keep) || clipGeneration_ != generation) return;
                if (isPlaying) {
                    // Cleared before the listener runs, so that it sees a stopped clip and can
                    // restart the same one with Play. Later steps do not report the finish again.
                    isPlaying = false;
                    if (finishEvent) {
                        Hold(keep);
                        // The callback and the name are copied, since the listener may replace the
                        // callback or let go of the clip.
                        const OnClipFinish finish = finishEvent;
                        const std::string name = clip->name;
                        finish(this, name);
                        if (!Alive() || clipGeneration_ != generation) return;
                    }
                }
            }
            break;
        }
        default: NotImplemented(_wrapMode);
    }
    // The fade and the outgoing clip advance after the step is done. The returns above skip this
    // when the clip changed, so a fade begun by a listener starts from 0.
    crossFadeProgress += timeDelta;
    lastPlayedTime += static_cast<double>(timeDelta);
}

// Logs which clip, frame and object were involved, then throws; it does not return to its caller.
void VosselPlayer::FrameOutOfRange(const VosselClip& clip, int index, const char* which) const {
    engine::Debug::LogError("Index was outside the bounds of the array.");
    const std::string line = FormatText(std::string(which) + " error! name:{0}, frameIndex:{1}, frameCount:{2}, go:{3}",
                                        clip.name, index, clip.FrameCount(), go ? go->name() : std::string("null"));
    engine::Debug::LogError(line);
    throw std::out_of_range(line);
}

// Shows the current frame and carries out what entering it implies. Returns false only when a
// listener dropped the player; after true the caller must still compare the generation, since a
// listener may have changed the clip.
bool VosselPlayer::UpdateMaterial(float deltaTime, VosselMaterial& mtrl, std::shared_ptr<VosselPlayer>& keep) {
    VosselClip* clip = playingClip.get();
    // The set's clock and spheres advance on every refresh, culled or not
    // (the guard keeps it to once per frame), and before the frame is taken,
    // so that every model of the set shows the same clock in a frame.
    res->Update(deltaTime, mtrl, _specialMaterial.get());
    const float frameIndex = FrameIndexAt(*clip, CurrentTime(*clip, _wrapMode));
    // With clip and index unchanged the step ends here: the set has been updated, but block,
    // joints, root motion and events are left alone.
    if (clip == lastPlayingClip.get() && frameIndex == lastPlayingFrameIndex) return true;
    if (lastPlayingClip != playingClip) lastPlayingClip = playingClip;
    lastPlayingFrameIndex = frameIndex;
    const int frameInt = static_cast<int>(frameIndex);

    VosselClip* previous = lastPlayedClip.get();
    // Stays null unless a fade is running, and so also tells the code below whether there is an
    // outgoing clip to handle.
    VosselFrame* previousFrame = nullptr;
    float previousIndex = -1;
    float blend = 1;
    if (VosselPlayerResources::IsCrossFadeBlending(previous, crossFadeTime, crossFadeProgress)) {
        previousIndex = PreviousFrameIndex();
        previousFrame = &FrameAt(*previous, static_cast<int>(previousIndex), "lastPlayedClip");
        // The new clip's share; the outgoing one takes 1 - blend.
        blend = VosselPlayerResources::CrossFadeBlendFactor(crossFadeProgress, crossFadeTime);
    }
    VosselFrame& frame = FrameAt(*clip, frameInt, "playingClip");
    const bool rootMotion = clip->rootMotionEnabled && rootMotionEnabled;

    engine::MeshRenderer* renderer = LiveRenderer();
    // Visibility limits only the block and the joints. Events below fire for an unseen model too.
    if (renderer && (visible || cullingMode == VOsselCullingMode::AlwaysAnimate)) {
        // The values go straight into the renderer's block.
        res->UpdatePlayingData(*renderer, *clip, frameIndex, frame, rootMotion, previous, previousIndex, crossFadeTime,
                               crossFadeProgress, blockValues_);
        if (jointsEnabled) UpdateJoints(frame, rootMotion);
    }

    const bool backward = deltaTime < 0;
    // An unseen model keeps moving in the modes other than CullCompletely, so it is in the right
    // place when it comes into view.
    if (rootMotion && cullingMode != VOsselCullingMode::CullCompletely) {
        // Distances are shared by weight: at a blend of 0.25 the outgoing clip moves the model by
        // 0.75 of its step and the new one by 0.25 of its own. Only the new clip turns the model.
        if (previousFrame)
            StepRootMotion(*previous, lastRootMotionFrameIndex_, static_cast<int>(previousIndex), backward, 1 - blend,
                           false);
        StepRootMotion(*clip, rootMotionFrameIndex, frameInt, backward, blend, true);
    }

    const int generation = clipGeneration_;
    if (!StepEvents(*clip, eventFrameIndex_, frameInt, backward, keep)) return false;
    // After a clip change `previous` and `lastEventFrameIndex_` no longer belong together, so the
    // outgoing clip's events are dropped.
    if (clipGeneration_ != generation || !previousFrame) return true;
    return StepEvents(*previous, lastEventFrameIndex_, static_cast<int>(previousIndex), backward, keep);
}

// Moves the transform by one frame's delta and needs a live transform. The weight scales the
// distance alone; the rotation, when asked for, is applied in full.
void VosselPlayer::ApplyRootMotion(const VosselFrame& frame, float weight, bool rotation) {
    engine::Transform* t = LiveTransform();
    if (!t->parent()) {
        MoveAtTop(*t, frame, weight, rotation);
        return;
    }
    const Vector3 direction = frame.rootMotionDeltaPositionQ * t->forward();
    // The position comes first, since the direction is taken from the heading before this frame's
    // turn. A length of 0.2 at weight 0.25 moves the model by 0.05.
    t->SetPosition(t->position() + direction * (frame.rootMotionDeltaPositionL * weight));
    if (rotation) t->SetRotation(t->rotation() * frame.rootMotionDeltaRotation);
}

// Applies every frame entered since `from`, not just the last, so that a slow step which skips
// frames still covers their distance.
bool VosselPlayer::StepRootMotion(VosselClip& clip, int& from, int to, bool backward, float weight, bool rotation) {
    const int start = from;
    from = to;
    return ForEachEntered(start, to, clip.FrameCount(), clip.wrapMode == VosselWrapMode::Loop, backward, [&](int k) {
        ApplyRootMotion(clip.frames[std::size_t(k)], weight, rotation);
        return true;
    });
}

// Fires the events of the frames entered since `from`, in stored order within a frame. Returns
// false once the player is gone; a clip change ends the walk but returns true.
bool VosselPlayer::StepEvents(VosselClip& clip, int& from, int to, bool backward, std::shared_ptr<VosselPlayer>& keep) {
    const int start = from;
    // Written before any listener runs. `from` is a member of the player, and a listener that
    // starts a clip resets it to -1, which a later write would undo. It also moves on without
    // listeners, so one added later gets no past frames.
    from = to;
    if (clip.events.empty() || onAnimEvent.empty()) return true;
    const int generation = clipGeneration_;
    bool alive = true;
    ForEachEntered(start, to, clip.FrameCount(), clip.wrapMode == VosselWrapMode::Loop, backward, [&](int k) {
        for (std::size_t e = 0; e < clip.events.size(); ++e) {
            if (clip.events[e].frameIndex != k) continue;
            const int id = clip.events[e].eventId;
            Hold(keep);
            // Listeners may add or remove listeners: walk by index, call a copy.
            for (std::size_t i = 0; i < onAnimEvent.listeners().size(); ++i) {
                const OnAnimEvent listener = onAnimEvent.listeners()[i];
                listener(this, id);
                // Tested before any member is read, since the call may have ended the player's
                // life.
                if (!Alive()) {
                    alive = false;
                    return false;
                }
                // Another clip started: what this one would fire is over
                // (and the clip may be gone).
                if (clipGeneration_ != generation) return false;
            }
        }
        return true;
    });
    return alive;
}

// Sets the dissolve values for the real time elapsed, whatever delta the step was given. From
// alpha 1 to 0 over 2 s, the alpha after 0.5 s is 0.75.
void VosselPlayer::DissolveStep() {
    const double elapsed = engine::Time::realtimeSinceStartupAsDouble() - _dissolveStartTime;
    // Without a duration the end alpha holds at once.
    const float alpha = _dissolveTime > 0 ? _dissolveFromAlpha + (_dissolveToAlpha - _dissolveFromAlpha) *
                                                                     static_cast<float>(elapsed / _dissolveTime)
                                          : _dissolveToAlpha;
    engine::MaterialPropertyBlock& block = mr->propertyBlock();
    block.SetColor(VosselPlayerResources::shaderPropID_BaseColor, engine::Color(1, 1, 1, alpha));
    block.SetColor(VosselPlayerResources::shaderPropID_Vossel_DissolveColor, _dissolveColor);
    block.SetFloat(VosselPlayerResources::shaderPropID_Vossel_DissolveGlowRange, _dissolveRange);
    block.SetFloat(VosselPlayerResources::shaderPropID_Vossel_HeightFactor, _dissolveHeightFactor);
    // Comes last because closing runs the callback, which may destroy the player.
    if (_dissolveTime <= 0 || elapsed > _dissolveTime) CloseDissolveAnimation();
}

// Starts a dissolve and shows it at once. The local hold keeps a shared player alive through the
// callbacks that may run inside.
void VosselPlayer::DoDissolveAnimation(float fromAlpha, float toAlpha, float duration, float heightFactor,
                                       engine::Color dissolveColor, float dissolveRange, DissolveDelegate callback) {
    const auto keep = weak_from_this().lock();
    if (_state == AppearanceState::Dissolve) {
        // The running dissolve is closed before the new values are stored; otherwise closing would
        // take and call the new callback.
        CloseDissolveAnimation();
        if (!Alive()) return;
    }
    _state = AppearanceState::Dissolve;
    _dissolveFromAlpha = fromAlpha;
    _dissolveToAlpha = toAlpha;
    _dissolveTime = duration;
    _dissolveHeightFactor = heightFactor;
    _dissolveColor = dissolveColor;
    _dissolveRange = dissolveRange;
    _dissolveStartTime = engine::Time::realtimeSinceStartupAsDouble();
    _dissolveCallBack = std::move(callback);
    // Shows the first alpha without waiting for the next step. With a duration of 0 or less this
    // step can also end the dissolve, so the callback may run before the method returns.
    Update_Internal(0);
}

void VosselPlayer::CloseDissolveAnimation() {
    _state = AppearanceState::None;
    _dissolveStartTime = std::numeric_limits<float>::max();
    if (!_dissolveCallBack) return;
    // Moved out and cleared before the call, so that a callback which starts another dissolve
    // keeps the one it sets. Nothing of the player is used afterwards.
    const DissolveDelegate callback = std::move(_dissolveCallBack);
    _dissolveCallBack = nullptr;
    callback();
}

void VosselPlayer::SetPropertyColor(const std::string& propertyName, float r, float g, float b, float a) {
    if (mr) mr->propertyBlock().SetColor(propertyName, engine::Color(r, g, b, a));
}

void VosselPlayer::SetPropertyFloat(const std::string& propertyName, float value) {
    if (mr) mr->propertyBlock().SetFloat(propertyName, value);
}

// Shows `mat` in place of the set's material from now on; null goes back to the set's. The step of
// 0 makes the swap at once.
void VosselPlayer::SetupSpecialMaterial(std::shared_ptr<engine::Material> mat) {
    _specialMaterial = std::move(mat);
    hasSpecialMaterial_ = _specialMaterial != nullptr;
    Update_Internal(0);
}

// Returns the material that was in use, so that the caller can keep it or put it back; null when
// there was none.
std::shared_ptr<engine::Material> VosselPlayer::clearSpecialMaterial() {
    auto old = std::move(_specialMaterial);
    _specialMaterial = nullptr;
    hasSpecialMaterial_ = false;
    Update_Internal(0);
    return old;
}

// With LOD switched off the argument is ignored and the set's own mesh is shown.
void VosselPlayer::SetLODMesh(std::shared_ptr<engine::Mesh> mesh) {
    if (!lodEnabled) mesh = res ? res->mesh : nullptr;
    if (mf && mf->sharedMesh() != mesh) mf->SetSharedMesh(std::move(mesh));
}

void VosselPlayer::SetLODEnabled(bool on) {
    // Stored before the set is told, so that it finds the new setting on the player.
    lodEnabled = on;
    if (res) res->LODSettingChanged(this);
}

// Switching off keeps the joints that were built; they just stop following the bones.
void VosselPlayer::SetJointsEnabled(bool on) {
    jointsEnabled = on;
    if (on) BuildJoints();
}

std::optional<std::string> VosselPlayer::PlayingClipName() const {
    if (!playingClip) return std::nullopt;
    return playingClip->name;
}

Vector3 VosselPlayer::Position() const { return transform ? transform->position() : Vector3(); }
Vector3 VosselPlayer::LocalPosition() const { return transform ? transform->localPosition() : Vector3(); }

// Destroyed joints are left out of the result here but stay in the list until UpdateJoints removes
// them.
std::vector<VosselPlayerJoint*> VosselPlayer::Joints() const {
    std::vector<VosselPlayerJoint*> out;
    for (const auto& j : joints)
        if (j) out.push_back(j.get());
    return out;
}

VosselWrapMode VosselPlayer::WrapMode() const { return playingClip ? _wrapMode : VosselWrapMode::Once; }

// True on the last frame, for example index 59 for length 2 at 30 fps. The exact comparison can
// hold because ComputeFrameIndex caps the index at a whole number.
bool VosselPlayer::IsTimeAtTheEndOfLoop() const {
    if (!playingClip) return false;
    return CurrentFrameIndex() ==
           static_cast<float>(static_cast<int>(playingClip->length * static_cast<float>(playingClip->fps)) - 1);
}

// Drops whole rounds: 2.25 lengths give 0.25 and -0.25 gives 0.75. The exact end of a clip reads
// as 0.
float VosselPlayer::NormalizedTime() const {
    if (!playingClip || !(playingClip->length > 0)) return 0;
    const double n = CurrentTime(*playingClip, _wrapMode) / playingClip->length;
    if (!std::isfinite(n)) return 0;
    return static_cast<float>(n - std::floor(n));
}

// For a clip that plays once this moves the player's own time. For a loop it moves the set's
// clock, and with it the other looping models of the set.
void VosselPlayer::SetNormalizedTime(float value) {
    if (!playingClip) return;
    const float v = std::clamp(std::isfinite(value) ? value : 0.f, 0.f, 1.f);
    const float length = playingClip->length;
    switch (_wrapMode) {
        case VosselWrapMode::Once: time = v * length; return;
        case VosselWrapMode::Loop:
            if (!res) return;
            // Undoes the offset that CurrentTime adds. With length 2, value 0.25 and `timeDiff`
            // 1.5 the clock becomes 2 + 0.5 - 1.5 = 1; reading adds 1.5, and 2.5 wraps to 0.5. The
            // extra length keeps the clock from going negative.
            if (playingClip->individualDifferenceEnabled)
                res->SetClock(static_cast<double>(length) + static_cast<double>(v * length) - timeDiff);
            else res->SetClock(static_cast<double>(v * length));
            return;
    }
    NotImplemented(_wrapMode);
}

// Gives each exposed bone one joint object: an existing joint with the bone's GUID is reused, a
// missing one is created, and the unclaimed are removed.
void VosselPlayer::BuildJoints() {
    if (hasJointList_ || !go || !res || !res->anim) return;
    // Set only once object, set and asset are there, so an earlier call can be repeated; after
    // this the list is not built again.
    hasJointList_ = true;
    engine::GameObject* model = go.get();
    std::vector<engine::Ref<VosselPlayerJoint>> collected;
    // A joint on the model itself is left out, since an unclaimed one would take the whole model
    // with it when destroyed below.
    for (VosselPlayerJoint* j : model->GetComponentsInChildren<VosselPlayerJoint>(true))
        if (j->gameObject() != model) collected.emplace_back(j);
    std::vector<bool> claimed(collected.size(), false);
    const auto& bones = res->anim->bones;
    for (int b = 0; b < static_cast<int>(bones.size()); ++b) {
        const VosselBone& bone = bones[std::size_t(b)];
        if (!bone.isExposed) continue;
        VosselPlayerJoint* joint = nullptr;
        for (std::size_t i = 0; i < collected.size(); ++i) {
            // A claimed joint is not given to a second bone, even when GUIDs repeat.
            if (claimed[i] || !collected[i] || collected[i]->BoneGUID() != bone.guid) continue;
            claimed[i] = true;
            joint = collected[i].get();
            // The GUID decides the match; a joint whose stored index differs is set to the bone's
            // present place.
            if (joint->BoneIndex() != b) joint->Init(b, bone.guid);
            break;
        }
        if (!joint) {
            engine::GameObject* child = engine::GameObject::Create(bone.name);
            child->transform()->SetParent(model->transform(), false);
            child->transform()->SetLocalPosition(Vector3());
            child->transform()->SetLocalScale(Vector3::one());
            joint = child->AddComponent<VosselPlayerJoint>();
            joint->Init(b, bone.guid);
        }
        joints.emplace_back(joint);
    }
    for (std::size_t i = 0; i < collected.size(); ++i) {
        if (claimed[i] || !collected[i]) continue;
        engine::Transform* t = collected[i]->transform();
        // Children are moved to the model first, so that they survive the removal of their parent.
        // The list is a copy because reparenting changes the original.
        std::vector<engine::Transform*> children = t->children();
        for (engine::Transform* c : children) {
            c->SetParent(model->transform(), false);
            c->SetLocalPosition(Vector3());
        }
        engine::Object::DestroyImmediate(collected[i]->gameObject());
    }
}

// Places each joint at its bone for the frame shown, in the model's local space.
void VosselPlayer::UpdateJoints(VosselFrame& frame, bool rootMotion) {
    if (!res || !res->anim) return;
    const auto& bones = res->anim->bones;
    const int root = res->anim->rootBoneIndex;
    for (std::size_t i = 0; i < joints.size();) {
        VosselPlayerJoint* joint = joints[i].get();
        if (!joint) {
            // The next joint slides into this place, so `i` stays.
            joints.erase(joints.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
        const int b = joint->BoneIndex();
        if (b < 0 || std::size_t(b) >= bones.size()) continue;
        // A skinning matrix is the bone's pose times its bind pose; multiplying by the inverse
        // bind pose leaves the pose itself.
        engine::Matrix4x4 m = frame.GetMatrix(b) * bones[std::size_t(b)].BindposeInv();
        // Root motion already moves the whole object, so the root bone's own movement is taken
        // out; otherwise the joints would move twice.
        if (rootMotion) m = frame.RootMotionInv(root) * m;
        engine::Transform* t = joint->transform();
        t->SetLocalPosition(m.MultiplyPoint3x4(Vector3()));
        // The rotation is the one that turns the x axis onto the bone's x axis; a twist about that
        // axis is not carried over.
        t->SetLocalRotation(engine::Quaternion::FromToRotation(Vector3::right(), m.MultiplyVector(Vector3::right())));
    }
}

}  // namespace kez
