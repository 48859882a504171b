/*
 * Runs layered state machines that pick, time and blend animation clips. Setting a controller
 * calls bind, which parses the JSON definition into shared read-only data and builds the mutable
 * run state of each layer beside it, both addressed by the same layer, state and parameter
 * indices. Each frame UpdateAll calls advance, which steps the layers, starts transitions, sends
 * clip events and then writes the pose. Play and the parameter setters only store requests and
 * values that the next advance reads. Callbacks may replace the controller or destroy the
 * animator, so generation_ and a Ref are checked after them.
 */
#include "platform/anim/Animator.h"

#include <cmath>
#include <exception>
#include <map>

#include <zlib.h>
#include <nlohmann/json.hpp>

#include "platform/anim/AnimationSystems.h"
#include "platform/assets/AnimationClip.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace engine {

// Parse stores a type as its position in its own table of names, so the order here and there must
// stay the same.
enum ParamType { kFloat, kInt, kBool, kTrigger };
// Tied in the same way to the table of mode names in Parse, and read back by the switch in
// advance.
enum ConditionMode { kIf, kIfNot, kGreater, kLess, kEquals, kNotEqual };

// The live value of one parameter of one animator. bind creates these in the order of the
// controller's ParamDefs, so the index held by a Condition fits both lists.
struct Animator::Parameter {
    std::string name;
    int type = kFloat;
    float value = 0;  // ints and bools too
};

namespace {

struct Condition {
    int parameter = 0;
    int mode = kIf;
    float threshold = 0;
};

// to is an index into the states of the same layer. exitTime and offset count in laps of a state,
// while duration is in seconds.
struct Transition {
    int to = 0;
    bool hasExitTime = false;
    float exitTime = 1;
    float duration = 0;
    float offset = 0;
    std::vector<Condition> conditions;
};

// One state as parsed, not changed while it runs. Times are kept in clip seconds and divided by
// lap() to count laps: 3 seconds into a 2 second clip is 1.5. Since lap() is above 0 even without
// a clip, that division has no zero case.
struct StateDef {
    std::string name;
    int fullPathHash = 0;
    int shortNameHash = 0;
    std::shared_ptr<AnimationClip> clip;
    std::shared_ptr<const ClipCurves> curves;
    float speed = 1;
    bool loop = false;
    std::vector<Transition> transitions;
    std::vector<std::pair<std::string, nlohmann::json>> behaviours;
    float length() const { return clip && !clip->IsUnloaded() ? clip->length : 0.0f; }
    // Clipless states count their laps in seconds.
    float lap() const { return length() > 0 ? length() : 1.0f; }
};

struct LayerDef {
    std::string name;
    float weight = 1;
    int defaultState = 0;
    std::vector<StateDef> states;
    std::vector<Transition> anyState;
};

// The clip events a state's step passes.
void collectEvents(const StateDef& state, float from, float to, bool& fresh, std::vector<AnimationEventRecord>& out) {
    // A step that stands still or runs backwards gathers no events. The times are not wrapped, so
    // the wrap mode tells ClipEventsInStep how to map them into the clip.
    if (state.clip && to > from)
        ClipEventsInStep(*state.clip, from, to, fresh, state.loop ? WrapMode::Loop : WrapMode::ClampForever, out);
    fresh = false;
}

struct ParamDef {
    std::string name;
    int type = kFloat;
    float value = 0;
};

// A static inside a function exists from its first use, so other files can register types during
// their own static initialisation, whatever the order. std::less<> lets a string_view be looked up
// without building a std::string.
std::map<std::string, StateMachineBehaviour::Creator, std::less<>>& behaviourTypes() {
    static std::map<std::string, StateMachineBehaviour::Creator, std::less<>> types;
    return types;
}

// Initialising this constant is what registers the component, before its reader is needed by any
// loaded data.
const bool registered = [] {
    ComponentRegistry::Register<Animator>(&Animator::ReadFields);
    return true;
}();

// Thrown by the readers below on malformed definitions and caught in bind, which turns it into one
// logged error for the whole controller.
struct ParseError {
    std::string why;
};

// Returns null both for a missing field and for a value that is not an object, so the readers
// below then use their fallbacks instead of failing.
const nlohmann::json* member(const nlohmann::json& o, const char* name) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(name);
    return it == o.end() ? nullptr : &*it;
}

