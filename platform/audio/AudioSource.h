#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/AudioClip.h"
#include "platform/scene/Behaviour.h"

namespace engine {

// A voice that plays one clip. There is no sound device: at the start of
// every frame a playing source advances by the frame's unscaled time (the
// game's time scale and pause do not stop sound) times its pitch, and a clip
// that does not loop ends at its length. Each play is recorded (clip,
// volume, start and end, and why it ended) for the tests.
class AudioSource : public Behaviour {
public:
    ENGINE_COMPONENT(AudioSource)
    AudioSource() = default;
    // Copies the settings and the clip, not the playback or the record.
    AudioSource(const AudioSource& other);
    ~AudioSource() override;

    enum class End { None, Stopped, Finished, ClipChanged, Disabled };
    struct PlayRecord {
        std::string clip;  // the clip's name
        float volume = 0;  // when it started (or was asked to, for a delayed play)
        float pitch = 1;
        bool loop = false;
        double requestedAt = 0;           // unscaled seconds
        std::optional<double> startedAt;  // empty while a delayed play waits
        std::optional<double> endedAt;
        float volumeAtEnd = 0;
        End end = End::None;
    };
    // The last kPlaysKept plays, oldest first.
    static constexpr std::size_t kPlaysKept = 64;
    const std::deque<PlayRecord>& plays() const { return plays_; }

    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    // Another clip (or none) ends what plays.
    void SetClip(std::shared_ptr<AudioClip> clip);
    float volume() const { return volume_; }
    void SetVolume(float v);  // clamped to 0..1
    float pitch() const { return pitch_; }
    void SetPitch(float p);  // clamped to -3..3; below 0 the clip runs backwards from its end
    float spatialBlend() const { return spatialBlend_; }
    void SetSpatialBlend(float b);  // clamped to 0..1
    float dopplerLevel() const { return dopplerLevel_; }
    void SetDopplerLevel(float d);  // clamped to 0..5
    float minDistance() const { return minDistance_; }
    void SetMinDistance(float d);
    float maxDistance() const { return maxDistance_; }
    void SetMaxDistance(float d);  // at least the minimum distance
    bool loop = false;
    bool playOnAwake = true;

    // Playing or waiting for a delayed start, and not paused.
    bool isPlaying() const { return state_ != State::Stopped && !paused_; }
    bool isPaused() const { return state_ != State::Stopped && paused_; }
    // Seconds into the clip.
    float time() const { return state_ == State::Playing ? float(time_) : 0.0f; }
    void SetTime(float seconds);

    // From the start (what played before ends as stopped). A disabled source
    // plays nothing and logs a warning; without a clip nothing plays.
    void Play();
    // The same after `delay` seconds of unscaled time.
    void PlayDelayed(float delay);
    void Stop();
    void Pause();
    void UnPause();

    // Fields: clip (asset reference), volume, pitch, spatialBlend, loop,
    // dopplerLevel, minDistance, maxDistance, playOnAwake, enabled.
    static void ReadFields(Component& component, const nlohmann::json& fields);

    // The loop's step for every enabled source on an active object.
    static void UpdateAll();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    enum class State { Stopped, Waiting, Playing };
    void Start(double delay);
    void Finish(End why, double at);
    void Advance(double seconds);
    double Length() const;

    std::shared_ptr<AudioClip> clip_;
    float volume_ = 1, pitch_ = 1, spatialBlend_ = 0, dopplerLevel_ = 1, minDistance_ = 1, maxDistance_ = 500;
    State state_ = State::Stopped;
    bool paused_ = false;
    double time_ = 0;   // seconds into the clip
    double delay_ = 0;  // left of a delayed start
    std::deque<PlayRecord> plays_;
};

}  // namespace engine
