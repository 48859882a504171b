/*
 * Turns each open, close, move-back, tab or keyed request into calls on the triggers of one item
 * list. The public methods pick a list and an action, and Run walks that list and hands usable
 * items to RunItem, which resets and plays the trigger. After playing, the open, close, move-back
 * and keyed paths look for the group with the longest animation and put the caller's callback on
 * it; tabs take no callback. A play also raises a flag for its kind of list, and the queries at
 * the end lower it once nothing in that list plays any more. The lists themselves are filled from
 * the component's JSON template.
 */
#include "ui/anim/KezAnimationManager.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "ui/TemplateFields.h"

namespace KezAnimation {

namespace {

using nlohmann::json;
using namespace kez::template_fields;
using Items = KezAnimationManager::Items;

// Sized before any reference is taken: the references resolve into the
// items once the whole template exists.
void ReadItems(const json& f, const char* key, Items& items) {
    // A missing key or a value that is not an array leaves the items as they were. Otherwise there
    // is one item per array element, so positions match the template. An element that is not an
    // object keeps the defaults, and with no trigger set it is never usable.
    const json* list = Find(f, key);
    if (list == nullptr || !list->is_array()) return;
    items.assign(list->size(), {});
    for (size_t i = 0; i < list->size(); ++i) {
        const json& j = (*list)[i];
        if (!j.is_object()) continue;
        KezAnimationManager::KezAnim_Item& item = items[i];
        Read(j, "isDisable", item.isDisable);
        Read(j, "callbackIgnore", item.callbackIgnore);
        ReadReference(j, "kezCommonTrigger", item.kezCommonTrigger);
        Read(j, "isListAnimation", item.isListAnimation);
        ReadReference(j, "orderlyExecute", item.orderlyExecute);
        Read(j, "listDelay", item.listDelay);
    }
}

// Reads the tab and keyed lists alike; the member pointer says which field, toggleIndex or key,
// receives the value under valueKey. The outer vector gets its full size before any inner items
// are read, because growing it later could move entries whose references are still to be resolved.
template <class Entry, class Value>
void ReadEntries(const json& f, const char* key, std::vector<Entry>& entries, const char* valueKey,
                 Value Entry::*value) {
    const json* list = Find(f, key);
    if (list == nullptr || !list->is_array()) return;
    entries.assign(list->size(), {});
    for (size_t i = 0; i < list->size(); ++i) {
        const json& j = (*list)[i];
        if (!j.is_object()) continue;
        ReadItems(j, "kezAnimItems", entries[i].kezAnimItems);
        Read(j, valueKey, entries[i].*value);
    }
}

// The initialiser does the registration as a side effect, and the bool exists only to give it a
// place to run. A template that is not an object leaves the component with empty lists.
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<KezAnimationManager>([](engine::Component& c, const json& f) {
        if (!f.is_object()) return;
        auto& m = dynamic_cast<KezAnimationManager&>(c);
        ReadItems(f, "playOnOpen", m.playOnOpen);
        ReadItems(f, "playOnClose", m.playOnClose);
        ReadItems(f, "playOnMoveBack", m.playOnMoveBack);
        ReadEntries(f, "playOnToggleChange", m.playOnToggleChange, "toggleIndex",
                    &KezAnimationManager::KezAnim_Toggle_Items::toggleIndex);
        ReadEntries(f, "playOnCustomTime", m.playOnCustomTime, "key", &KezAnimationManager::KezAnim_Common_Items::key);
    });
    return true;
}();

}  // namespace

KezAnimationManager::KezAnimationManager() { (void)kRegistered; }

// Only the lists are copied. The playing flags start false and the cached callback groups unset,
// so a copy does not report plays begun on the source and looks for its groups in its own lists.
KezAnimationManager::KezAnimationManager(const KezAnimationManager& other)
    : engine::Behaviour(other),
      playOnOpen(other.playOnOpen),
      playOnClose(other.playOnClose),
      playOnMoveBack(other.playOnMoveBack),
      playOnToggleChange(other.playOnToggleChange),
      playOnCustomTime(other.playOnCustomTime) {}

// An inactive list object is skipped. A negative delay is treated like zero: both go to
// initializeAll(0).
void KezAnimationManager::InitListAnimation(KezAnimationOrderlyExecute* orderlyExecute, float listDelay) {
    if (orderlyExecute == nullptr || !orderlyExecute->gameObject()->activeInHierarchy()) return;
    if (listDelay > 0) orderlyExecute->initializeAllWithDelay(listDelay);
    else orderlyExecute->initializeAll(0);
}