std::string text(const nlohmann::json& o, const char* name, std::string fallback = {}) {
    const nlohmann::json* v = member(o, name);
    if (!v) return fallback;
    if (!v->is_string()) throw ParseError{std::string("\"") + name + "\" must be a text"};
    return v->get<std::string>();
}

// Booleans count as 1 and 0, so the default of a Bool parameter can be written as true or false.
float number(const nlohmann::json& o, const char* name, float fallback) {
    const nlohmann::json* v = member(o, name);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>() ? 1.0f : 0.0f;
    if (!v->is_number()) throw ParseError{std::string("\"") + name + "\" must be a number"};
    return v->get<float>();
}

bool flag(const nlohmann::json& o, const char* name, bool fallback) {
    const nlohmann::json* v = member(o, name);
    if (!v) return fallback;
    if (!v->is_boolean()) throw ParseError{std::string("\"") + name + "\" must be true or false"};
    return v->get<bool>();
}

const nlohmann::json& list(const nlohmann::json& o, const char* name) {
    // Static because the function returns a reference, which must outlive the call when the field
    // is missing.
    static const nlohmann::json empty = nlohmann::json::array();
    const nlohmann::json* v = member(o, name);
    if (!v) return empty;
    if (!v->is_array()) throw ParseError{std::string("\"") + name + "\" must be a list"};
    return *v;
}

// Turns a name into an index once at parse time, so a running machine compares no strings. The
// first of several equal names wins.
int indexOf(const std::vector<std::string>& names, const std::string& name, const char* what) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    throw ParseError{std::string("unknown ") + what + " '" + name + "'"};
}

}  // namespace

// The parsed form of a controller, held as const after Parse. Names are already resolved to
// indices, so the code that runs it can index without checks as long as data_ and layers_ come
// from the same bind.
struct Animator::Controller {
    std::vector<ParamDef> parameters;
    std::vector<LayerDef> layers;

