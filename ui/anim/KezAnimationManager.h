#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "ui/anim/KezAnimationCommonTrigger.h"
#include "ui/anim/KezAnimationOrderlyExecute.h"
#include "ui/anim/KezAnimatorTotalCommander.h"

namespace KezAnimation {

// The animation component of one window: which triggers animate it when it
// opens, closes, comes back to the front, when a tab is selected and on
// named occasions. The scripts reset, play or replay one list, optionally
// with a callback for the end of its longest animation, and ask whether
// anything still plays. Main thread only.
//
// Walks over the lists go by index and re-check the bounds and the manager
// after each call out: a callback run inside a trigger may change them.
class KezAnimationManager : public engine::Behaviour {
public:
    ENGINE_COMPONENT(KezAnimationManager)
    using Callback = KezAnimatorTotalCommander::Callback;
    static constexpr CommonTriggerType kDefaultType = CommonTriggerType::CustomEvent1;

    struct KezAnim_Item {
        bool isDisable = false;
        bool callbackIgnore = false;
        engine::Ref<KezAnimationCommonTrigger> kezCommonTrigger;
        bool isListAnimation = false;
        engine::Ref<KezAnimationOrderlyExecute> orderlyExecute;
        float listDelay = 0;
        // A set trigger and not disabled.
        bool usable() const { return !isDisable && kezCommonTrigger.alive(); }
    };
    using Items = std::vector<KezAnim_Item>;
    struct KezAnim_Toggle_Items {
        Items kezAnimItems;
        int toggleIndex = 1;
    };
    struct KezAnim_Common_Items {
        Items kezAnimItems;
        std::string key;
    };

    KezAnimationManager();
    KezAnimationManager(const KezAnimationManager& other);

    Items playOnOpen;
    Items playOnClose;
    Items playOnMoveBack;
    std::vector<KezAnim_Toggle_Items> playOnToggleChange;
    std::vector<KezAnim_Common_Items> playOnCustomTime;
    bool isOpenPlaying = false;
    bool isClosePlaying = false;
    bool isBackPlaying = false;
    bool isTogglePlaying = false;
    bool isCustomPlaying = false;

    void ResetAllOnWindowOpen(CommonTriggerType type = kDefaultType);
    void PlayAllOnWindowOpen(CommonTriggerType type = kDefaultType, Callback callback = {});
    void RePlayAllOnWindowOpen(CommonTriggerType type = kDefaultType, Callback callback = {});
    void ResetAllOnWindowClose(CommonTriggerType type = kDefaultType);
    void PlayAllOnWindowClose(CommonTriggerType type = kDefaultType, Callback callback = {});
    void RePlayAllOnWindowClose(CommonTriggerType type = kDefaultType, Callback callback = {});
    void ResetAllOnWindowBack(CommonTriggerType type = kDefaultType);
    void PlayAllOnWindowBack(CommonTriggerType type = kDefaultType, Callback callback = {});
    void RePlayAllOnWindowBack(CommonTriggerType type = kDefaultType, Callback callback = {});
    void ResetAllOnWindowToggle(int toggleIndex, CommonTriggerType type = kDefaultType);
    void PlayAllOnWindowToggle(int toggleIndex, CommonTriggerType type = kDefaultType);
    void RePlayAllOnWindowToggle(int toggleIndex, CommonTriggerType type = kDefaultType);
    void ResetAllByKey(const std::string& key, CommonTriggerType type = kDefaultType);
    void PlayAllByKey(const std::string& key, Callback callback = {}, CommonTriggerType type = kDefaultType);
    void RePlayByKey(const std::string& key, Callback callback = {}, CommonTriggerType type = kDefaultType);

    bool WindowOpenAnimationIsPlaying();
    bool WindowCloseAnimationIsPlaying();
    bool WindowBackAnimationIsPlaying();
    bool WindowToggleAnimationIsPlaying();
    bool CustomTimeAnimationIsPlaying();
    bool IsPlayingAnyAnimation();

    // The cached groups that report the end of the open, close and
    // move-back lists (found again when unset or destroyed).
    KezAnimatorTotalCommander* OpenCallbackTarget();
    KezAnimatorTotalCommander* CloseCallbackTarget();
    KezAnimatorTotalCommander* MoveBackCallbackTarget();
    // The group of the longest animation of the usable, reporting items
    // whose trigger's object is active; null when there is none.
    static KezAnimatorTotalCommander* GetCallbackTarget(const Items& items);
    static void InitListAnimation(KezAnimationOrderlyExecute* orderlyExecute, float listDelay);
    static bool IsPlaying(const Items& items);

private:
    enum class Action { Reset, Play, Replay };
    // The list to walk, looked up again at every step (a callback may move it).
    using ListOf = std::function<const Items*()>;
    // False when the manager went meanwhile.
    bool Run(const ListOf& list, CommonTriggerType type, Action action);
    static void RunItem(const KezAnim_Item& item, CommonTriggerType type, Action action);
    using Target = KezAnimatorTotalCommander* (KezAnimationManager::*)();
    void PlayWindowList(const Items& items, Target target, bool& playing, CommonTriggerType type, Callback callback,
                        Action action);
    void RunToggle(int toggleIndex, CommonTriggerType type, Action action);
    void RunKeyed(const std::string& key, Callback callback, CommonTriggerType type, Action action);
    static ListOf Fixed(const Items* items);
    ListOf ToggleItems(int k);
    ListOf KeyedItems(int k);
    // The position of the first entry with that index or key; -1 for none.
    int Toggle(int toggleIndex) const;
    int Keyed(const std::string& key) const;
    static void Register(KezAnimatorTotalCommander* group, Callback callback);
    static KezAnimatorTotalCommander* Cached(engine::Ref<KezAnimatorTotalCommander>& cache, const Items& items);

    engine::Ref<KezAnimatorTotalCommander> _openCallbackTarget;
    engine::Ref<KezAnimatorTotalCommander> _closeCallbackTarget;
    engine::Ref<KezAnimatorTotalCommander> _moveBackCallbackTarget;
};

}  // namespace KezAnimation
