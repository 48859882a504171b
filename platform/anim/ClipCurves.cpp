/*
 * Turns a clip's JSON curves into grouped channels, samples them at a time and blends the weighted
 * samples into transforms and component floats. Curves are parsed once per living clip and shared
 * through a cache, with float fields resolved through a registry of getters and setters, so a
 * field has to be registered before the first parse of a clip that animates it. Each blend is a
 * run of Add calls that only collect weighted sums, followed by one Apply that writes the result
 * and empties the sums. Wrapping of time and the choice of events passed in a step are plain
 * functions that keep no state of their own.
 */
#include "platform/anim/ClipCurves.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/assets/AnimationClip.h"
#include "platform/log/Debug.h"
#include "platform/math/Mathf.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace engine {
namespace {

// Accepts a prefix followed by exactly one letter and writes the outputs only on success.
// "localPosition.y" gives Position and 1, while "localPosition.w" fails because w is index 3 and a
// position has 3 components.
bool propertyOf(const std::string& name, PoseProperty& property, int& component) {
    static const struct {
        const char* prefix;
        PoseProperty property;
        int components;
    } kinds[] = {{"localPosition.", PoseProperty::Position, 3},
                 {"localRotation.", PoseProperty::Rotation, 4},
                 {"localEulerAngles.", PoseProperty::EulerAngles, 3},
                 {"localScale.", PoseProperty::Scale, 3}};
    for (const auto& k : kinds) {
        const std::string prefix = k.prefix;
        if (name.size() != prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0) continue;
        // A letter that is not found gives npos, which becomes -1 as an int and is caught by the
        // test below.
        const int c = std::string("xyzw").find(name.back());
        if (c < 0 || c >= k.components) return false;
        property = k.property;
        component = c;
        return true;
    }
    return false;
}

// Built on first use, so registration may run during static initialisation. Map nodes do not move,
// so pointers handed out by Find stay valid when more fields are added, and a replacement shows
// through them.
std::map<std::string, AnimatedFloat, std::less<>>& animatedFloats() {
    static std::map<std::string, AnimatedFloat, std::less<>> table;
    return table;
}

float& at(Vector3& v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }
float& at(Quaternion& q, int c) { return c == 0 ? q.x : (c == 1 ? q.y : (c == 2 ? q.z : q.w)); }

}  // namespace

WrapMode ParseWrapMode(const std::string& text) {
    if (text == "Once" || text == "Clamp") return WrapMode::Once;
    if (text == "Loop") return WrapMode::Loop;
    if (text == "PingPong") return WrapMode::PingPong;
    if (text == "ClampForever") return WrapMode::ClampForever;
    return WrapMode::Default;
}

float WrapTime(float time, float length, WrapMode mode) {
    // Also catches a NaN length, and keeps fmod away from a zero divisor.
    if (!(length > 0)) return 0;
    if (mode == WrapMode::Loop) {
        // fmod keeps the sign of the time, hence the shift: with length 1, -0.25 becomes 0.75. A
        // time of exactly one length gives 0, not the length.
        float t = std::fmod(time, length);
        return t < 0 ? t + length : t;
    }
    if (mode == WrapMode::PingPong) {
        // One period is there and back: with length 2, time 3 lies in the second half and gives 4
        // - 3 = 1.
        float t = std::fmod(std::fabs(time), 2 * length);
        return t > length ? 2 * length - t : t;
    }
    return time < 0 ? 0 : (time > length ? length : time);
}

void AnimatedFloat::Register(std::string componentType, std::string field, AnimatedFloat property) {
    animatedFloats()[componentType + "." + field] = std::move(property);
}

// An entry lacking either its getter or its setter counts as not registered, so callers can use
// both without testing them.
const AnimatedFloat* AnimatedFloat::Find(std::string_view componentType, std::string_view field) {
    const auto& table = animatedFloats();
    auto it = table.find(std::string(componentType) + "." + std::string(field));
    return it == table.end() || !it->second.get || !it->second.set ? nullptr : &it->second;
}

void ClipEventsInStep(const AnimationClip& clip, float from, float to, bool fromStart, WrapMode mode,
                      std::vector<AnimationEventRecord>& out) {
    const float length = clip.length;
    if (clip.events.empty() || !(length > 0) || !(to > from) || mode == WrapMode::PingPong) return;
    struct Span {
        float from, to;
        bool inclusive;
    } spans[2];
    int count = 0;
    if (mode == WrapMode::Loop) {
        const float a = WrapTime(from, length, mode), b = WrapTime(to, length, mode);
        // The lap number rises when the step reaches the clip's end. With length 2, a step from
        // 1.5 to 2.5 gives the spans (1.5, 2] and [0, 0.5].
        if (std::floor(to / length) <= std::floor(from / length)) {
            spans[count++] = {a, b, fromStart};
        } else {
            spans[count++] = {a, length, fromStart};
            // Inclusive so that an event at 0 fires on each wrap. A step ending exactly on the
            // lap's end already takes it here; the next step starts at 0 exclusively and does not
            // repeat it.
            spans[count++] = {0, b, true};
        }
    } else {
        // Once the time is past the end, both bounds equal the length and the exclusive start
        // leaves the span empty, so an event at the end does not fire again.
        spans[count++] = {WrapTime(from, length, WrapMode::ClampForever), std::min(to, length), fromStart};
    }
    for (int k = 0; k < count; ++k)
        for (const auto& e : clip.events)
            if ((spans[k].inclusive ? e.time >= spans[k].from : e.time > spans[k].from) && e.time <= spans[k].to)
                out.push_back(e);
}