    static std::shared_ptr<const Controller> Parse(const RuntimeAnimatorController& source) {
        auto c = std::make_shared<Controller>();
        const nlohmann::json& def = source.definition;
        // Parameters are read before the layers because transition conditions look up their names
        // here.
        std::vector<std::string> paramNames;
        for (const auto& p : list(def, "parameters")) {
            ParamDef d;
            d.name = text(p, "name");
            const std::string type = text(p, "type", "Float");
            static const char* const types[] = {"Float", "Int", "Bool", "Trigger"};
            d.type = -1;
            for (int i = 0; i < 4; ++i)
                if (type == types[i]) d.type = i;
            if (d.type < 0) throw ParseError{"unknown parameter type '" + type + "'"};
            d.value = number(p, "default", 0);
            paramNames.push_back(d.name);
            c->parameters.push_back(d);
        }
        for (const auto& l : list(def, "layers")) {
            LayerDef layer;
            layer.name = text(l, "name", "Base Layer");
            // The first layer kept has weight 1 whatever the data says; only later layers read
            // theirs.
            layer.weight = c->layers.empty() ? 1.0f : number(l, "weight", 1);
            const nlohmann::json& states = list(l, "states");
            std::vector<std::string> stateNames;
            // All names are gathered before any state is built, so a transition can lead to a
            // state that comes later in the list. A state written as a plain text is named by that
            // text.
            for (const auto& s : states) stateNames.push_back(s.is_string() ? s.get<std::string>() : text(s, "name"));
            auto transitions = [&](const nlohmann::json& from) {
                std::vector<Transition> out;
                for (const auto& t : from) {
                    Transition tr;
                    tr.to = indexOf(stateNames, text(t, "to"), "state");
                    tr.hasExitTime = flag(t, "hasExitTime", false);
                    tr.exitTime = number(t, "exitTime", 1);
                    tr.duration = number(t, "duration", 0);
                    tr.offset = number(t, "offset", 0);
                    for (const auto& k : list(t, "conditions")) {
                        Condition cond;
                        cond.parameter = indexOf(paramNames, text(k, "parameter"), "parameter");
                        static const char* const modes[] = {"If", "IfNot", "Greater", "Less", "Equals", "NotEqual"};
                        const std::string mode = text(k, "mode", "If");
                        cond.mode = -1;
                        for (int i = 0; i < 6; ++i)
                            if (mode == modes[i]) cond.mode = i;
                        if (cond.mode < 0) throw ParseError{"unknown condition mode '" + mode + "'"};
                        cond.threshold = number(k, "threshold", 0);
                        tr.conditions.push_back(cond);
                    }
                    out.push_back(std::move(tr));
                }
                return out;
            };
            for (size_t i = 0; i < states.size(); ++i) {
                const nlohmann::json& s = states[i];
                StateDef st;
                st.name = stateNames[i];
                // A state given as plain text uses its name as the clip name too, so a clip of
                // that name has to exist. When several clips share the name, the last one is
                // taken.
                const std::string clipName = s.is_string() ? st.name : text(s, "clip", "");
                for (const auto& clip : source.animationClips)
                    if (clip && clip->name() == clipName) st.clip = clip;
                if (!clipName.empty() && !st.clip) throw ParseError{"no clip '" + clipName + "'"};
                st.curves = ClipCurves::Of(st.clip);
                st.speed = s.is_string() ? 1.0f : number(s, "speed", 1);
                // The clip's own wrap mode decides about looping unless the state has a loop
                // field.
                const bool clipLoops = st.clip && ParseWrapMode(st.clip->wrapMode) == WrapMode::Loop;
                st.loop = s.is_string() ? clipLoops : flag(s, "loop", clipLoops);
                if (!s.is_string()) {
                    st.transitions = transitions(list(s, "transitions"));
                    for (const auto& b : list(s, "behaviours")) {
                        const nlohmann::json* fields = member(b, "fields");
                        st.behaviours.emplace_back(text(b, "type"), fields ? *fields : nlohmann::json::object());
                    }
                }
                st.shortNameHash = StringToHash(st.name);
                // The full path joins layer and state with a dot, so state Run in layer Base is
                // found as either Base.Run or Run.
                st.fullPathHash = StringToHash(layer.name + "." + st.name);
                layer.states.push_back(std::move(st));
            }
            if (const nlohmann::json* d = member(l, "defaultState"))
                layer.defaultState = indexOf(stateNames, d->is_string() ? d->get<std::string>() : "", "state");
            layer.anyState = transitions(list(l, "anyStateTransitions"));
            // Layers without states are left out, so the default index 0 is valid in each layer
            // that is kept. Layer numbers count only the kept ones.
            if (!layer.states.empty()) c->layers.push_back(std::move(layer));
        }
        return c;
    }
};

// What changes while a layer runs, apart from the shared LayerDef of the same index. An index of
// -1 means none: current before the first update, next outside a transition, pending without a
// waiting Play. current and next each have their own clock, and both run during a transition.
struct Animator::LayerRun {
    int current = -1;
    float time = 0;  // clip seconds in the current state
    int next = -1;   // the target of a running transition
    float nextTime = 0;
    float elapsed = 0;
    float duration = 0;
    bool entered = false;
    int pending = -1;  // a Play waiting for the next update
    float pendingTime = 0;
    bool fresh = true;      // the current state's next step also fires events at its start
    bool nextFresh = true;  // the same for the next state
    std::vector<std::vector<std::unique_ptr<StateMachineBehaviour>>> behaviours;  // per state
    std::vector<std::vector<Ref<Transform>>> targets;                             // per state
};

