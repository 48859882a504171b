/*
 * Simulates playback as a small state machine (stopped, waiting, playing) that a frame system
 * moves on. Play and PlayDelayed both go through Start, which adds a record at the back of the
 * history; whatever ends playback goes through Finish, which closes that same record. A source is
 * in the shared live list, and so advances, only between OnEnable and OnDisable.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/anim/AnimationSystems.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"

namespace engine {
namespace {

const bool registered = [] {
    ComponentRegistry::Register<AudioSource>(&AudioSource::ReadFields);
    return true;
}();

void ensureSystem() {
    static PlayerLoopSystemId id = 0;
    // An id can outlive its system, so the loop is asked too. A second system would advance each
    // source twice a frame.
    if (id != 0 && PlayerLoop::HasSystem(id)) return;
    // At the start of the frame: the sound of the time since the last one.
    id = PlayerLoop::AddSystem(PlayerLoopPhase::EarlyUpdate, &AudioSource::UpdateAll);
}

double now() { return Time::unscaledTimeAsDouble(); }

}  // namespace

// A new setting must be added to this list by hand, or copies get its default.
AudioSource::AudioSource(const AudioSource& o)
    : Behaviour(o),
      loop(o.loop),
      playOnAwake(o.playOnAwake),
      clip_(o.clip_),
      volume_(o.volume_),
      pitch_(o.pitch_),
      spatialBlend_(o.spatialBlend_),
      dopplerLevel_(o.dopplerLevel_),
      minDistance_(o.minDistance_),
      maxDistance_(o.maxDistance_) {}

AudioSource::~AudioSource() { detail::Live<AudioSource>().Remove(this); }

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip == clip_) return;
    Finish(End::ClipChanged, now());
    clip_ = std::move(clip);
}

// NaN or infinity keeps the old value; clamp alone would let NaN through.
void AudioSource::SetVolume(float v) { volume_ = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : volume_; }
void AudioSource::SetPitch(float p) { pitch_ = std::isfinite(p) ? std::clamp(p, -3.0f, 3.0f) : pitch_; }
void AudioSource::SetSpatialBlend(float b) {
    spatialBlend_ = std::isfinite(b) ? std::clamp(b, 0.0f, 1.0f) : spatialBlend_;
}
void AudioSource::SetDopplerLevel(float d) {
    dopplerLevel_ = std::isfinite(d) ? std::clamp(d, 0.0f, 5.0f) : dopplerLevel_;
}
// Raising the minimum past the maximum takes the maximum along: 600 against 500 makes both 600.
void AudioSource::SetMinDistance(float d) {
    if (std::isfinite(d)) minDistance_ = std::max(d, 0.0f);
    maxDistance_ = std::max(maxDistance_, minDistance_);
}
void AudioSource::SetMaxDistance(float d) {
    if (std::isfinite(d)) maxDistance_ = std::max(d, minDistance_);
}

double AudioSource::Length() const { return clip_ ? std::max(0.0f, clip_->length()) : 0.0; }

void AudioSource::SetTime(float seconds) {
    if (!clip_ || !std::isfinite(seconds)) return;
    // A position set while stopped is lost, because Start sets it anew; one set during a delay is
    // kept, and the clip begins there.
    time_ = std::clamp<double>(seconds, 0, Length());
}

void AudioSource::Play() { Start(0); }

void AudioSource::PlayDelayed(float delay) { Start(std::isfinite(delay) ? std::max(0.0f, delay) : 0.0); }

void AudioSource::Start(double delay) {
    if (!isActiveAndEnabled()) {
        Debug::LogWarning("Can not play a disabled audio source");
        return;
    }
    if (!clip_) return;
    // Must come before the new record is added, since Finish writes to the last one.
    Finish(End::Stopped, now());
    PlayRecord r;
    r.clip = clip_->name();
    r.volume = volume_;
    r.pitch = pitch_;
    r.loop = loop;
    r.requestedAt = now();
    paused_ = false;
    time_ = pitch_ < 0 ? Length() : 0;
    if (delay > 0) {
        state_ = State::Waiting;
        delay_ = delay;
    } else {
        state_ = State::Playing;
        r.startedAt = r.requestedAt;
    }
    plays_.push_back(std::move(r));
    if (plays_.size() > kPlaysKept) plays_.pop_front();
}

void AudioSource::Finish(End why, double at) {
    // Keeps the first reason: a clip that finished and is then disabled stays recorded as
    // finished.
    if (state_ == State::Stopped) return;
    state_ = State::Stopped;
    paused_ = false;
    time_ = 0;
    if (plays_.empty()) return;
    PlayRecord& r = plays_.back();
    r.end = why;
    r.endedAt = at;
    r.volumeAtEnd = volume_;
}

void AudioSource::Stop() { Finish(End::Stopped, now()); }

void AudioSource::Pause() {
    if (state_ != State::Stopped) paused_ = true;
}

void AudioSource::UnPause() { paused_ = false; }

void AudioSource::Advance(double dt) {
    // Written as a negation so that a NaN step is refused as well.
    if (state_ == State::Stopped || paused_ || !(dt > 0)) return;
    if (state_ == State::Waiting) {
        delay_ -= dt;
        if (delay_ > 0) return;
        // With 0.01 s of delay left and a frame of 0.03 s, delay_ becomes -0.02: the clip has
        // already run for 0.02 s, and its start is dated back by as much.
        dt = -delay_;  // the part of the frame after the start
        state_ = State::Playing;
        if (!plays_.empty()) plays_.back().startedAt = now() - dt;
    }
    const double length = Length();
    // Ends an empty clip even when it loops, and keeps a zero length out of the fmod below.
    if (length <= 0) {
        Finish(End::Finished, now() - dt);
        return;
    }
    time_ += dt * pitch_;
    if (loop) {
        time_ = std::fmod(time_, length);
        // fmod keeps the sign. Backwards in a clip of 2 s, -0.5 becomes 1.5.
        if (time_ < 0) time_ += length;
        return;
    }
    // Past an end: the clip ended that much earlier in the frame.
    const double past = pitch_ > 0 ? time_ - length : (pitch_ < 0 ? -time_ : -1);
    // Clip time over the end is divided by the speed to get real time: 0.2 s over at pitch 2 ended
    // 0.1 s ago. At pitch 0 the value is -1, so the clip never finishes.
    if (past >= 0) Finish(End::Finished, now() - past / std::fabs(pitch_));
}

void AudioSource::UpdateAll() {
    const double dt = Time::unscaledDeltaTime();
    for (const Ref<AudioSource>& s : detail::Live<AudioSource>().Snapshot())
        if (s) s->Advance(dt);
}

void AudioSource::OnEnable() {
    detail::Live<AudioSource>().Add(this);
    ensureSystem();
    // Happens at every enable, so a source switched off and on again starts over.
    if (playOnAwake && clip_) Play();
}

void AudioSource::OnDisable() {
    detail::Live<AudioSource>().Remove(this);
    Finish(End::Disabled, now());
}

void AudioSource::ReadFields(Component& component, const nlohmann::json& f) {
    auto& s = dynamic_cast<AudioSource&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("clip"); it != f.end()) s.clip_ = ObjectTemplate::ResolveReference<AudioClip>(*it);
    s.SetVolume(f.value("volume", s.volume_));
    s.SetPitch(f.value("pitch", s.pitch_));
    s.SetSpatialBlend(f.value("spatialBlend", s.spatialBlend_));
    s.SetDopplerLevel(f.value("dopplerLevel", s.dopplerLevel_));
    // The minimum goes first. For 0.5 and 0.8 on a new source, the other order would lift the
    // maximum to the default minimum of 1 and leave it there.
    s.SetMinDistance(f.value("minDistance", s.minDistance_));
    s.SetMaxDistance(f.value("maxDistance", s.maxDistance_));
    s.loop = f.value("loop", s.loop);
    s.playOnAwake = f.value("playOnAwake", s.playOnAwake);
    // Last, so that whatever the switch sets off finds the other fields already read.
    if (auto it = f.find("enabled"); it != f.end() && it->is_boolean()) s.SetEnabled(it->get<bool>());
}

}  // namespace engine
