#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Ref.h"

namespace engine {

class AnimationClip;
class Component;
struct AnimationEventRecord;
class Transform;

// How a clip's time runs past its end. The values are the engine's.
enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

// "Default", "Once" (or "Clamp"), "Loop", "PingPong", "ClampForever"; Default otherwise.
WrapMode ParseWrapMode(const std::string& text);
// The time inside a clip of `length` for a running time: Loop repeats,
// PingPong runs forth and back, the others clamp to [0, length].
float WrapTime(float time, float length, WrapMode mode);

// The events of `clip` that a step of a state's running (unwrapped) time
// from `from` to `to` passes, in clip order per lap, appended to `out`: an
// event at e fires when the clip time moves from p to c with p < e <= c
// (p <= e when `fromStart`, the first step after the state started). A
// looping step that wraps takes the events to the clip's end, then those
// from its start; other modes stop at the end. Ping-pong and backward steps
// pass none.
void ClipEventsInStep(const AnimationClip& clip, float from, float to, bool fromStart, WrapMode mode,
                      std::vector<AnimationEventRecord>& out);

// The properties a clip animates: the transform's, or a float of a component
// on the animated object.
enum class PoseProperty { Position, Rotation, EulerAngles, Scale, ComponentFloat };

// A float field of a component type that clips may animate, as
// "<component type>.<field>" (for example "HeroMaterialAnimation.materialNum").
struct AnimatedFloat {
    std::function<float(const Component&)> get;
    std::function<void(Component&, float)> set;
    // Replaces an earlier registration of the same name.
    static void Register(std::string componentType, std::string field, AnimatedFloat property);
    static const AnimatedFloat* Find(std::string_view componentType, std::string_view field);
};

// The curves of one clip made ready to sample: grouped by the object they
// animate (a path of child names below the animated root, "" for the root)
// and the property, each with one curve per component it animates.
//
// Clip data (AnimationClip::curves): [{"path", "property", "keys"}], with the
// property "localPosition.x|y|z", "localRotation.x|y|z|w",
// "localEulerAngles.x|y|z", "localScale.x|y|z" or a registered AnimatedFloat,
// and the keys as AnimationCurve::FromJson reads them. An entry that is malformed or names
// another property is skipped with a warning, once per clip.
class ClipCurves {
public:
    struct Channel {
        std::string path;
        PoseProperty property;
        std::vector<int> components;  // 0..3 (x, y, z, w)
        std::vector<AnimationCurve> curves;
        std::string componentType;  // ComponentFloat: the component and its field
        const AnimatedFloat* floatProperty = nullptr;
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
        Component* component = nullptr;                  // ComponentFloat
        const AnimatedFloat* floatProperty = nullptr;
        float value = 0;  // weighted sum (ComponentFloat)
        float weight = 0;
        Vector3 vector;                // weighted sum (Position, Scale)
        float quat[4] = {0, 0, 0, 0};  // weighted sum, signs aligned to the first sample
    };
    Entry& entry(Transform* target, PoseProperty property, Component* component = nullptr,
                 const AnimatedFloat* floatProperty = nullptr);
    std::vector<Entry> entries_;
};

}  // namespace engine