bool AnimatorStateInfo::IsName(std::string_view name) const {
    const int h = Animator::StringToHash(name);
    return h == fullPathHash || h == shortNameHash;
}

// Registering a type name again replaces its creator. Controllers that were already bound keep the
// behaviours they made.
void StateMachineBehaviour::Register(std::string typeName, Creator create) {
    behaviourTypes()[std::move(typeName)] = std::move(create);
}

std::unique_ptr<StateMachineBehaviour> StateMachineBehaviour::Create(std::string_view typeName,
                                                                     const nlohmann::json& fields) {
    // An unknown type gives null, which bind reports and skips, so the rest of the state still
    // works.
    auto it = behaviourTypes().find(typeName);
    if (it == behaviourTypes().end() || !it->second) return nullptr;
    return it->second(fields);
}

int Animator::StringToHash(std::string_view name) {
    // The CRC-32 is reinterpreted as a signed int, so about half of all hashes are negative:
    // 123456789 as text gives 0xCBF43926, which is -873187034. Case matters.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
    return static_cast<int>(static_cast<std::uint32_t>(crc));
}

// Defined here, like the destructor and layerCount, because the nested types the members hold are
// complete only in this file.
Animator::Animator() = default;

// The live list holds plain pointers, so a destroyed animator must leave it. Removing one that is
// not listed does nothing.
Animator::~Animator() { detail::Live<Animator>().Remove(this); }

int Animator::layerCount() const { return static_cast<int>(layers_.size()); }

void Animator::SetRuntimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller) {
    controller_ = std::move(controller);
    bind();
}

void Animator::bind() {
    // Raised before anything is cleared, so an advance or notify further up the call stack sees
    // that its references into the old data are dead and returns.
    ++generation_;
    data_.reset();
    layers_.clear();
    parameters_.clear();
    if (!controller_ || controller_->IsUnloaded()) return;
    try {
        data_ = Controller::Parse(*controller_);
    } catch (const ParseError& e) {
        // data_ stays null after a failed parse. The animator is then idle: advance and Play
        // return at once and the state queries give default values.
        Debug::LogError("Animator controller '" + controller_->name() + "': " + e.why);
        return;
    } catch (const std::exception& e) {
        Debug::LogError("Animator controller '" + controller_->name() + "': " + e.what());
        return;
    }
    for (const ParamDef& p : data_->parameters)
        parameters_.push_back(std::make_unique<Parameter>(Parameter{p.name, p.type, p.value}));
    layers_.resize(data_->layers.size());
    for (size_t i = 0; i < layers_.size(); ++i) {
        const LayerDef& def = data_->layers[i];
        LayerRun& run = layers_[i];
        // One slot per state, even for states without behaviours, so that notify and the pose step
        // can index by state directly. The behaviour objects belong to this animator and are not
        // shared through the controller.
        run.behaviours.resize(def.states.size());
        run.targets.resize(def.states.size());
        for (size_t s = 0; s < def.states.size(); ++s) {
            for (const auto& [type, fields] : def.states[s].behaviours) {
                auto b = StateMachineBehaviour::Create(type, fields);
                if (!b) {
                    Debug::LogWarning("Animator controller '" + controller_->name() + "': the state behaviour '" +
                                      type + "' is not registered; it is skipped.");
                    continue;
                }
                run.behaviours[s].push_back(std::move(b));
            }
        }
    }
    detail::EnsureAnimationSystems();
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    Play(StringToHash(stateName), layer, normalizedTime);
}