// Reset does the first half, Play the second, and Replay both in that order. A list item ignores
// the requested type and uses ListEvent: replaying one with listDelay 0.1 under CustomEvent1 calls
// initializeAllWithDelay(0.1) if its list object is active, then ResetAll(ListEvent) and
// PlayAll(ListEvent). The trigger is checked again before each use, since preparing the list or
// resetting may destroy it. Being static, this touches nothing of the manager, which may go
// meanwhile too.
void KezAnimationManager::RunItem(const KezAnim_Item& item, CommonTriggerType type, Action action) {
    KezAnimationCommonTrigger* trigger = item.kezCommonTrigger.get();
    engine::Ref<KezAnimationCommonTrigger> alive(trigger);
    if (item.isListAnimation) {
        if (action != Action::Play) InitListAnimation(item.orderlyExecute.get(), item.listDelay);
        type = CommonTriggerType::ListEvent;
    }
    if (!alive) return;
    if (action != Action::Play) trigger->ResetAll(type);
    if (action != Action::Reset && alive) trigger->PlayAll(type);
}

// For lists that are members of the manager itself: their address holds as long as the manager
// does, and Run asks for it again only after checking that.
KezAnimationManager::ListOf KezAnimationManager::Fixed(const Items* items) {
    return [items] { return items; };
}

// Returns true for an empty list or one that vanished midway, because the result speaks only of
// the manager. If a callback cuts three items to one during the first step, index 1 is past the
// end and the walk stops.
bool KezAnimationManager::Run(const ListOf& list, CommonTriggerType type, Action action) {
    engine::Ref<KezAnimationManager> self(this);
    for (size_t i = 0;; ++i) {
        const Items* items = list();
        if (items == nullptr || i >= items->size()) break;
        const KezAnim_Item item = (*items)[i];  // the list may change while it runs
        if (item.usable()) RunItem(item, type, action);
        // Must come before the next list() call, which reads the manager's members.
        if (!self) return false;
    }
    return true;
}

// The comparison is strict and starts from 0, so a group without length is never chosen and the
// first of equals wins: lengths 0.5, 1.2 and 1.2 give the second item's group.
KezAnimatorTotalCommander* KezAnimationManager::GetCallbackTarget(const Items& items) {
    KezAnimatorTotalCommander* result = nullptr;
    float best = 0;
    for (const KezAnim_Item& item : items) {
        if (!item.usable() || item.callbackIgnore) continue;
        KezAnimationCommonTrigger* trigger = item.kezCommonTrigger.get();
        if (!trigger->gameObject()->activeInHierarchy()) continue;
        KezAnimatorTotalCommander* critical = nullptr;
        const float length = trigger->GetKezTotalCommanderListMaxLength(critical);
        if (length > best) {
            best = length;
            result = critical;
        }
    }
    return result;
}

// A live cached group is returned without looking at the items again, even if they have changed
// since. A failed search is not remembered, so the next call searches anew.
KezAnimatorTotalCommander* KezAnimationManager::Cached(engine::Ref<KezAnimatorTotalCommander>& cache,
                                                       const Items& items) {
    if (!cache) cache = GetCallbackTarget(items);
    return cache.get();
}

KezAnimatorTotalCommander* KezAnimationManager::OpenCallbackTarget() { return Cached(_openCallbackTarget, playOnOpen); }
KezAnimatorTotalCommander* KezAnimationManager::CloseCallbackTarget() {
    return Cached(_closeCallbackTarget, playOnClose);
}
KezAnimatorTotalCommander* KezAnimationManager::MoveBackCallbackTarget() {
    return Cached(_moveBackCallbackTarget, playOnMoveBack);
}

// Without a group the callback is dropped, not called. An empty callback is still passed on to the
// group.
void KezAnimationManager::Register(KezAnimatorTotalCommander* group, Callback callback) {
    if (group != nullptr) group->SetCriticleFinishedCallback(std::move(callback));
}

// Passing true leaves looping animations out, so an endless idle loop does not keep a list counted
// as playing.
bool KezAnimationManager::IsPlaying(const Items& items) {
    for (const KezAnim_Item& item : items)
        if (item.usable() && item.kezCommonTrigger->isAnimationPlaying(true)) return true;
    return false;
}

// ---------------------------------------------------------------- open, close, move back

