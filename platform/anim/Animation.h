#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/ClipCurves.h"
#include "platform/assets/AnimationClip.h"
#include "platform/scene/Behaviour.h"

namespace engine {

enum class PlayMode { StopSameLayer = 0, StopAll = 4 };

// One clip of a legacy animation under its name, with its own clock.
// time runs on (it is not wrapped); normalizedTime is time / length.
class AnimationState {
public:
    const std::string& name() const { return name_; }
    const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
    float length() const;

    bool enabled() const { return enabled_; }
    // Enabling a state plays it without touching the others.
    void SetEnabled(bool enabled);
    float weight() const { return weight_; }
    void SetWeight(float weight);
    float speed() const { return speed_; }
    void SetSpeed(float speed) { speed_ = speed; }
    float time() const { return time_; }
    void SetTime(float time);
    float normalizedTime() const;
    void SetNormalizedTime(float value);
    // Default: the animation's wrap mode, else the clip's, else Once.
    WrapMode wrapMode() const { return wrapMode_; }
    void SetWrapMode(WrapMode mode) { wrapMode_ = mode; }
    int layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }

private:
    friend class Animation;
    AnimationState(std::string name, std::shared_ptr<AnimationClip> clip, WrapMode mode);
    WrapMode effectiveWrap(WrapMode animationMode) const;
    void startFade(float target, float length);
    void stop();

    std::string name_;
    std::shared_ptr<AnimationClip> clip_;
    std::shared_ptr<const ClipCurves> curves_;
    std::vector<Ref<Transform>> targets_;
    bool enabled_ = false;
    float weight_ = 0;
    float speed_ = 1;
    float time_ = 0;
    WrapMode wrapMode_ = WrapMode::Default;
    int layer_ = 0;
    // A cross-fade in progress: the weight runs from fadeFrom_ to fadeTarget_
    // over fadeLength_ seconds (none when fadeLength_ is 0).
    float fadeFrom_ = 0;
    float fadeTarget_ = 1;
    float fadeLength_ = 0;
    float fadeElapsed_ = 0;
    bool stopWhenFaded_ = false;
    bool eventsFromStart_ = true;  // the next advance also fires events at its start time
};

// The legacy clip animation of an object: named states over clips whose
// transform curves are sampled into the object and its children after every
// frame's update (scaled game time), with clip events sent as messages to the
// object.
//
// Rules this engine sets:
// - States blend by weight (layers do not take precedence over one another);
//   see PoseBlender for weights that do not add up to 1.
// - A Once (or Default) state that reaches its end is sampled at its end in
//   that frame, then stops and rewinds; ClampForever holds the end and keeps
//   playing.
// - An event at time e fires when the state's time inside the clip moves
//   from p to c with p < e <= c (events at the very start fire on the first
//   advance after the state started). A looping state that wraps fires the
//   events to its end, then those from its start. Each event goes to the
//   object as the message named by its function, with its text parameter (a
//   std::string) as the argument, requiring a receiver; events fire before the
//   frame's pose is written. Ping-pong states and states running backwards
//   send no events.
// - Play of a state that already plays keeps its time; a state that did not
//   play starts from 0. CrossFade fades the named state in and every other
//   state of its layer (of all layers with StopAll) out over the fade length,
//   stopping them when faded out.
// - Enabling the component with playAutomatically plays the default clip.
class Animation : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Animation)
    Animation() = default;
    ~Animation() override;

    // The default clip; setting it adds a state of that clip under its name
    // when there is none of that name.
    const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
    void SetClip(std::shared_ptr<AnimationClip> clip);
    bool playAutomatically = true;
    WrapMode wrapMode() const { return wrapMode_; }
    // Also given to every state.
    void SetWrapMode(WrapMode mode);

    // Adds a state of `clip` under `name`, replacing a state of that name.
    void AddClip(std::shared_ptr<AnimationClip> clip, std::string name);
    void RemoveClip(std::string_view name);
    int GetClipCount() const { return static_cast<int>(states_.size()); }
    AnimationState* operator[](std::string_view name) const { return GetState(name); }
    AnimationState* GetState(std::string_view name) const;
    // The states in the order they were added.
    const std::vector<std::unique_ptr<AnimationState>>& states() const { return states_; }

    // Plays the default clip; false without one.
    bool Play(PlayMode mode = PlayMode::StopSameLayer);
    // False (with a warning) for a state name that does not exist.
    bool Play(std::string_view name, PlayMode mode = PlayMode::StopSameLayer);
    void CrossFade(std::string_view name, float fadeLength = 0.3f, PlayMode mode = PlayMode::StopSameLayer);
    void Stop();
    void Stop(std::string_view name);
    bool isPlaying() const;
    bool IsPlaying(std::string_view name) const;
    // Writes the pose of the playing states at their current times now.
    void Sample();

    // Advances every enabled animation by the frame's delta (the loop calls this).
    static void UpdateAll(float deltaTime);

    // Fields from data: clip (ref), animations [ref], playAutomatically,
    // wrapMode (text).
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void advance(float deltaTime);
    void sample();
    AnimationState* find(std::string_view name) const;

    std::shared_ptr<AnimationClip> clip_;
    WrapMode wrapMode_ = WrapMode::Default;
    std::vector<std::unique_ptr<AnimationState>> states_;
    PoseBlender blender_;
    std::vector<AnimationState*> ended_;
    std::vector<AnimationEventRecord> due_;
};

}  // namespace engine