// Only notes the request; the switch and its callbacks happen in the next advance, and a later
// call for the same layer replaces an earlier one. A negative layer searches all layers in order
// and stops at the first match. Until that update the state queries still report the old state.
void Animator::Play(int hash, int layer, float normalizedTime) {
    if (!data_) return;
    for (size_t i = 0; i < layers_.size(); ++i) {
        if (layer >= 0 && static_cast<int>(i) != layer) continue;
        const auto& states = data_->layers[i].states;
        for (size_t s = 0; s < states.size(); ++s) {
            if (states[s].fullPathHash != hash && states[s].shortNameHash != hash) continue;
            layers_[i].pending = static_cast<int>(s);
            layers_[i].pendingTime = normalizedTime;
            return;
        }
    }
    Debug::LogWarning("Animator.GotoState: State could not be found");
}

AnimatorStateInfo Animator::infoOf(int layer, int state, float time) const {
    AnimatorStateInfo info;
    // state has no upper check, because callers pass indices taken from the layer itself.
    if (!data_ || layer < 0 || layer >= layerCount() || state < 0) return info;
    const StateDef& s = data_->layers[size_t(layer)].states[size_t(state)];
    info.fullPathHash = s.fullPathHash;
    info.shortNameHash = s.shortNameHash;
    info.length = s.length();
    info.normalizedTime = time / s.lap();
    info.speed = s.speed;
    info.loop = s.loop;
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    if (!data_ || layer < 0 || layer >= layerCount()) return {};
    const LayerRun& l = layers_[size_t(layer)];
    // Before the first update no state is current, so the default state is reported at time 0,
    // even when a Play is waiting.
    const int state = l.current >= 0 ? l.current : data_->layers[size_t(layer)].defaultState;
    return infoOf(layer, state, l.current >= 0 ? l.time : 0);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
    // This check also covers a bad layer number and a missing controller, so the indexing below is
    // valid.
    if (!IsInTransition(layer)) return {};
    const LayerRun& l = layers_[size_t(layer)];
    return infoOf(layer, l.next, l.nextTime);
}

bool Animator::IsInTransition(int layer) const {
    return data_ && layer >= 0 && layer < layerCount() && layers_[size_t(layer)].next >= 0;
}

std::vector<AnimatorClipInfo> Animator::GetCurrentAnimatorClipInfo(int layer) const {
    std::vector<AnimatorClipInfo> out;
    GetCurrentAnimatorClipInfo(layer, out);
    return out;
}

void Animator::GetCurrentAnimatorClipInfo(int layer, std::vector<AnimatorClipInfo>& clips) const {
    // Cleared before the checks, so a bad layer leaves an empty list and not the results of an
    // earlier call.
    clips.clear();
    if (!data_ || layer < 0 || layer >= layerCount()) return;
    const LayerRun& l = layers_[size_t(layer)];
    const int state = l.current >= 0 ? l.current : data_->layers[size_t(layer)].defaultState;
    const StateDef& s = data_->layers[size_t(layer)].states[size_t(state)];
    if (s.clip) {
        // The weight falls as the transition runs: 0.1 of 0.4 seconds elapsed leaves 0.75. The
        // target state's clip is not listed, nor is the layer weight included.
        const float w = l.next >= 0 && l.duration > 0 ? 1 - std::min(1.0f, l.elapsed / l.duration) : 1.0f;
        clips.push_back({s.clip, w});
    }
}

Animator::Parameter* Animator::parameter(std::string_view name, int type) const {
    for (const auto& p : parameters_) {
        if (p->name != name) continue;
        // Types must match exactly: reading an Int with GetFloat warns and gives 0. The search
        // ends at the first parameter of that name.
        if (p->type != type) {
            Debug::LogWarning("Parameter type '" + std::string(name) + "' does not match.");
            return nullptr;
        }
        return p.get();
    }
    Debug::LogWarning("Parameter '" + std::string(name) + "' does not exist.");
    return nullptr;
}

