/*
 * Plays named clips on an object by advancing clip states and blending the enabled ones onto its
 * transforms. Play and CrossFade change the states' flags and weights; the pose follows when
 * UpdateAll calls advance, or at once through Sample. In one step, advance moves fades and time,
 * sends the clip events that came due, blends, and then stops states that reached their end.
 * Components join the live list on enable and leave it on disable or destruction, and UpdateAll
 * walks a snapshot of that list.
 */
#include "platform/anim/Animation.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/anim/AnimationSystems.h"
#include "platform/assets/AnimationClip.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

const bool registered = [] {
    ComponentRegistry::Register<Animation>(&Animation::ReadFields);
    return true;
}();

}  // namespace

// curves_ is built from the member clip_, because the parameter has been moved from by then; clip_
// must therefore be declared before curves_.
AnimationState::AnimationState(std::string name, std::shared_ptr<AnimationClip> clip, WrapMode mode)
    : name_(std::move(name)), clip_(std::move(clip)), curves_(ClipCurves::Of(clip_)), wrapMode_(mode) {}

float AnimationState::length() const { return clip_ && !clip_->IsUnloaded() ? clip_->length : 0.0f; }

// Ends a running fade but keeps the weight reached so far. A state after stop has weight 0, so
// enabling it alone shows nothing until it gets a weight.
void AnimationState::SetEnabled(bool enabled) {
    if (enabled && !enabled_) eventsFromStart_ = true;
    enabled_ = enabled;
    fadeLength_ = 0;
    stopWhenFaded_ = false;
}

void AnimationState::SetWeight(float weight) {
    weight_ = weight;
    fadeLength_ = 0;
}

void AnimationState::SetTime(float time) {
    time_ = time;
    eventsFromStart_ = true;
}

float AnimationState::normalizedTime() const {
    const float len = length();
    return len > 0 ? time_ / len : 0.0f;
}

void AnimationState::SetNormalizedTime(float value) { SetTime(value * length()); }

// The first mode that is not Default wins: the state's, then the animation's, then the clip's;
// Once when all are Default.
WrapMode AnimationState::effectiveWrap(WrapMode animationMode) const {
    if (wrapMode_ != WrapMode::Default) return wrapMode_;
    if (animationMode != WrapMode::Default) return animationMode;
    WrapMode clipMode = clip_ ? ParseWrapMode(clip_->wrapMode) : WrapMode::Default;
    return clipMode == WrapMode::Default ? WrapMode::Once : clipMode;
}

void AnimationState::startFade(float target, float length) {
    // Starting from the current weight keeps an interrupted fade from jumping.
    fadeFrom_ = weight_;
    fadeTarget_ = target;
    fadeLength_ = length;
    fadeElapsed_ = 0;
}

void AnimationState::stop() {
    enabled_ = false;
    weight_ = 0;
    time_ = 0;
    fadeLength_ = 0;
    stopWhenFaded_ = false;
    eventsFromStart_ = true;
}

Animation::~Animation() { detail::Live<Animation>().Remove(this); }

void Animation::SetClip(std::shared_ptr<AnimationClip> clip) {
    clip_ = std::move(clip);
    // A state that already has this name is kept, even with another clip, and Play() then plays
    // that state.
    if (clip_ && !find(clip_->name())) AddClip(clip_, clip_->name());
}

void Animation::SetWrapMode(WrapMode mode) {
    wrapMode_ = mode;
    // Overwrites modes set on single states; clips added later get the mode from AddClip.
    for (auto& s : states_) s->wrapMode_ = mode;
}

void Animation::AddClip(std::shared_ptr<AnimationClip> clip, std::string name) {
    if (!clip) {
        Debug::LogError("Animation.AddClip: the clip is null");
        return;
    }
    std::unique_ptr<AnimationState> state(new AnimationState(name, std::move(clip), wrapMode_));
    for (auto& s : states_) {
        if (s->name_ == name) {
            // Replaces in the same position and frees the old state, so pointers to it from
            // GetState become invalid.
            s = std::move(state);
            return;
        }
    }
    states_.push_back(std::move(state));
}

void Animation::RemoveClip(std::string_view name) {
    std::erase_if(states_, [&](const std::unique_ptr<AnimationState>& s) { return s->name_ == name; });
}

AnimationState* Animation::find(std::string_view name) const {
    for (auto& s : states_)
        if (s->name_ == name) return s.get();
    return nullptr;
}

AnimationState* Animation::GetState(std::string_view name) const { return find(name); }

bool Animation::Play(PlayMode mode) {
    if (!clip_) return false;
    return Play(clip_->name(), mode);
}

bool Animation::Play(std::string_view name, PlayMode mode) {
    AnimationState* target = find(name);
    if (!target) {
        Debug::LogWarning("The animation state " + std::string(name) +
                          " could not be played because it couldn't be found!");
        return false;
    }
    for (auto& s : states_)
        if (s.get() != target && (mode == PlayMode::StopAll || s->layer_ == target->layer_)) s->stop();
    // A running target keeps its time, so calling Play every frame does not restart it.
    if (!target->enabled_) {
        target->time_ = 0;
        target->eventsFromStart_ = true;
    }
    target->enabled_ = true;
    target->weight_ = 1;
    target->fadeLength_ = 0;
    target->stopWhenFaded_ = false;
    detail::EnsureAnimationSystems();
    return true;
}

