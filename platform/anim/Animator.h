#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/ClipCurves.h"
#include "platform/assets/AnimationClip.h"
#include "platform/scene/Behaviour.h"

namespace engine {

class AnimationClip;
class Animator;
class RuntimeAnimatorController;

struct AnimatorStateInfo {
    int fullPathHash = 0;      // hash of "<layer name>.<state name>"
    int shortNameHash = 0;     // hash of the state name
    float normalizedTime = 0;  // whole laps plus the fraction of the current one
    float length = 0;          // seconds of the state's clip
    float speed = 1;
    bool loop = false;
    bool IsName(std::string_view name) const;
};

struct AnimatorClipInfo {
    std::shared_ptr<AnimationClip> clip;
    float weight = 0;
};

// Code attached to controller states; each animator has its own instances.
// Types are made by name from controller data (Register).
class StateMachineBehaviour {
public:
    virtual ~StateMachineBehaviour() = default;
    virtual void OnStateEnter(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {
        (void)animator, (void)stateInfo, (void)layerIndex;
    }
    virtual void OnStateExit(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {
        (void)animator, (void)stateInfo, (void)layerIndex;
    }

    using Creator = std::function<std::unique_ptr<StateMachineBehaviour>(const nlohmann::json& fields)>;
    // Replaces an earlier registration of the name.
    static void Register(std::string typeName, Creator create);
    static std::unique_ptr<StateMachineBehaviour> Create(std::string_view typeName, const nlohmann::json& fields);
};

// Plays a controller's state machine on its object: per layer a current
// state, transitions on exit time and on parameters, and the clips of the
// current (and, in a transition, the next) state sampled into the object's
// transforms after every frame's update (scaled game time × speed).
//
// Controller data (RuntimeAnimatorController::definition):
//   {"parameters": [{"name", "type": "Float"|"Int"|"Bool"|"Trigger", "default"}],
//    "layers": [{"name", "weight" (1), "defaultState" (the first state),
//                "states": [name (a state playing the clip of that name) |
//                           {"name", "clip" (a clip name), "speed" (1), "loop" (the clip's wrap mode is Loop),
//                            "behaviours": [{"type", "fields"}], "transitions": [transition]}],
//                "anyStateTransitions": [transition]}],
//    "clips": [clip refs]}
//   transition: {"to", "hasExitTime" (false), "exitTime" (1, normalized), "duration" (0 s),
//                "offset" (0, normalized start in the target),
//                "conditions": [{"parameter", "mode": "If"|"IfNot"|"Greater"|"Less"|"Equals"|"NotEqual",
//                                "threshold"}]}
//
// Rules this engine sets:
// - Play, a new controller and the first update after enabling take effect at
//   the animator's next update, not at once (state info reads the old state
//   until then).
// - Message order on a state change: the state entered gets OnStateEnter
//   first, then the state left gets OnStateExit. A transition enters its
//   target when it starts and exits its source when it ends (both in one
//   update for a zero duration); Play during a transition exits both.
// - Play of the current state with a given time only moves its time: no
//   enter or exit.
// - A transition with an exit time below 1 from a looping state fires in
//   every lap when the lap's fraction passes it; otherwise once, when the
//   normalized time passes it. Any-state transitions are checked first and
//   never lead to the current state; none fires while a transition runs. A trigger is used up by the
//   transition it fires.
// - Layers blend over one another by their weight.
// - Clip events of the current state (and of the next one in a transition)
//   fire as for legacy clips (ClipEventsInStep), as messages to the object
//   with the event's text parameter, after the step's state changes and
//   before its pose is written.
class Animator : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Animator)
    Animator();
    ~Animator() override;

    const std::shared_ptr<RuntimeAnimatorController>& runtimeAnimatorController() const { return controller_; }
    void SetRuntimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller);
    float speed() const { return speed_; }
    void SetSpeed(float speed) { speed_ = speed; }
    int layerCount() const;

    // Plays a state by its full-path or short-name hash (or name): layer -1
    // takes the first layer that has it; normalizedTime from negative
    // infinity keeps the time when the state is already current and starts
    // it from 0 otherwise. An unknown state logs a warning.
    void Play(int stateNameHash, int layer = -1, float normalizedTime = -std::numeric_limits<float>::infinity());
    void Play(std::string_view stateName, int layer = -1,
              float normalizedTime = -std::numeric_limits<float>::infinity());

    // The current state of a layer; an empty info for a layer that does not exist.
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
    bool IsInTransition(int layer) const;
    // The clip of the layer's current state with its weight (none without a clip).
    std::vector<AnimatorClipInfo> GetCurrentAnimatorClipInfo(int layer) const;
    // The same into `clips` (emptied first), for callers that ask every frame.
    void GetCurrentAnimatorClipInfo(int layer, std::vector<AnimatorClipInfo>& clips) const;

    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name) const;
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);

    // The engine's name hash (CRC-32 of the text, as a signed integer).
    static int StringToHash(std::string_view name);

    // Advances every enabled animator (the loop calls this).
    static void UpdateAll(float deltaTime);

    // Fields from data: runtimeAnimatorController (ref), speed.
    static void ReadFields(Component& component, const nlohmann::json& fields);

    struct Controller;  // parsed controller data

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    struct Parameter;
    struct LayerRun;
    void advance(float deltaTime);
    void bind();
    Parameter* parameter(std::string_view name, int type) const;
    AnimatorStateInfo infoOf(int layer, int state, float time) const;
    bool notify(int layer, int state, bool enter);
    bool startTransition(int layer, int target, float duration, float offset);

    std::shared_ptr<RuntimeAnimatorController> controller_;
    std::shared_ptr<const Controller> data_;
    std::vector<std::unique_ptr<Parameter>> parameters_;
    std::vector<LayerRun> layers_;
    float speed_ = 1;
    unsigned generation_ = 0;  // changes with the controller; callbacks check it
    PoseBlender blender_;
    std::vector<AnimationEventRecord> due_;
};

}  // namespace engine