void Animator::SetFloat(std::string_view n, float v) {
    if (Parameter* p = parameter(n, kFloat)) p->value = v;
}
float Animator::GetFloat(std::string_view n) const {
    Parameter* p = parameter(n, kFloat);
    return p ? p->value : 0.0f;
}
void Animator::SetInteger(std::string_view n, int v) {
    if (Parameter* p = parameter(n, kInt)) p->value = float(v);
}
int Animator::GetInteger(std::string_view n) const {
    Parameter* p = parameter(n, kInt);
    return p ? int(p->value) : 0;
}
void Animator::SetBool(std::string_view n, bool v) {
    if (Parameter* p = parameter(n, kBool)) p->value = v ? 1.0f : 0.0f;
}
bool Animator::GetBool(std::string_view n) const {
    Parameter* p = parameter(n, kBool);
    return p && p->value != 0;
}
void Animator::SetTrigger(std::string_view n) {
    // The value stays 1 until a transition with a condition on this trigger is taken or
    // ResetTrigger clears it.
    if (Parameter* p = parameter(n, kTrigger)) p->value = 1;
}
void Animator::ResetTrigger(std::string_view n) {
    if (Parameter* p = parameter(n, kTrigger)) p->value = 0;
}

// Calls the enter or exit hooks of one state. False means that a hook destroyed the animator or
// bound a controller anew; the caller must then return without touching its layers, data or
// references.
bool Animator::notify(int layer, int state, bool enter) {
    Ref<Animator> self(this);
    const unsigned generation = generation_;
    const AnimatorStateInfo info = infoOf(layer, state, 0);
    auto& list = layers_[size_t(layer)].behaviours[size_t(state)];
    for (size_t i = 0; i < list.size(); ++i) {
        try {
            if (enter) list[i]->OnStateEnter(*this, info, layer);
            else list[i]->OnStateExit(*this, info, layer);
        } catch (const std::exception& e) {
            Debug::LogException(std::string("Exception: ") + e.what());
        }
        // self is tested first, since generation_ is a member and cannot be read once the animator
        // is gone. The test must also come before the loop looks at list again, because bind
        // clears the vector it refers to.
        if (!self || generation_ != generation) return false;
    }
    return true;
}

// Makes target the next state and calls its enter hooks at once, at the start of the blend; the
// exit hooks of the old state wait for its end. An offset of 0.5 into a 2 second clip starts the
// target at 1 second.
bool Animator::startTransition(int layer, int target, float duration, float offset) {
    LayerRun& l = layers_[size_t(layer)];
    const StateDef& to = data_->layers[size_t(layer)].states[size_t(target)];
    l.next = target;
    l.nextTime = offset * to.lap();
    l.nextFresh = true;
    l.elapsed = 0;
    l.duration = duration;
    if (!notify(layer, target, true)) return false;
    LayerRun& again = layers_[size_t(layer)];
    // Without a positive duration the switch completes here, so enter hooks still run before exit
    // hooks. next is read again because OnEnable resets it, which the hooks may have brought
    // about.
    if (again.next >= 0 && !(again.duration > 0)) {
        const int old = again.current;
        again.current = again.next;
        again.time = again.nextTime;
        again.fresh = true;
        again.next = -1;
        if (!notify(layer, old, false)) return false;
    }
    return true;
}