void KezAnimationManager::PlayWindowList(const Items& items, Target target, bool& playing, CommonTriggerType type,
                                         Callback callback, Action action) {
    // Nothing below may run once the manager is gone, as both the target lookup and the playing
    // flag belong to it.
    if (!Run(Fixed(&items), type, action)) return;
    Register((this->*target)(), std::move(callback));
    // Set even if no item was usable; the matching query puts it back to false when it finds
    // nothing playing.
    playing = true;
}

// Forgetting the cached group makes the next play choose the longest one afresh. A replay does not
// do this and keeps the cached group while it lives.
void KezAnimationManager::ResetAllOnWindowOpen(CommonTriggerType type) {
    _openCallbackTarget = nullptr;
    Run(Fixed(&playOnOpen), type, Action::Reset);
}
void KezAnimationManager::PlayAllOnWindowOpen(CommonTriggerType type, Callback callback) {
    PlayWindowList(playOnOpen, &KezAnimationManager::OpenCallbackTarget, isOpenPlaying, type, std::move(callback),
                   Action::Play);
}
void KezAnimationManager::RePlayAllOnWindowOpen(CommonTriggerType type, Callback callback) {
    PlayWindowList(playOnOpen, &KezAnimationManager::OpenCallbackTarget, isOpenPlaying, type, std::move(callback),
                   Action::Replay);
}

// The cached close group stays.
void KezAnimationManager::ResetAllOnWindowClose(CommonTriggerType type) {
    Run(Fixed(&playOnClose), type, Action::Reset);
}
void KezAnimationManager::PlayAllOnWindowClose(CommonTriggerType type, Callback callback) {
    PlayWindowList(playOnClose, &KezAnimationManager::CloseCallbackTarget, isClosePlaying, type, std::move(callback),
                   Action::Play);
}
void KezAnimationManager::RePlayAllOnWindowClose(CommonTriggerType type, Callback callback) {
    PlayWindowList(playOnClose, &KezAnimationManager::CloseCallbackTarget, isClosePlaying, type, std::move(callback),
                   Action::Replay);
}

void KezAnimationManager::ResetAllOnWindowBack(CommonTriggerType type) {
    _moveBackCallbackTarget = nullptr;
    Run(Fixed(&playOnMoveBack), type, Action::Reset);
}
void KezAnimationManager::PlayAllOnWindowBack(CommonTriggerType type, Callback callback) {
    PlayWindowList(playOnMoveBack, &KezAnimationManager::MoveBackCallbackTarget, isBackPlaying, type,
                   std::move(callback), Action::Play);
}
void KezAnimationManager::RePlayAllOnWindowBack(CommonTriggerType type, Callback callback) {
    PlayWindowList(playOnMoveBack, &KezAnimationManager::MoveBackCallbackTarget, isBackPlaying, type,
                   std::move(callback), Action::Replay);
}

// ---------------------------------------------------------------- tabs

KezAnimationManager::ListOf KezAnimationManager::ToggleItems(int k) {
    // Captures the position, not a pointer, since a callback may grow the vector and move its
    // entries. If the vector shrinks to k entries or fewer, the null result ends the walk. k must
    // not be negative; the caller checks that.
    return [this, k]() -> const Items* {
        return k < static_cast<int>(playOnToggleChange.size()) ? &playOnToggleChange[k].kezAnimItems : nullptr;
    };
}

// The index is a value stored in the entry, not its position: with entries holding 1, 2 and 5,
// asking for 5 returns 2. A duplicate further down is never reached.
int KezAnimationManager::Toggle(int toggleIndex) const {
    for (size_t k = 0; k < playOnToggleChange.size(); ++k)
        if (playOnToggleChange[k].toggleIndex == toggleIndex) return static_cast<int>(k);
    return -1;
}

void KezAnimationManager::RunToggle(int toggleIndex, CommonTriggerType type, Action action) {
    const int k = Toggle(toggleIndex);
    // The order of the conditions matters: the flag is written only after Run has confirmed that
    // the manager still exists. An unknown tab does nothing.
    if (k >= 0 && Run(ToggleItems(k), type, action) && action != Action::Reset) isTogglePlaying = true;
}

void KezAnimationManager::ResetAllOnWindowToggle(int toggleIndex, CommonTriggerType type) {
    RunToggle(toggleIndex, type, Action::Reset);
}
void KezAnimationManager::PlayAllOnWindowToggle(int toggleIndex, CommonTriggerType type) {
    RunToggle(toggleIndex, type, Action::Play);
}
void KezAnimationManager::RePlayAllOnWindowToggle(int toggleIndex, CommonTriggerType type) {
    RunToggle(toggleIndex, type, Action::Replay);
}

