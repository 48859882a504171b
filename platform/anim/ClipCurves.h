#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Ref.h"

namespace engine {

class AnimationClip;
class Transform;

// How a clip's time runs past its end. The values are the engine's.
enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

// "Default", "Once" (or "Clamp"), "Loop", "PingPong", "ClampForever"; Default otherwise.
WrapMode ParseWrapMode(const std::string& text);
// The time inside a clip of `length` for a running time: Loop repeats,
// PingPong runs forth and back, the others clamp to [0, length].
float WrapTime(float time, float length, WrapMode mode);

// The transform properties a clip animates.
enum class PoseProperty { Position, Rotation, EulerAngles, Scale };

// The curves of one clip made ready to sample: grouped by the object they
// animate (a path of child names below the animated root, "" for the root)
// and the property, each with one curve per component it animates.
//
// Clip data (AnimationClip::curves): [{"path", "property", "keys"}], with the
// property "localPosition.x|y|z", "localRotation.x|y|z|w",
// "localEulerAngles.x|y|z" or "localScale.x|y|z" and the keys as
// AnimationCurve::FromJson reads them. An entry that is malformed or names
// another property is skipped with a warning, once per clip.
class ClipCurves {
public:
    struct Channel {
        std::string path;
        PoseProperty property;
        std::vector<int> components;  // 0..3 (x, y, z, w)
        std::vector<AnimationCurve> curves;
    };

    // The parsed curves of a clip, made once per clip and shared.
    static std::shared_ptr<const ClipCurves> Of(const std::shared_ptr<AnimationClip>& clip);

    const std::vector<Channel>& channels() const { return channels_; }

private:
    std::vector<Channel> channels_;
};

// Blends weighted samples of clips into the transforms below one root, then
// writes them. Components a clip does not animate keep the transform's
// current value. When the weights on a property add up to less than 1 the
// rest stays with the transform's current pose; above 1 they are normalised.
class PoseBlender {
public:
    // Samples every channel of `curves` at `time` with `weight`, resolving
    // paths below `root` (cached in `targets`, one entry per channel).
    void Add(const ClipCurves& curves, float time, float weight, Transform* root, std::vector<Ref<Transform>>& targets);
    // Writes the blended pose and starts over.
    void Apply();
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        Transform* target = nullptr;
        PoseProperty property = PoseProperty::Position;  // EulerAngles entries are kept as Rotation
        float weight = 0;
        Vector3 vector;                // weighted sum (Position, Scale)
        float quat[4] = {0, 0, 0, 0};  // weighted sum, signs aligned to the first sample
    };
    Entry& entry(Transform* target, PoseProperty property);
    std::vector<Entry> entries_;
};

}  // namespace engine