// One frame in three passes: step every layer and gather events, send the events, then write the
// pose. Hooks and event receivers run in between, and the whole step ends as soon as one of them
// replaces the controller or destroys the animator.
void Animator::advance(float dt) {
    if (!data_) return;
    Ref<Animator> self(this);
    const unsigned generation = generation_;
    auto gone = [&] { return !self || generation_ != generation; };
    // The animator's speed scales the clip clocks and the transition clock alike, so at speed 2 a
    // blend takes half as long.
    dt *= speed_;
    due_.clear();
    for (size_t i = 0; i < layers_.size(); ++i) {
        const int li = static_cast<int>(i);
        const LayerDef& def = data_->layers[i];
        LayerRun* l = &layers_[i];
        if (!l->entered || l->pending >= 0) {
            const int target = l->pending >= 0 ? l->pending : def.defaultState;
            const float nt = l->pending >= 0 ? l->pendingTime : 0.0f;
            const bool first = !l->entered;
            l->pending = -1;
            l->entered = true;
            const int old = l->current, oldNext = l->next;
            // A start time of negative infinity asks to leave the state alone if it is already
            // current. Its clock and a running transition then go on untouched.
            const bool keep = !first && target == old && std::isinf(nt) && nt < 0;
            if (!keep) {
                l->current = target;
                // Start times are given in laps: 0.5 in a 2 second clip is 1 second. Values that
                // are not finite start at 0.
                l->time = std::isfinite(nt) ? nt * def.states[size_t(target)].lap() : 0.0f;
                l->fresh = true;
                l->next = -1;
                // Replaying the current state only rewinds it, without its enter and exit hooks. A
                // transition that was cut off still sends the exit of its target, which had
                // already been entered.
                if (first || target != old) {
                    if (!notify(li, target, true)) return;
                    if (!first && !notify(li, old, false)) return;
                    if (!first && oldNext >= 0 && oldNext != target && !notify(li, oldNext, false)) return;
                } else if (oldNext >= 0 && !notify(li, oldNext, false)) {
                    return;
                }
                l = &layers_[i];
            }
        }
        const StateDef& cur = def.states[size_t(l->current)];
        const float before = l->time / cur.lap();
        const float from = l->time;
        l->time += dt * cur.speed;
        const float now = l->time / cur.lap();
        // The unwrapped clock runs on over the laps, so one step can cross the end of a looping
        // clip and still be described by two increasing times.
        collectEvents(cur, from, l->time, l->fresh, due_);
        if (l->next >= 0) {
            // During a transition the target plays too, so its events are gathered along with
            // those of the state being left.
            const StateDef& to = def.states[size_t(l->next)];
            const float nextFrom = l->nextTime;
            l->nextTime += dt * to.speed;
            collectEvents(to, nextFrom, l->nextTime, l->nextFresh, due_);
            l->elapsed += dt;
            if (l->elapsed >= l->duration) {
                const int old = l->current;
                // The target keeps the clock it ran up during the blend instead of starting over,
                // and its fresh flag goes with it, so events at its start are not sent twice.
                l->current = l->next;
                l->time = l->nextTime;
                l->fresh = l->nextFresh;
                l->next = -1;
                if (!notify(li, old, false)) return;
            }
            // A layer in transition tests no further transitions. A trigger set meanwhile stays
            // set for the next state.
            continue;
        }
        auto ready = [&](const Transition& t, bool fromAny) {
            // Without this an any-state transition whose condition stays true would restart its
            // own target over and over.
            if (fromAny && t.to == l->current) return false;
            if (t.hasExitTime) {
                float mark = t.exitTime;
                // An exit time below 1 comes round in every lap of a looping state. With exitTime
                // 0.75 and before at 2.8, the mark 2.75 has passed and moves to 3.75; with before
                // at 2.7 and now at 2.8 it is reached.
                if (cur.loop && t.exitTime < 1) {
                    mark = std::floor(before) + t.exitTime;
                    if (mark < before) mark += 1;
                    // Otherwise the mark is met once, in the step that crosses it: for 1, from
                    // 0.95 to 1.05 counts and from 1.05 onward does not. Conditions that become
                    // true later do not bring it back.
                    if (!(now >= mark)) return false;
                } else if (!(before < mark && now >= mark)) {
                    return false;
                }
            }
            // All conditions must hold, and a transition without any is ready as soon as its exit
            // time allows. Bools and triggers compare as 1 or 0.
            for (const Condition& c : t.conditions) {
                const float v = parameters_[size_t(c.parameter)]->value;
                bool ok = false;
                switch (c.mode) {
                    case kIf: ok = v != 0; break;
                    case kIfNot: ok = v == 0; break;
                    case kGreater: ok = v > c.threshold; break;
                    case kLess: ok = v < c.threshold; break;
                    case kEquals: ok = v == c.threshold; break;
                    case kNotEqual: ok = v != c.threshold; break;
                }
                if (!ok) return false;
            }
            return true;
        };
        // The first ready transition wins, with the any-state ones ahead of the state's own, so
        // the order in the data is the priority.
        const Transition* fire = nullptr;
        for (const Transition& t : def.anyState)
            if (!fire && ready(t, true)) fire = &t;
        for (const Transition& t : cur.transitions)
            if (!fire && ready(t, false)) fire = &t;
        if (fire) {
            // Only the triggers of the transition taken are used up. They are cleared before the
            // hooks run, so a hook that sets one again keeps it for a later transition.
            for (const Condition& c : fire->conditions)
                if (parameters_[size_t(c.parameter)]->type == kTrigger) parameters_[size_t(c.parameter)]->value = 0;
            if (!startTransition(li, fire->to, fire->duration, fire->offset)) return;
        }
    }
    if (gone()) return;
    // The clip events of the step, before the pose is written.
    const std::vector<AnimationEventRecord> events = std::move(due_);
    // The list was moved into a local variable, so it stays whole even if a receiver destroys this
    // animator or makes it step again.
    for (const auto& e : events) {
        if (GameObject* go = gameObject())
            go->SendMessage(e.functionName, std::string(e.stringParameter), SendMessageOptions::RequireReceiver);
        if (gone()) return;
    }
    // Layers in order, each over the pose of the ones below by its weight.
    Transform* root = transform();
    for (size_t i = 0; i < layers_.size(); ++i) {
        const LayerDef& def = data_->layers[i];
        LayerRun& l = layers_[i];
        if (l.current < 0) continue;
        // The share of the target state, 0 outside a transition. At 0.1 of 0.4 seconds it is 0.25,
        // which leaves 0.75 for the current state.
        const float w = l.next >= 0 && l.duration > 0 ? std::min(1.0f, l.elapsed / l.duration) : 0.0f;
        auto add = [&](int state, float time, float weight) {
            const StateDef& s = def.states[size_t(state)];
            const float local = WrapTime(time, s.length(), s.loop ? WrapMode::Loop : WrapMode::ClampForever);
            blender_.Add(*s.curves, local, weight * def.weight, root, l.targets[size_t(state)]);
        };
        // The two weights add up to the layer weight: with a layer weight of 0.5 and w at 0.25
        // they are 0.375 and 0.125.
        add(l.current, l.time, 1 - w);
        if (l.next >= 0) add(l.next, l.nextTime, w);
        blender_.Apply();
    }
}

