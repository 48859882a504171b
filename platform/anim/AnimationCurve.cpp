/*
 * Keeps curve keys sorted by time, evaluates the curve between them and reads curves from JSON.
 * The constructor, and through it FromJson, hands its list to SetKeys, which drops unusable keys
 * and sorts the rest, while AddKey inserts at the place that keeps the order. Evaluate relies on
 * that order and does no sorting of its own. Whenever the keys are touched, Changed gives the
 * curve a new revision, so a value cached by a reader goes stale with them.
 */
#include "platform/anim/AnimationCurve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace engine {
namespace {

bool earlier(const Keyframe& a, const Keyframe& b) { return a.time < b.time; }

// Keys whose time is not a finite number have no place in the order.
void dropTimeless(std::vector<Keyframe>& keys) {
    // A NaN time compares false with everything, which breaks the ordering std::stable_sort and
    // the searches need. Infinite times go too, since the width of a segment must be finite.
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const Keyframe& k) { return !std::isfinite(k.time); }),
               keys.end());
}

bool readNumber(const nlohmann::json& v, float& out) {
    if (!v.is_number()) return false;
    out = v.get<float>();
    return true;
}

// Tangents may be infinite (a step), which JSON writes as text.
bool readTangent(const nlohmann::json& v, float& out) {
    if (v == "Infinity" || v == "-Infinity") {
        out = v == "Infinity" ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        return true;
    }
    return readNumber(v, out);
}

// A two-number key keeps the zero tangents of a default Keyframe. On failure key may be half
// filled, so the caller must discard it.
bool readKey(const nlohmann::json& k, Keyframe& key) {
    if (k.is_array()) {
        if (k.size() != 2 && k.size() != 4) return false;
        if (!readNumber(k[0], key.time) || !readNumber(k[1], key.value)) return false;
        if (k.size() == 4 && (!readTangent(k[2], key.inTangent) || !readTangent(k[3], key.outTangent))) return false;
        return true;
    }
    if (!k.is_object()) return false;
    auto t = k.find("time");
    auto v = k.find("value");
    if (t == k.end() || v == k.end() || !readNumber(*t, key.time) || !readNumber(*v, key.value)) return false;
    if (auto in = k.find("inTangent"); in != k.end() && !readTangent(*in, key.inTangent)) return false;
    if (auto out = k.find("outTangent"); out != k.end() && !readTangent(*out, key.outTangent)) return false;
    return true;
}

}  // namespace

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) { SetKeys(std::move(keys)); }

void AnimationCurve::SetKeys(std::vector<Keyframe> keys) {
    dropTimeless(keys);
    std::stable_sort(keys.begin(), keys.end(), earlier);
    keys_ = std::move(keys);
    Changed();
}

void AnimationCurve::Changed() {
    // Counting starts at 1 because 0 belongs to default-made curves. Relaxed order is enough, as
    // only the uniqueness of the number matters.
    static std::atomic<std::uint64_t> next{1};
    revision_ = next.fetch_add(1, std::memory_order_relaxed);
}

float AnimationCurve::Evaluate(float time) const {
    const size_t n = keys_.size();
    if (n == 0) return 0.0f;
    const Keyframe* k = keys_.data();
    if (!(time >= k[0].time)) return k[0].value;  // NaN too
    if (time >= k[n - 1].time) return k[n - 1].value;
    // The first key later than `time` (keys at `time` itself stay behind it):
    // a scan for the short curves most are, a binary search for long ones.
    size_t lo = 1;
    // The scan needs no bound, because time is already known to lie before the last key. For the
    // same reason the binary search can start with hi on the last key.
    if (n <= 16) {
        while (!(time < k[lo].time)) ++lo;
    } else {
        size_t hi = n - 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (time < k[mid].time) hi = mid;
            else lo = mid + 1;
        }
    }
    const Keyframe& a = k[lo - 1];
    const Keyframe& b = k[lo];
    const float dt = b.time - a.time;  // > 0: a.time <= time < b.time
    const float m0 = a.outTangent * dt;
    const float m1 = b.inTangent * dt;
    // An infinite tangent makes the sum infinite, and two opposite infinities make it NaN, so one
    // test catches a step on either side.
    if (!std::isfinite(m0 + m1)) return a.value;
    const float s = (time - a.time) / dt;
    const float s2 = s * s;
    const float s3 = s2 * s;
    // With keys (0, 0) and (2, 10), flat tangents and time 0.5, s is 0.25 and the result is
    // 0.15625 * 10 = 1.5625.
    return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * m0 + (3 * s2 - 2 * s3) * b.value + (s3 - s2) * m1;
}

int AnimationCurve::AddKey(const Keyframe& key) {
    if (!std::isfinite(key.time)) return -1;
    auto at = std::lower_bound(keys_.begin(), keys_.end(), key, earlier);
    if (at != keys_.end() && at->time == key.time) return -1;
    const auto index = at - keys_.begin();
    keys_.insert(at, key);
    Changed();
    return static_cast<int>(index);
}

void AnimationCurve::RemoveKey(int index) {
    if (index < 0 || index >= length()) return;
    keys_.erase(keys_.begin() + index);
    Changed();
}

std::optional<AnimationCurve> AnimationCurve::FromJson(const nlohmann::json& data, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<AnimationCurve> {
        if (error) *error = why;
        return std::nullopt;
    };
    const nlohmann::json* list = &data;
    if (data.is_object()) {
        auto it = data.find("keys");
        if (it == data.end()) return fail("curve without keys");
        list = &*it;
    }
    if (!list->is_array()) return fail("curve keys are not a list");
    std::vector<Keyframe> keys;
    keys.reserve(list->size());
    for (const auto& k : *list) {
        Keyframe key;
        if (!readKey(k, key)) return fail("bad curve key");
        // SetKeys would silently drop such a key; data gets an error instead.
        if (!std::isfinite(key.time)) return fail("curve key time is not a finite number");
        keys.push_back(key);
    }
    return AnimationCurve(std::move(keys));
}

}  // namespace engine