// Changes to a clip's curve data after the first call are not seen while that clip lives. The
// cache holds clips weakly, so it does not keep them loaded.
std::shared_ptr<const ClipCurves> ClipCurves::Of(const std::shared_ptr<AnimationClip>& clip) {
    struct Cached {
        std::weak_ptr<AnimationClip> clip;
        std::shared_ptr<const ClipCurves> curves;
    };
    static std::unordered_map<const AnimationClip*, Cached> cache;
    static const auto empty = std::make_shared<const ClipCurves>();
    if (!clip || clip->IsUnloaded()) return empty;
    if (auto it = cache.find(clip.get()); it != cache.end()) {
        // A new clip can be allocated at the address of a destroyed one, so the key alone proves
        // nothing; the weak pointer must still lead to this very clip.
        if (it->second.clip.lock() == clip) return it->second.curves;
        cache.erase(it);
    }
    // Forget the curves of clips that are gone before adding one.
    for (auto it = cache.begin(); it != cache.end();) it = it->second.clip.expired() ? cache.erase(it) : std::next(it);

    auto made = std::make_shared<ClipCurves>();
    bool warned = false;
    auto skip = [&](const std::string& why) {
        if (!warned) Debug::LogWarning("Animation clip '" + clip->name() + "': " + why + "; the curve is skipped.");
        warned = true;
    };
    const nlohmann::json& list = clip->curves;
    if (!list.is_array()) {
        skip("curves are not a list");
    } else {
        for (const auto& c : list) {
            // For an entry that is not an object, end() stands for "not found", which lets one
            // test below cover both cases.
            auto path = c.is_object() ? c.find("path") : c.end();
            auto prop = c.is_object() ? c.find("property") : c.end();
            auto keys = c.is_object() ? c.find("keys") : c.end();
            PoseProperty property = PoseProperty::Position;
            int component = 0;
            std::string error;
            if (path == c.end() || !path->is_string() || prop == c.end() || !prop->is_string() || keys == c.end()) {
                skip("a curve without path, property or keys");
                continue;
            }
            const std::string name = prop->get<std::string>();
            const AnimatedFloat* floatProperty = nullptr;
            std::string componentType;
            if (!propertyOf(name, property, component)) {
                // Transform properties are tried first; other names split at the first dot, so
                // "A.b.c" means field "b.c" of component type "A".
                const size_t dot = name.find('.');
                if (dot != std::string::npos) {
                    componentType = name.substr(0, dot);
                    floatProperty = AnimatedFloat::Find(componentType, std::string_view(name).substr(dot + 1));
                }
                if (!floatProperty) {
                    skip("unknown property '" + name + "'");
                    continue;
                }
                property = PoseProperty::ComponentFloat;
            }
            // Parsed before a channel is looked up or added, so a failed curve never leaves a
            // channel without curves. Add relies on this when it takes the front curve.
            auto curve = AnimationCurve::FromJson(*keys, &error);
            if (!curve) {
                skip(error);
                continue;
            }
            const std::string p = path->get<std::string>();
            Channel* channel = nullptr;
            for (auto& ch : made->channels_)
                if (ch.path == p && ch.property == property && ch.floatProperty == floatProperty) channel = &ch;
            if (!channel) {
                made->channels_.push_back({p, property, {}, {}, componentType, floatProperty});
                // Taken after the insertion, which may have moved the channels.
                channel = &made->channels_.back();
            }
            // Both lists grow together: curve k drives component k of the list.
            channel->components.push_back(component);
            channel->curves.push_back(std::move(*curve));
        }
    }
    // Stored even when curves were skipped, so a faulty clip is not parsed and reported again on
    // each request.
    cache[clip.get()] = {clip, made};
    return made;
}