void Animator::UpdateAll(float dt) {
    // The walk uses handles from a snapshot, so an animator destroyed or disabled by an earlier
    // one's hooks is skipped, and one enabled meanwhile waits for the next frame.
    for (const Ref<Animator>& a : detail::Live<Animator>().Snapshot())
        if (a && a->isActiveAndEnabled()) a->advance(dt);
}

void Animator::OnEnable() {
    // The state machine starts over from its default state.
    for (LayerRun& l : layers_) {
        // pending is left as it is, so a Play made while disabled chooses the state to start in.
        // Parameters keep their values as well.
        l.entered = false;
        l.current = -1;
        l.next = -1;
        l.time = 0;
    }
    detail::Live<Animator>().Add(this);
    detail::EnsureAnimationSystems();
}

void Animator::OnDisable() { detail::Live<Animator>().Remove(this); }

// Fields that are absent leave the component as it was. Setting the controller binds it at once,
// so parse errors are logged while the data loads.
void Animator::ReadFields(Component& component, const nlohmann::json& fields) {
    auto& a = static_cast<Animator&>(component);
    if (auto it = fields.find("runtimeAnimatorController"); it != fields.end())
        a.SetRuntimeAnimatorController(ObjectTemplate::ResolveReference<RuntimeAnimatorController>(*it));
    if (auto it = fields.find("speed"); it != fields.end() && it->is_number()) a.SetSpeed(it->get<float>());
}

}  // namespace engine
