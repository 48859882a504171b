#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/ClipCurves.h"
#include "platform/scene/Behaviour.h"

namespace engine {

class AnimationClip;
class TimelineAsset;

struct TimelineClip {
    std::shared_ptr<AnimationClip> clip;
    std::shared_ptr<const ClipCurves> curves;
    double start = 0;
    double duration = 0;  // default: the clip's length
    double clipIn = 0;    // clip time at the start
    double speed = 1;
};

// A signal: at `time` the track's bound object receives the message `method`
// with `parameter` (an int).
struct TimelineMarker {
    double time = 0;
    std::string method;
    int parameter = 0;
};

enum class TimelineTrackType { Animation, Signal };

struct TimelineTrack {
    std::string name;  // the output's stream name
    TimelineTrackType type = TimelineTrackType::Animation;
    std::vector<TimelineClip> clips;      // animation tracks
    std::vector<TimelineMarker> markers;  // signal tracks
};

// One output of a timeline: a track and its stream name.
struct PlayableBinding {
    std::string streamName;
    const TimelineTrack* sourceObject = nullptr;
};

enum class DirectorWrapMode { Hold = 0, Loop = 1, None = 2 };
enum class PlayState { Paused = 0, Playing = 1 };

// Plays a timeline on scaled game time: animation tracks sample their clips
// into the transforms of the animator bound to them, signal tracks send their
// markers to the object bound to them (a game object or a component's
// object); markers of the timeline itself go to the director's own object.
//
// Timeline data (TimelineAsset fields):
//   {"duration" (the end of the last clip or marker),
//    "tracks": [{"name", "type": "Animation"|"Signal",
//                "clips": [{"clip" (ref), "start" (0), "duration" (clip length), "clipIn" (0), "speed" (1)}],
//                "markers": [{"time", "method", "parameter" (0)}]}],
//    "markers": [marker]}
//
// Rules this engine sets:
// - A marker at time m fires when the director's time moves from p to c with
//   p < m <= c (markers at the start fire on the first step after Play);
//   markers of one step go in time order, ties in track order. A receiver
//   that throws has its exception logged; playback goes on.
// - An unbound track does nothing. A clip writes only while the time is
//   within it; a looping clip loops inside its span.
// - At the end: Hold keeps evaluating the last frame and keeps playing, Loop
//   starts over (firing the markers of the new lap), None fires the last
//   markers, evaluates the end once and stops (time back to 0).
// - Stop rewinds to 0; Play after Pause resumes, after Stop starts at 0.
class PlayableDirector : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(PlayableDirector)
    PlayableDirector() = default;
    ~PlayableDirector() override;

    const std::shared_ptr<TimelineAsset>& playableAsset() const { return asset_; }
    // Bindings are kept by track, and dropped for a different asset.
    void SetPlayableAsset(std::shared_ptr<TimelineAsset> asset);
    // The tracks of the asset, in order.
    std::vector<PlayableBinding> outputs() const;
    void SetGenericBinding(const TimelineTrack* track, Object* value);
    Object* GetGenericBinding(const TimelineTrack* track) const;

    bool playOnAwake = true;
    DirectorWrapMode extrapolationMode = DirectorWrapMode::None;

    void Play();
    void Pause();
    void Stop();
    PlayState state() const { return playing_ ? PlayState::Playing : PlayState::Paused; }
    double time() const { return time_; }
    // Moves the playhead without firing markers; the pose follows at once.
    void SetTime(double time);
    double duration() const;

    // Advances every playing director (the loop calls this).
    static void UpdateAll(float deltaTime);

    // Fields from data: playableAsset (ref), playOnAwake, extrapolationMode
    // ("Hold"|"Loop"|"None"), bindings [{"track": stream name, "path": object
    // path below the director's root, "" for the root}] resolved when played.
    static void ReadFields(Component& component, const nlohmann::json& fields);

    struct Timeline;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void advance(double dt);
    void evaluate();
    int trackIndex(const TimelineTrack* track) const;
    void resolvePathBindings();

    std::shared_ptr<TimelineAsset> asset_;
    std::shared_ptr<const Timeline> timeline_;
    std::vector<Ref<Object>> bindings_;
    std::vector<std::pair<std::string, std::string>> pathBindings_;  // (stream name, path) from data
    std::vector<std::vector<Ref<Transform>>> targets_;               // per clip, tracks in order
    double time_ = 0;
    bool playing_ = false;
    bool fromStart_ = true;
    PoseBlender blender_;
};

}  // namespace engine