void PoseBlender::Add(const ClipCurves& curves, float time, float weight, Transform* root,
                      std::vector<Ref<Transform>>& targets) {
    if (!root || !(weight > 0)) return;
    const auto& channels = curves.channels();
    // The size is the only check on the cached targets, so a caller needs a separate list for each
    // pairing of clip and root.
    if (targets.size() != channels.size()) targets.assign(channels.size(), Ref<Transform>());
    for (size_t i = 0; i < channels.size(); ++i) {
        const ClipCurves::Channel& ch = channels[i];
        Transform* t = targets[i].get();
        // A path that finds nothing leaves its slot empty and is searched again on the next call,
        // so a child added later is picked up.
        if (!t) {
            t = ch.path.empty() ? root : root->Find(ch.path);
            if (!t) continue;
            targets[i] = Ref<Transform>(t);
        }
        switch (ch.property) {
            case PoseProperty::ComponentFloat: {
                Component* component = t->gameObject()->GetComponent(ch.componentType);
                if (!component) break;
                Entry& e = entry(t, ch.property, component, ch.floatProperty);
                // Samples 2 at weight 0.25 and 6 at 0.75 sum to 5 with a total weight of 1.
                e.value += ch.curves.front().Evaluate(time) * weight;
                e.weight += weight;
                break;
            }
            case PoseProperty::Position:
            case PoseProperty::Scale: {
                // Starts from the current value so that a curve on y alone leaves x and z as they
                // are. Nothing is written before Apply, so all clips in a blend start from the
                // same pose.
                Vector3 v = ch.property == PoseProperty::Position ? t->localPosition() : t->localScale();
                for (size_t k = 0; k < ch.curves.size(); ++k) at(v, ch.components[k]) = ch.curves[k].Evaluate(time);
                Entry& e = entry(t, ch.property);
                e.vector = e.vector + v * weight;
                e.weight += weight;
                break;
            }
            case PoseProperty::Rotation:
            case PoseProperty::EulerAngles: {
                Quaternion q;
                if (ch.property == PoseProperty::Rotation) {
                    q = t->localRotation();
                    for (size_t k = 0; k < ch.curves.size(); ++k) at(q, ch.components[k]) = ch.curves[k].Evaluate(time);
                    // Components evaluated separately need not form a unit quaternion.
                    q = q.normalized();
                } else {
                    Vector3 e = t->localEulerAngles();
                    for (size_t k = 0; k < ch.curves.size(); ++k) at(e, ch.components[k]) = ch.curves[k].Evaluate(time);
                    q = Quaternion::Euler(e);
                }
                // Euler samples are converted and share the Rotation entry, so clips using either
                // form blend with one another.
                Entry& e = entry(t, PoseProperty::Rotation);
                // q and -q are the same rotation but would cancel in a sum: w = 1 and w = -1 at
                // 0.5 each give 0. A sample pointing away from the running sum is therefore
                // negated.
                const float sign =
                    e.weight > 0 && e.quat[0] * q.x + e.quat[1] * q.y + e.quat[2] * q.z + e.quat[3] * q.w < 0 ? -1.0f
                                                                                                              : 1.0f;
                e.quat[0] += q.x * weight * sign;
                e.quat[1] += q.y * weight * sign;
                e.quat[2] += q.z * weight * sign;
                e.quat[3] += q.w * weight * sign;
                e.weight += weight;
                break;
            }
        }
    }
}

// The returned reference holds only until the next call, since adding an entry may move the
// others. Entries keep raw pointers, so targets must outlive the following Apply.
PoseBlender::Entry& PoseBlender::entry(Transform* target, PoseProperty property, Component* component,
                                       const AnimatedFloat* floatProperty) {
    for (auto& e : entries_)
        if (e.target == target && e.property == property && e.floatProperty == floatProperty) return e;
    Entry e;
    e.target = target;
    e.property = property;
    e.component = component;
    e.floatProperty = floatProperty;
    entries_.push_back(e);
    return entries_.back();
}

void PoseBlender::Apply() {
    for (const Entry& e : entries_) {
        if (!(e.weight > 0)) continue;
        // A share below 1 leaves the rest to the current pose.
        const float share = e.weight < 1 ? e.weight : 1.0f;
        Transform* t = e.target;
        if (e.property == PoseProperty::ComponentFloat) {
            // Dividing by the total gives the average: values 4 and 8 at weight 1 each sum to 12
            // and yield 6. With a single 8 at weight 0.25 the average is 8, and a current value of
            // 0 moves to 2.
            const float v = e.value / e.weight;
            e.floatProperty->set(*e.component,
                                 share < 1 ? Mathf::LerpUnclamped(e.floatProperty->get(*e.component), v, share) : v);
        } else if (e.property == PoseProperty::Rotation) {
            // Normalising removes the weight's scale, so no division is needed here.
            Quaternion q = Quaternion(e.quat[0], e.quat[1], e.quat[2], e.quat[3]).normalized();
            t->SetLocalRotation(share < 1 ? Quaternion::Slerp(t->localRotation(), q, share) : q);
        } else {
            Vector3 v = e.vector * (1.0f / e.weight);
            if (e.property == PoseProperty::Position)
                t->SetLocalPosition(share < 1 ? Vector3::Lerp(t->localPosition(), v, share) : v);
            else t->SetLocalScale(share < 1 ? Vector3::Lerp(t->localScale(), v, share) : v);
        }
    }
    entries_.clear();
}

}  // namespace engine
