/*
 * Plays a timeline parsed from JSON: it moves a playhead, sends the markers it passes and poses
 * the bound animators. SetPlayableAsset parses the asset into a Timeline that stays unchanged
 * afterwards, and sizes bindings_ by track and targets_ by clip to match it. Play puts the
 * director on a live list, and UpdateAll calls advance on the playing ones. advance settles the
 * new time first, then sends markers, then calls evaluate to write the pose. Receivers can run
 * arbitrary game code, so advance checks after each message that the director and its timeline are
 * still the same.
 */
#include "platform/anim/PlayableDirector.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "platform/anim/AnimationSystems.h"
#include "platform/anim/Animator.h"
#include "platform/assets/AnimationClip.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace engine {

// The parsed form of an asset. Callers hold TimelineTrack addresses as handles, so the tracks
// vector must not change once parse has returned.
struct PlayableDirector::Timeline {
    double duration = 0;
    std::vector<TimelineTrack> tracks;
    std::vector<TimelineMarker> markers;  // the timeline's own
    // Clips across all tracks; sizes targets_.
    size_t clipCount = 0;
};

namespace {

// Runs during static initialisation, so the component is registered with its field reader without
// an explicit call.
const bool registered = [] {
    ComponentRegistry::Register<PlayableDirector>(&PlayableDirector::ReadFields);
    return true;
}();

// Thrown by the parsing helpers and caught in SetPlayableAsset, which logs it with the asset's
// name.
struct Bad {
    std::string why;
};

// Only a missing field takes the fallback; one that is present but not a finite number rejects the
// whole timeline.
double num(const nlohmann::json& o, const char* name, double fallback) {
    auto it = o.find(name);
    if (it == o.end()) return fallback;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw Bad{std::string("\"") + name + "\" must be a number"};
    return it->get<double>();
}

const nlohmann::json& items(const nlohmann::json& o, const char* name) {
    // Static because the function returns a reference, which must outlive the call when the field
    // is missing.
    static const nlohmann::json none = nlohmann::json::array();
    auto it = o.find(name);
    if (it == o.end()) return none;
    if (!it->is_array()) throw Bad{std::string("\"") + name + "\" must be a list"};
    return *it;
}

// Besides returning the markers in time order, raises end to the latest marker time, so that parse
// can derive a default duration.
std::vector<TimelineMarker> markersOf(const nlohmann::json& o, double& end) {
    std::vector<TimelineMarker> out;
    for (const auto& m : items(o, "markers")) {
        if (!m.is_object()) throw Bad{"a marker must be an object"};
        TimelineMarker marker;
        marker.time = num(m, "time", 0);
        auto method = m.find("method");
        if (method == m.end() || !method->is_string()) throw Bad{"a marker needs a method"};
        marker.method = method->get<std::string>();
        auto p = m.find("parameter");
        if (p != m.end() && !p->is_number_integer()) throw Bad{"a marker parameter must be an integer"};
        marker.parameter = p == m.end() ? 0 : p->get<int>();
        end = std::max(end, marker.time);
        out.push_back(std::move(marker));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    return out;
}

std::shared_ptr<const PlayableDirector::Timeline> parse(const TimelineAsset& asset) {
    auto t = std::make_shared<PlayableDirector::Timeline>();
    const nlohmann::json& f = asset.fields;
    double end = 0;
    for (const auto& tr : items(f, "tracks")) {
        if (!tr.is_object()) throw Bad{"a track must be an object"};
        TimelineTrack track;
        if (auto n = tr.find("name"); n != tr.end() && n->is_string()) track.name = n->get<std::string>();
        // value() throws when the type is present but not a string; the std::exception handler in
        // SetPlayableAsset catches that.
        const std::string type = tr.value("type", std::string("Animation"));
        if (type == "Signal") track.type = TimelineTrackType::Signal;
        else if (type != "Animation") throw Bad{"unknown track type '" + type + "'"};
        for (const auto& c : items(tr, "clips")) {
            if (!c.is_object() || !c.contains("clip")) throw Bad{"a timeline clip needs a clip"};
            TimelineClip clip;
            clip.clip = asset.ReferenceAs<AnimationClip>(c["clip"]);
            if (!clip.clip) throw Bad{"a timeline clip names no animation clip"};
            clip.curves = ClipCurves::Of(clip.clip);
            clip.start = num(c, "start", 0);
            clip.duration = num(c, "duration", clip.clip->length);
            clip.clipIn = num(c, "clipIn", 0);
            clip.speed = num(c, "speed", 1);
            // A clip starting at 1 for 2 seconds moves end to 3; a marker at 5 later moves it to
            // 5.
            end = std::max(end, clip.start + clip.duration);
            track.clips.push_back(std::move(clip));
            ++t->clipCount;
        }
        track.markers = markersOf(tr, end);
        t->tracks.push_back(std::move(track));
    }
    t->markers = markersOf(f, end);
    // An explicit duration wins over the derived one, even when it is shorter and cuts off clips
    // or markers.
    t->duration = num(f, "duration", end);
    return t;
}

}  // namespace

PlayableDirector::~PlayableDirector() { detail::Live<PlayableDirector>().Remove(this); }

void PlayableDirector::SetPlayableAsset(std::shared_ptr<TimelineAsset> asset) {
    // Setting the same asset again keeps its bindings. If its parse failed before, timeline_ is
    // null and the asset is tried again.
    if (asset == asset_ && timeline_) return;
    asset_ = std::move(asset);
    // Cleared before parsing, so a failed parse leaves no timeline rather than the old one. The
    // other methods treat a null timeline_ as nothing to play. The playhead and the playing flag
    // are left as they are.
    timeline_.reset();
    bindings_.clear();
    targets_.clear();
    if (!asset_ || asset_->IsUnloaded()) return;
    try {
        timeline_ = parse(*asset_);
    } catch (const Bad& e) {
        Debug::LogError("Timeline '" + asset_->name() + "': " + e.why);
        return;
    } catch (const std::exception& e) {
        Debug::LogError("Timeline '" + asset_->name() + "': " + e.what());
        return;
    }
    bindings_.resize(timeline_->tracks.size());
    targets_.resize(timeline_->clipCount);
}

// The track pointers refer into the current timeline and are the keys for SetGenericBinding; a
// change of asset ends their use.
std::vector<PlayableBinding> PlayableDirector::outputs() const {
    std::vector<PlayableBinding> out;
    if (timeline_)
        for (const auto& t : timeline_->tracks) out.push_back({t.name, &t});
    return out;
}

// Compares addresses, not names. Each director parses its own Timeline, so a track taken from
// another director gives -1 even for the same asset.
int PlayableDirector::trackIndex(const TimelineTrack* track) const {
    if (!timeline_ || !track) return -1;
    for (size_t i = 0; i < timeline_->tracks.size(); ++i)
        if (&timeline_->tracks[i] == track) return static_cast<int>(i);
    return -1;
}

void PlayableDirector::SetGenericBinding(const TimelineTrack* track, Object* value) {
    const int i = trackIndex(track);
    if (i < 0) return;
    bindings_[size_t(i)] = Ref<Object>(value);
}

Object* PlayableDirector::GetGenericBinding(const TimelineTrack* track) const {
    const int i = trackIndex(track);
    return i < 0 ? nullptr : bindings_[size_t(i)].get();
}

double PlayableDirector::duration() const { return timeline_ ? timeline_->duration : 0.0; }

// Fills only bindings that are still empty, so one set through SetGenericBinding wins over the
// data. Tracks that share a stream name are all bound. A path that finds nothing is skipped and
// looked up again the next time Play starts from a paused or stopped state.
void PlayableDirector::resolvePathBindings() {
    if (pathBindings_.empty() || !timeline_) return;
    Transform* root = transform()->root();
    for (const auto& [stream, path] : pathBindings_) {
        for (size_t i = 0; i < timeline_->tracks.size(); ++i) {
            if (timeline_->tracks[i].name != stream || bindings_[i]) continue;
            Transform* t = path.empty() ? root : root->Find(path);
            if (!t) continue;
            GameObject* go = t->gameObject();
            Object* value = go;
            // evaluate poses through an Animator, so an animation track binds that component; a
            // signal track keeps the game object.
            if (timeline_->tracks[i].type == TimelineTrackType::Animation) value = go->GetComponent<Animator>();
            bindings_[i] = Ref<Object>(value);
        }
    }
}

void PlayableDirector::Play() {
    if (!timeline_) return;
    if (!playing_) resolvePathBindings();
    playing_ = true;
    detail::Live<PlayableDirector>().Add(this);
    detail::EnsureAnimationSystems();
}

// The director stays on the live list; UpdateAll passes over it while playing_ is false.
void PlayableDirector::Pause() { playing_ = false; }

// Rewinds without evaluating, so the objects keep their last pose.
void PlayableDirector::Stop() {
    playing_ = false;
    time_ = 0;
    fromStart_ = true;
}

void PlayableDirector::SetTime(double time) {
    time_ = time;
    // Makes the next step include its own start: after SetTime(2) a marker at exactly 2 still
    // fires, while those jumped over do not.
    fromStart_ = true;
    evaluate();
}

void PlayableDirector::evaluate() {
    if (!timeline_) return;
    // Index of the clip counted across the animation tracks, in the same order on every call, so
    // each clip finds its own entry in targets_.
    size_t flat = 0;
    for (size_t i = 0; i < timeline_->tracks.size(); ++i) {
        const TimelineTrack& track = timeline_->tracks[i];
        if (track.type != TimelineTrackType::Animation) continue;
        auto* animator = dynamic_cast<Animator*>(bindings_[i].get());
        for (const TimelineClip& c : track.clips) {
            // Taken before the skip below; otherwise the slots of later clips would shift as clips
            // start and end.
            const size_t slot = flat++;
            if (!animator || time_ < c.start || time_ > c.start + c.duration) continue;
            // Wrap modes other than Loop are played as Once.
            const WrapMode wrap = ParseWrapMode(c.clip->wrapMode) == WrapMode::Loop ? WrapMode::Loop : WrapMode::Once;
            // With start 2, clipIn 0.5 and speed 2, a playhead at 3 gives clip time 0.5 + 1 * 2 =
            // 2.5 before wrapping.
            const float local = WrapTime(float(c.clipIn + (time_ - c.start) * c.speed), c.clip->length, wrap);
            blender_.Add(*c.curves, local, 1.0f, animator->transform(), targets_[slot]);
        }
    }
    // Comes after the loop, so the blender has the clips of all tracks before it writes.
    blender_.Apply();
}

void PlayableDirector::advance(double dt) {
    if (!timeline_) return;
    // A receiver may destroy this director; self lets the loop below notice.
    Ref<PlayableDirector> self(this);
    const double length = timeline_->duration;
    const double from = time_;
    double to = time_ + dt;
    bool finished = false;
    // The windows (p, c] the step covers.
    struct Span {
        double from, to;
        bool inclusive;
    } spans[2];
    int spanCount = 0;
    // A step across the end splits in two. With length 4, from 3.5 and dt 1, the windows are (3.5,
    // 4] and [0, 0.5]; the second includes 0 so that markers at the start fire again on the new
    // lap.
    if (to >= length && extrapolationMode == DirectorWrapMode::Loop && length > 0) {
        spans[spanCount++] = {from, length, fromStart_};
        to = std::fmod(to, length);
        spans[spanCount++] = {0, to, true};
    } else {
        if (to >= length) {
            // While Hold rests at the end, later windows run from length to length with the start
            // excluded, so the last markers do not repeat.
            to = length;
            finished = extrapolationMode == DirectorWrapMode::None;
        }
        spans[spanCount++] = {from, to, fromStart_};
    }
    // Written before any message goes out, so receivers read the new time, and a receiver that
    // calls SetTime is not overwritten by the old step.
    time_ = to;
    fromStart_ = false;

    struct Due {
        double time;
        const TimelineMarker* marker;
        int track;  // -1: the timeline's own
    };
    std::vector<Due> due;
    auto collect = [&](const std::vector<TimelineMarker>& markers, int track) {
        for (int k = 0; k < spanCount; ++k)
            for (const auto& m : markers)
                if ((spans[k].inclusive ? m.time >= spans[k].from : m.time > spans[k].from) && m.time <= spans[k].to)
                    due.push_back({m.time + k * length, &m, track});
    };
    for (size_t i = 0; i < timeline_->tracks.size(); ++i)
        if (timeline_->tracks[i].type == TimelineTrackType::Signal) collect(timeline_->tracks[i].markers, int(i));
    collect(timeline_->markers, -1);
    // Stable, so equal times keep the order of collection: tracks first, the timeline's own
    // markers last.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.time < b.time; });

    const auto timeline = timeline_;  // a receiver may change the asset
    for (const Due& d : due) {
        GameObject* receiver = nullptr;
        if (d.track < 0) {
            receiver = gameObject();
        } else if (size_t(d.track) < bindings_.size()) {
            Object* bound = bindings_[size_t(d.track)].get();
            if (auto* go = dynamic_cast<GameObject*>(bound)) receiver = go;
            else if (auto* c = dynamic_cast<Component*>(bound)) receiver = c->gameObject();
        }
        if (receiver) receiver->SendMessage(d.marker->method, d.marker->parameter, SendMessageOptions::RequireReceiver);
        // self is tested first, since timeline_ may only be read while the director lives. After a
        // change of asset, the remaining track indices would no longer match bindings_.
        if (!self || timeline_ != timeline) return;
    }
    // Must precede Stop, which sets the time to 0; the other way round the final pose would be
    // that of the start.
    evaluate();
    if (finished) Stop();
}

void PlayableDirector::UpdateAll(float dt) {
    // Iterates a snapshot because markers can enable, disable or destroy directors; each entry is
    // tested when its turn comes.
    for (const Ref<PlayableDirector>& d : detail::Live<PlayableDirector>().Snapshot())
        if (d && d->isActiveAndEnabled() && d->playing_) d->advance(dt);
}

void PlayableDirector::OnEnable() {
    if (playOnAwake) Play();
}

// Unlike Pause this rewinds, so a director enabled again begins at 0.
void PlayableDirector::OnDisable() {
    detail::Live<PlayableDirector>().Remove(this);
    Stop();
}

// Paths are only stored here and resolved in Play, since the objects they name may not exist yet
// while fields are read.
void PlayableDirector::ReadFields(Component& component, const nlohmann::json& fields) {
    auto& d = static_cast<PlayableDirector&>(component);
    if (auto it = fields.find("playableAsset"); it != fields.end())
        d.SetPlayableAsset(ObjectTemplate::ResolveReference<TimelineAsset>(*it));
    if (auto it = fields.find("playOnAwake"); it != fields.end() && it->is_boolean()) d.playOnAwake = it->get<bool>();
    if (auto it = fields.find("extrapolationMode"); it != fields.end() && it->is_string()) {
        const std::string m = it->get<std::string>();
        // A string other than "Hold" or "Loop" selects None.
        d.extrapolationMode = m == "Hold"   ? DirectorWrapMode::Hold
                              : m == "Loop" ? DirectorWrapMode::Loop
                                            : DirectorWrapMode::None;
    }
    if (auto it = fields.find("bindings"); it != fields.end() && it->is_array())
        for (const auto& b : *it)
            if (b.is_object() && b.value("track", nlohmann::json()).is_string())
                d.pathBindings_.emplace_back(b["track"].get<std::string>(), b.value("path", std::string()));
}

}  // namespace engine