// ---------------------------------------------------------------- keys

KezAnimationManager::ListOf KezAnimationManager::KeyedItems(int k) {
    return [this, k]() -> const Items* {
        return k < static_cast<int>(playOnCustomTime.size()) ? &playOnCustomTime[k].kezAnimItems : nullptr;
    };
}

int KezAnimationManager::Keyed(const std::string& key) const {
    for (size_t k = 0; k < playOnCustomTime.size(); ++k)
        if (playOnCustomTime[k].key == key) return static_cast<int>(k);
    return -1;
}

void KezAnimationManager::ResetAllByKey(const std::string& key, CommonTriggerType type) {
    const int k = Keyed(key);
    if (k < 0) return;
    Run(KeyedItems(k), type, Action::Reset);
}

void KezAnimationManager::RunKeyed(const std::string& key, Callback callback, CommonTriggerType type, Action action) {
    const int k = Keyed(key);
    if (k < 0) {
        // No entry has this key, so there is no animation to wait for and the callback runs at
        // once.
        if (callback) callback();
        return;
    }
    if (!Run(KeyedItems(k), type, action)) return;
    isCustomPlaying = true;
    // The walk may have shortened the vector, so k is checked again before it is used as an index.
    if (k >= static_cast<int>(playOnCustomTime.size())) return;
    // Searched on every keyed play; unlike the window lists, no group is cached per key.
    KezAnimatorTotalCommander* group = GetCallbackTarget(playOnCustomTime[k].kezAnimItems);
    if (group == nullptr) return;
    // The empty callback goes first, so that one the script's callback
    // registers for its next keyed play on this group is kept.
    Register(group, [g = engine::Ref<KezAnimatorTotalCommander>(group), callback = std::move(callback)] {
        // Taking the callback off first limits it to one finish of the group. PlayWindowList adds
        // no such step.
        Register(g.get(), {});
        if (callback) callback();
    });
}

void KezAnimationManager::PlayAllByKey(const std::string& key, Callback callback, CommonTriggerType type) {
    RunKeyed(key, std::move(callback), type, Action::Play);
}

void KezAnimationManager::RePlayByKey(const std::string& key, Callback callback, CommonTriggerType type) {
    RunKeyed(key, std::move(callback), type, Action::Replay);
}

// ---------------------------------------------------------------- queries

bool KezAnimationManager::WindowOpenAnimationIsPlaying() {
    // The flag spares the walk while nothing was played from here. Once lowered, it stays down
    // until the next play or replay through this manager, even if a trigger is started by other
    // means.
    if (!isOpenPlaying) return false;
    return isOpenPlaying = IsPlaying(playOnOpen);
}

bool KezAnimationManager::WindowCloseAnimationIsPlaying() {
    if (!isClosePlaying) return false;
    return isClosePlaying = IsPlaying(playOnClose);
}

bool KezAnimationManager::WindowBackAnimationIsPlaying() {
    if (!isBackPlaying) return false;
    return isBackPlaying = IsPlaying(playOnMoveBack);
}

bool KezAnimationManager::WindowToggleAnimationIsPlaying() {
    if (!isTogglePlaying) return false;
    // The flag follows the entry just examined: with the first tab idle and the second playing, it
    // goes false, then true, and the loop returns.
    for (const KezAnim_Toggle_Items& entry : playOnToggleChange)
        if ((isTogglePlaying = IsPlaying(entry.kezAnimItems))) return true;
    // Needed when there are no entries, as the loop then never writes the flag.
    isTogglePlaying = false;
    return false;
}

bool KezAnimationManager::CustomTimeAnimationIsPlaying() {
    if (!isCustomPlaying) return false;
    for (const KezAnim_Common_Items& entry : playOnCustomTime)
        if ((isCustomPlaying = IsPlaying(entry.kezAnimItems))) return true;
    isCustomPlaying = false;
    return false;
}

// Stops at the first list still playing, so the flags of the later ones are not refreshed by that
// call and may still be true after their animations have ended.
bool KezAnimationManager::IsPlayingAnyAnimation() {
    if (WindowOpenAnimationIsPlaying() || WindowCloseAnimationIsPlaying() || WindowBackAnimationIsPlaying())
        return true;
    return WindowToggleAnimationIsPlaying() || CustomTimeAnimationIsPlaying();
}

}  // namespace KezAnimation
