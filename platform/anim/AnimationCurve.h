#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {

// One key of a curve: a value at a time, with the slopes (value per second)
// of the curve arriving at and leaving the key.
struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;

    constexpr Keyframe() = default;
    constexpr Keyframe(float t, float v) : time(t), value(v) {}
    constexpr Keyframe(float t, float v, float in, float out) : time(t), value(v), inTangent(in), outTangent(out) {}
    bool operator==(const Keyframe&) const = default;
};

// A curve of keys kept in time order, evaluated as cubic Hermite segments
// between neighbouring keys.
//
// Rules this engine sets where the authoring tool leaves them open:
// - Before the first key the curve holds the first key's value, after the
//   last key the last key's value (clamped ends; no looping or ping-pong).
// - Keys with equal times are kept in the order they were given. At their
//   shared time, and on, the curve takes the later key's value; the zero-wide
//   segment between them is never evaluated, so nothing divides by zero.
// - A segment with an infinite tangent on either side is a step: it holds the
//   left key's value up to the right key's time.
// - An empty curve evaluates to 0, a single key to its value everywhere.
// Evaluating allocates nothing.
class AnimationCurve {
public:
    AnimationCurve() = default;
    // Sorts the keys by time, keeping the order of keys with equal times.
    explicit AnimationCurve(std::vector<Keyframe> keys);

    float Evaluate(float time) const;

    // Adds a key with flat (zero) tangents; the index it took, or -1 when a
    // key already sits at that time (the curve is then unchanged).
    int AddKey(float time, float value) { return AddKey(Keyframe(time, value)); }
    int AddKey(const Keyframe& key);
    // Out-of-range indices are ignored.
    void RemoveKey(int index);

    const std::vector<Keyframe>& keys() const { return keys_; }
    void SetKeys(std::vector<Keyframe> keys);
    int length() const { return static_cast<int>(keys_.size()); }
    const Keyframe& operator[](int index) const { return keys_[static_cast<size_t>(index)]; }

    // Time of the first and last key (0 for an empty curve).
    float firstTime() const { return keys_.empty() ? 0.0f : keys_.front().time; }
    float lastTime() const { return keys_.empty() ? 0.0f : keys_.back().time; }

    bool operator==(const AnimationCurve& other) const { return keys_ == other.keys_; }

    // Equal revisions mean equal keys: every change of the keys takes a new
    // process-wide number, a copy takes the revision of what it copies, and a
    // default-made curve has 0. Lets readers keep a value they evaluated
    // until the curve changes.
    std::uint64_t revision() const { return revision_; }

    // A curve from data: {"keys": [key, ...]} or [key, ...], each key
    // [time, value], [time, value, inTangent, outTangent] or
    // {"time", "value", "inTangent", "outTangent"}; a tangent may be the text
    // "Infinity" or "-Infinity" (a step). Null (with the reason in *error)
    // for anything else.
    static std::optional<AnimationCurve> FromJson(const nlohmann::json& data, std::string* error = nullptr);

private:
    void Changed();

    std::vector<Keyframe> keys_;
    std::uint64_t revision_ = 0;
};

}  // namespace engine