void Animation::CrossFade(std::string_view name, float fadeLength, PlayMode mode) {
    AnimationState* target = find(name);
    if (!target) {
        Debug::LogWarning("The animation state " + std::string(name) +
                          " could not be played because it couldn't be found!");
        return;
    }
    if (!(fadeLength > 0)) {
        Play(name, mode);
        return;
    }
    for (auto& s : states_) {
        if (s.get() == target || !s->enabled_) continue;
        if (mode != PlayMode::StopAll && s->layer_ != target->layer_) continue;
        s->startFade(0, fadeLength);
        s->stopWhenFaded_ = true;
    }
    // A stopped target fades in from 0 at time 0; a running one goes on from its present time and
    // weight.
    if (!target->enabled_) {
        target->time_ = 0;
        target->weight_ = 0;
        target->eventsFromStart_ = true;
    }
    target->enabled_ = true;
    target->startFade(1, fadeLength);
    target->stopWhenFaded_ = false;
    detail::EnsureAnimationSystems();
}

void Animation::Stop() {
    for (auto& s : states_) s->stop();
}

void Animation::Stop(std::string_view name) {
    if (AnimationState* s = find(name)) s->stop();
}

bool Animation::isPlaying() const {
    for (auto& s : states_)
        if (s->enabled_) return true;
    return false;
}

bool Animation::IsPlaying(std::string_view name) const {
    AnimationState* s = find(name);
    return s && s->enabled_;
}

void Animation::Sample() { sample(); }

// Reads the states without moving them: the wrapped time goes to the blender and time_ stays as it
// is. Apply comes after the loop so that the states are blended together.
void Animation::sample() {
    Transform* root = transform();
    for (auto& s : states_) {
        if (!s->enabled_ || !(s->weight_ > 0)) continue;
        const float local = WrapTime(s->time_, s->length(), s->effectiveWrap(wrapMode_));
        blender_.Add(*s->curves_, local, s->weight_, root, s->targets_);
    }
    blender_.Apply();
}

void Animation::advance(float dt) {
    // A message receiver may destroy this component; self lets the code below notice and return
    // before it touches members.
    Ref<Animation> self(this);
    // States that end this frame are sampled at their end, then stopped.
    ended_.clear();
    for (size_t i = 0; i < states_.size(); ++i) {
        AnimationState* s = states_[i].get();
        if (!s->enabled_) continue;
        if (s->fadeLength_ > 0) {
            s->fadeElapsed_ += dt;
            const float u = std::min(1.0f, s->fadeElapsed_ / s->fadeLength_);
            // A fade from 0.3 to 1 over 2 seconds gives 0.65 after 1 second, whatever speed_ is.
            // At the end the target is taken exactly, so a fade to 0 passes the test below.
            s->weight_ = u < 1 ? s->fadeFrom_ + (s->fadeTarget_ - s->fadeFrom_) * u : s->fadeTarget_;
            if (u >= 1) {
                s->fadeLength_ = 0;
                if (s->stopWhenFaded_ && s->weight_ <= 0) {
                    s->stop();
                    continue;
                }
            }
        }
        const WrapMode mode = s->effectiveWrap(wrapMode_);
        const float length = s->length();
        const float from = s->time_;
        const bool fromStart = s->eventsFromStart_;
        s->time_ += dt * s->speed_;
        s->eventsFromStart_ = false;
        const bool once = mode == WrapMode::Once;
        // Once is the mode that ends by itself: at the length going forward, at 0 going backward.
        if (once && ((s->speed_ >= 0 && s->time_ >= length) || (s->speed_ < 0 && s->time_ <= 0))) ended_.push_back(s);

        // Collected first: a receiver may change the clip list.
        due_.clear();
        if (s->clip_ && s->speed_ > 0) ClipEventsInStep(*s->clip_, from, s->time_, fromStart, mode, due_);
        for (size_t k = 0; k < due_.size(); ++k) {
            GameObject* go = gameObject();
            if (!go) return;
            go->SendMessage(due_[k].functionName, std::string(due_[k].stringParameter),
                            SendMessageOptions::RequireReceiver);
            if (!self) return;
        }
    }
    if (!self) return;
    sample();
    // The pointers are compared with owned states before use, since a receiver may have removed
    // one.
    for (AnimationState* s : ended_)
        for (auto& owned : states_)
            if (owned.get() == s) s->stop();
}

void Animation::UpdateAll(float dt) {
    // A receiver may destroy or disable other animations during the walk, so each is tested when
    // its turn comes.
    for (const Ref<Animation>& a : detail::Live<Animation>().Snapshot())
        if (a && a->isActiveAndEnabled() && a->isPlaying()) a->advance(dt);
}

void Animation::OnEnable() {
    detail::Live<Animation>().Add(this);
    detail::EnsureAnimationSystems();
    if (playAutomatically && clip_) Play();
}

void Animation::OnDisable() { detail::Live<Animation>().Remove(this); }

// The order matters: the list comes first so that the clip can reuse its state, and wrapMode last
// so that it reaches all the states. A list, flag or mode of the wrong type is skipped.
void Animation::ReadFields(Component& component, const nlohmann::json& fields) {
    auto& a = static_cast<Animation&>(component);
    if (auto it = fields.find("animations"); it != fields.end() && it->is_array())
        for (const auto& ref : *it)
            if (auto clip = ObjectTemplate::ResolveReference<AnimationClip>(ref)) a.AddClip(clip, clip->name());
    if (auto it = fields.find("clip"); it != fields.end())
        a.SetClip(ObjectTemplate::ResolveReference<AnimationClip>(*it));
    if (auto it = fields.find("playAutomatically"); it != fields.end() && it->is_boolean())
        a.playAutomatically = it->get<bool>();
    if (auto it = fields.find("wrapMode"); it != fields.end() && it->is_string())
        a.SetWrapMode(ParseWrapMode(it->get<std::string>()));
}

}  // namespace engine
