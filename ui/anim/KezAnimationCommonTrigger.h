#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/loop/Coroutine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "ui/anim/KezAnimatorTotalCommander.h"

namespace KezAnimation {

// The events a trigger plays on. The first three are raised by the trigger's
// own object; the others by the scripts, the window animation manager and
// orderly list animations.
enum class CommonTriggerType : int {
    OnEnable = 0,
    OnClick = 1,
    OnStart = 2,
    OnInitiativeCall = 100,
    CustomEvent1 = 101,
    CustomEvent2 = 102,
    OnReverseCall = 104,
    ListEvent = 103,
};

// The trigger table of one interface object: per event, animator groups
// (each after its own delay), legacy clips and effect objects. Delayed groups
// wait under names of their own, so that resetting, finishing or stopping an
// event cancels them. Main thread only.
//
// Every walk over the entries and their items goes by index and re-checks
// the bounds and the trigger itself after each call out: a group's finish
// callback may change the lists or destroy the trigger meanwhile.
class KezAnimationCommonTrigger : public engine::Behaviour {
public:
    ENGINE_COMPONENT(KezAnimationCommonTrigger)

    struct KezAnimTrigger_KezAnim {
        engine::Ref<KezAnimatorTotalCommander> kezTotalCommander;
        float delay = 0;
        // The wait name, given when the event is prepared; empty for items
        // added later (their waits cannot be cancelled).
        std::string name;
    };
    struct KezAnimTrigger_ClipAnim {
        engine::Ref<engine::Animation> animation;
        float delay = 0;
    };
    struct KezAnimTrigger_FxObject {
        engine::Ref<engine::GameObject> fxObject;
        float delay = 0;
    };

    // One entry: an event and what plays on it. Shared, so that scripts may
    // hold entries and items while the trigger changes its lists.
    class KezAnimTrigger {
    public:
        using Handler = std::function<void(KezAnimTrigger* entry)>;

        CommonTriggerType triggerType = CommonTriggerType::OnEnable;
        Handler OnPreview;
        Handler OnReset;
        Handler OnFinish;
        std::vector<std::shared_ptr<KezAnimTrigger_KezAnim>> kezTotalCommanderList;
        std::vector<std::shared_ptr<KezAnimTrigger_ClipAnim>> clipAnimationList;
        std::vector<std::shared_ptr<KezAnimTrigger_FxObject>> fxObjectList;

        void Preview() { Call(OnPreview); }
        void Reset() { Call(OnReset); }
        void Finish() { Call(OnFinish); }

    private:
        // A copy: the handler may replace itself.
        void Call(const Handler& handler) {
            if (!handler) return;
            const Handler copy = handler;
            copy(this);
        }
    };
    using Entry = std::shared_ptr<KezAnimTrigger>;
    using Groups = std::vector<engine::Ref<KezAnimatorTotalCommander>>;

    KezAnimationCommonTrigger();
    KezAnimationCommonTrigger(const KezAnimationCommonTrigger& other);

    bool ForceKezAnimTargetSelf = false;
    std::vector<Entry> TriggerList;
    std::set<CommonTriggerType> initedTypesSet;
    bool anchorSafe = false;
    bool hasDisabled = false;
    float lastEnableAnimTime = 0;

    void PlayAll(CommonTriggerType type);
    void ResetAll(CommonTriggerType type);
    void FinishAll(CommonTriggerType type);
    void StopAll(CommonTriggerType type);
    void PlayOneTriggerEvent(const Entry& entry);
    void ResetOneTriggerEvent(const Entry& entry);
    void FinishOneTriggerEvent(const Entry& entry);
    void StopOneTriggerEvent(const Entry& entry);

    bool isAnimationPlaying(bool exceptLoop = false);
    // The longest group item of every entry (item length = the group's
    // length + the item's delay); 0 and none when no item has a length.
    float GetKezTotalCommanderListMaxLength(KezAnimatorTotalCommander*& critical);
    // -1 for an unset group or one without a positive length.
    float GetCommanderLength(const KezAnimTrigger_KezAnim& item);
    // The callback fires when the longest group leaves its playing state;
    // false (nothing registered) when there is no such group.
    bool RegisterCallback(KezAnimatorTotalCommander::Callback callback);

    // False when groupId names no entry (the binding raises an error); an
    // entry of another event is left alone (true).
    bool addKezAnimToTriggerType(CommonTriggerType type, KezAnimatorTotalCommander* commander, float delay,
                                 int groupId = 0);
    bool addFxEffectToTriggerType(CommonTriggerType type, engine::GameObject* effect, float delay, int groupId = 0);
    bool clearTriggerList(int groupId);
    void clearOneType(CommonTriggerType type);
    // A new entry of `type`, item j delayed by num x delay + j x delay (or
    // predelay + j x delay); refused, with a message, for a prepared event or
    // one that has an entry.
    void InitCommanderToType(CommonTriggerType type, const Groups& groups, float delay, int num);
    void InitCommanderToType(CommonTriggerType type, const Groups& groups, float delay, float predelay);

    // Prepares an event once: template groups become copies under this
    // object, delayed groups get their wait names, effects are switched off.
    void InitTypeAnims(CommonTriggerType type);
    // The names of the objects below the topmost ancestor down to `object`.
    static std::string PathOf(const engine::GameObject* object);

protected:
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    enum class Ending { Reset, Finish, Stop };
    using ItemDelay = std::function<float(int index)>;

    void PlayEnableAnimations();
    engine::Routine AfterFirstFrame();
    void PlayGroup(KezAnimatorTotalCommander* group);
    // Ends every entry of the event; false when the trigger went meanwhile.
    bool EndAll(CommonTriggerType type, Ending ending);
    bool EndOne(const KezAnimTrigger& entry, Ending ending);
    void AddEntryOfGroups(CommonTriggerType type, const Groups& groups, const ItemDelay& delayOf);
    bool HasEntryOf(CommonTriggerType type) const;
    void LogLostGroup(bool asError) const;
    void RegisterClick();
};

}  // namespace KezAnimation
