/*
 * Plays the animation groups, clips and effects of TriggerList when the object is enabled, started
 * or clicked, or when a caller names a trigger type. InitTypeAnims prepares a type once, before
 * its first play or ending, and initedTypesSet remembers that. PlayAll then runs the matching
 * entries at once or after their delays, while resetting, finishing and stopping share EndAll and
 * EndOne. The calls made on the way may destroy this trigger or change its list, so those loops go
 * by index, hold entries by shared pointer and test a reference to the trigger before touching its
 * members again.
 */
#include "ui/anim/KezAnimationCommonTrigger.h"

#include <algorithm>
#include <utility>

#include "core/Format.h"
#include "core/KEZCo.h"
#include "core/KEZLog.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Coroutine.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"
#include "ui/TemplateFields.h"

namespace KezAnimation {

namespace {

using nlohmann::json;
using namespace kez::template_fields;

constexpr const char* kTag = "KezAnimationCommonTrigger";
constexpr const char* kLostGroup = "kezTotalCommander可能存在引用丢失: {0}";

// Ends an effect's run by switching it off and on again.
void Restart(engine::GameObject* fx) {
    // Switching the effect off may lead to its destruction, so it is switched on again only while
    // the reference still holds.
    engine::Ref<engine::GameObject> alive(fx);
    fx->SetActive(false);
    if (alive) fx->SetActive(true);
}

// Tells endless clips from those that end, for isAnimationPlaying. The mode is read from the
// animation component as a whole; a mode other than these two counts as one that ends.
bool Loops(const engine::Animation& animation) {
    const engine::WrapMode mode = animation.wrapMode();
    return mode == engine::WrapMode::Loop || mode == engine::WrapMode::PingPong;
}

// A group of this template build ({"$node": path, "component":
// "KezAnimatorTotalCommander"}) or of another template ({"$ref": k}: the
// group on its root, which the trigger copies when it prepares the event).
void ReadGroup(const json& f, engine::Ref<KezAnimatorTotalCommander>& out) {
    const json* g = Find(f, "kezTotalCommander");
    if (g == nullptr) return;
    if (g->is_object() && g->contains("$ref")) {
        auto tpl = engine::ObjectTemplate::ResolveReference<engine::ObjectTemplate>(*g);
        engine::GameObject* prototype = tpl ? tpl->Prototype() : nullptr;
        // A reference that leads to no template, or to a root without a group, stores null, which
        // InitTypeAnims later logs as a lost group.
        out = prototype ? prototype->GetComponent<KezAnimatorTotalCommander>() : nullptr;
        return;
    }
    engine::ObjectTemplate::ResolveObjectReference(*g, out);
}

// The shared part of reading the three item lists: it fills the delay, and the given function
// reads the field that differs. A missing list gives an empty one, and elements that are not
// objects are skipped, so the items after them move up.
template <class Item>
std::vector<std::shared_ptr<Item>> ReadItems(const json& entry, const char* key,
                                             void (*read)(Item& item, const json& fields)) {
    std::vector<std::shared_ptr<Item>> items;
    const json* list = Find(entry, key);
    if (list == nullptr || !list->is_array()) return items;
    for (const json& i : *list) {
        if (!i.is_object()) continue;
        auto item = std::make_shared<Item>();
        Read(i, "delay", item->delay);
        read(*item, i);
        items.push_back(std::move(item));
    }
    return items;
}

// The trigger table as window templates store it.
void ReadTrigger(KezAnimationCommonTrigger& t, const json& f) {
    using T = KezAnimationCommonTrigger;
    Read(f, "ForceKezAnimTargetSelf", t.ForceKezAnimTargetSelf);
    const json* list = Find(f, "TriggerList");
    if (list == nullptr || !list->is_array()) return;
    // Cleared only once the template is known to hold an array, so a missing or malformed list
    // leaves the present entries in place.
    t.TriggerList.clear();
    for (const json& e : *list) {
        if (!e.is_object()) continue;
        auto entry = std::make_shared<T::KezAnimTrigger>();
        // An entry without an integer triggerType gets the type numbered 0.
        int type = 0;
        Read(e, "triggerType", type);
        entry->triggerType = static_cast<CommonTriggerType>(type);
        // The plus sign turns the lambda into the plain function pointer that ReadItems takes.
        entry->kezTotalCommanderList = ReadItems<T::KezAnimTrigger_KezAnim>(
            e, "kezTotalCommanderList",
            +[](T::KezAnimTrigger_KezAnim& i, const json& j) { ReadGroup(j, i.kezTotalCommander); });
        entry->clipAnimationList = ReadItems<T::KezAnimTrigger_ClipAnim>(
            e, "clipAnimationList",
            +[](T::KezAnimTrigger_ClipAnim& i, const json& j) { ReadReference(j, "animation", i.animation); });
        entry->fxObjectList = ReadItems<T::KezAnimTrigger_FxObject>(
            e, "fxObjectList",
            +[](T::KezAnimTrigger_FxObject& i, const json& j) { ReadReference(j, "fxObject", i.fxObject); });
        t.TriggerList.push_back(std::move(entry));
    }
}

// The component is registered as a side effect of initialising this constant, together with the
// reader that fills a new trigger from its template fields. Fields that are not a JSON object
// leave the trigger as constructed.
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<KezAnimationCommonTrigger>([](engine::Component& c, const json& f) {
        if (f.is_object()) ReadTrigger(dynamic_cast<KezAnimationCommonTrigger&>(c), f);
    });
    return true;
}();

}  // namespace

KezAnimationCommonTrigger::KezAnimationCommonTrigger() {
    (void)kRegistered;
    RegisterClick();
}

// The prepared types, the enable time and the state flags are not taken over, so the copy prepares
// its types anew and names its waits after its own object.
KezAnimationCommonTrigger::KezAnimationCommonTrigger(const KezAnimationCommonTrigger& other)
    : engine::Behaviour(other), ForceKezAnimTargetSelf(other.ForceKezAnimTargetSelf) {
    // A copy owns entries and items of its own.
    TriggerList.reserve(other.TriggerList.size());
    for (const Entry& e : other.TriggerList) {
        // Null entries are dropped, so the index of an entry, which callers pass as groupId, can
        // be lower in the copy than in the source.
        if (!e) continue;
        auto copy = std::make_shared<KezAnimTrigger>();
        copy->triggerType = e->triggerType;
        for (const auto& i : e->kezTotalCommanderList)
            if (i) copy->kezTotalCommanderList.push_back(std::make_shared<KezAnimTrigger_KezAnim>(*i));
        for (const auto& i : e->clipAnimationList)
            if (i) copy->clipAnimationList.push_back(std::make_shared<KezAnimTrigger_ClipAnim>(*i));
        for (const auto& i : e->fxObjectList)
            if (i) copy->fxObjectList.push_back(std::make_shared<KezAnimTrigger_FxObject>(*i));
        TriggerList.push_back(std::move(copy));
    }
    RegisterClick();
}

// The handler uses the component it is called with and captures no pointer. The cast holds because
// the message is registered only from this class's constructors.
void KezAnimationCommonTrigger::RegisterClick() {
    RegisterMessage("OnClick", [](engine::Component& c, const std::any&) {
        static_cast<KezAnimationCommonTrigger&>(c).PlayAll(CommonTriggerType::OnClick);
    });
}

// Collects the object and its ancestors upwards, then joins the names from the top down: a Button
// in Window in Canvas gives Window/Button. Null and an object without a parent give an empty path.
std::string KezAnimationCommonTrigger::PathOf(const engine::GameObject* object) {
    if (object == nullptr) return {};
    std::vector<const engine::Transform*> chain;
    for (const engine::Transform* t = object->transform(); t != nullptr; t = t->parent()) chain.push_back(t);
    std::string path;
    // The topmost ancestor is left out.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        if (!path.empty()) path += '/';
        path += chain[i]->gameObject()->name();
    }
    return path;
}

// Preparation and length queries report a lost group as an error; isAnimationPlaying, a mere
// question, logs it as information.
void KezAnimationCommonTrigger::LogLostGroup(bool asError) const {
    const std::string path = PathOf(gameObject());
    if (asError) kez::KEZLog::LogError(kTag, kLostGroup, {kez::FormatArg(path)});
    else kez::KEZLog::Info(kTag, kLostGroup, {kez::FormatArg(path)});
}

// Makes the entries of a type ready to play: template groups are replaced by copies, waits get
// their names and effects are hidden. Later calls for the type return at once, so items added
// after the first call are not handled here.
void KezAnimationCommonTrigger::InitTypeAnims(CommonTriggerType type) {
    if (initedTypesSet.count(type) != 0) return;
    engine::Ref<KezAnimationCommonTrigger> self(this);
    const int objectId = gameObject()->GetInstanceID();
    for (size_t i = 0; i < TriggerList.size(); ++i) {
        // Held by value so that the entry outlives a change of TriggerList during the calls below.
        const Entry entry = TriggerList[i];
        if (!entry || entry->triggerType != type) continue;
        int named = 0;
        for (size_t j = 0; j < entry->kezTotalCommanderList.size(); ++j) {
            const auto item = entry->kezTotalCommanderList[j];
            if (!item) continue;
            KezAnimatorTotalCommander* group = item->kezTotalCommander.get();
            if (group == nullptr) {
                LogLostGroup(true);
                continue;
            }
            if (engine::ObjectTemplate::IsPrototype(*group->gameObject())) {
                // A template's group plays as a copy placed under this object.
                const std::string name = group->gameObject()->name();
                KezAnimatorTotalCommander* copy = engine::Instantiate(*group, transform());
                // Instantiating may run code that destroys this trigger; after that neither its
                // members nor the list may be touched.
                if (!self) return;
                if (copy != nullptr) {
                    copy->gameObject()->SetName(name);
                    copy->SetTarget(gameObject());
                    // The copy has already been aimed at this object by the line above. The error
                    // only reports a table whose flag says otherwise, and preparation goes on.
                    if (!ForceKezAnimTargetSelf)
                        kez::KEZLog::LogError(kTag, "a template's animation must target the trigger's own object: {0}",
                                              {kez::FormatArg(PathOf(gameObject()))});
                }
                // From now on the item refers to the copy and not to the template's own group; if
                // no copy came back it holds null and is skipped when playing.
                item->kezTotalCommander = copy;
            }
            // The name is the key by which EndOne and OnDestroy cancel the wait, so it combines
            // the object's id, the entry index and a counter. The counter leaves out items without
            // a group: for object 1234, entry 0 and the second group found it is 1234_0_1_kezAnim.
            item->name = kez::FormatText("{0}_{1}_{2}_kezAnim", static_cast<long long>(objectId),
                                         static_cast<long long>(i), static_cast<long long>(named++));
        }
        for (size_t j = 0; j < entry->fxObjectList.size(); ++j) {
            const auto item = entry->fxObjectList[j];
            engine::GameObject* fx = item ? item->fxObject.get() : nullptr;
            // Effects stay hidden until Restart shows them. One without a parent is left as it is.
            if (fx != nullptr && fx->transform()->parent() != nullptr) fx->SetActive(false);
            if (!self) return;
        }
    }
    // Marked after all entries are done. The mark also allows EndOne to hide the effects and makes
    // AddEntryOfGroups refuse the type.
    initedTypesSet.insert(type);
}

void KezAnimationCommonTrigger::PlayGroup(KezAnimatorTotalCommander* group) {
    // Set before every play, so with the flag on the group animates this object even if it was
    // aimed elsewhere in the meantime.
    if (ForceKezAnimTargetSelf) group->SetTarget(gameObject());
    group->PlayAll();
}

void KezAnimationCommonTrigger::PlayAll(CommonTriggerType type) {
    // On an inactive object nothing is played and nothing prepared; preparation is left to a later
    // call.
    if (!gameObject()->activeInHierarchy()) return;
    engine::Ref<KezAnimationCommonTrigger> self(this);
    InitTypeAnims(type);
    // The reference is tested before the list is read, because InitTypeAnims or the entry just
    // played may have ended the trigger.
    for (size_t i = 0; self && i < TriggerList.size(); ++i) {
        const Entry entry = TriggerList[i];
        if (entry && entry->triggerType == type) PlayOneTriggerEvent(entry);
    }
}

// Plays the groups first, then the clips, then the effects. An item with a delay of zero or less
// starts within this call, one with a positive delay is handed to KEZCo. Items without a target
// are skipped. The type is not prepared here; PlayAll does that beforehand.
void KezAnimationCommonTrigger::PlayOneTriggerEvent(const Entry& keep) {
    if (!keep) return;
    const Entry entry = keep;  // the caller's list may drop it meanwhile
    engine::Ref<KezAnimationCommonTrigger> self(this);
    for (size_t j = 0; self && j < entry->kezTotalCommanderList.size(); ++j) {
        const auto item = entry->kezTotalCommanderList[j];
        KezAnimatorTotalCommander* group = item ? item->kezTotalCommander.get() : nullptr;
        if (group == nullptr) continue;
        if (item->delay > 0) {
            // Checked when it fires: the trigger or the group may be gone.
            kez::KEZCo::WaitForTime(
                item->delay,
                [self, g = engine::Ref<KezAnimatorTotalCommander>(group)] {
                    if (self && g) self->PlayGroup(g.get());
                },
                item->name);
        } else {
            PlayGroup(group);
        }
    }
    for (size_t j = 0; self && j < entry->clipAnimationList.size(); ++j) {
        const auto item = entry->clipAnimationList[j];
        engine::Animation* animation = item ? item->animation.get() : nullptr;
        if (animation == nullptr) continue;
        if (item->delay > 0) {
            kez::KEZCo::WaitForTime(item->delay, [self, a = engine::Ref<engine::Animation>(animation)] {
                if (self && a) a->Play(engine::PlayMode::StopAll);
            });
        } else {
            animation->Play(engine::PlayMode::StopAll);
        }
    }
    for (size_t j = 0; self && j < entry->fxObjectList.size(); ++j) {
        const auto item = entry->fxObjectList[j];
        engine::GameObject* fx = item ? item->fxObject.get() : nullptr;
        if (fx == nullptr) continue;
        if (item->delay > 0) {
            kez::KEZCo::WaitForTime(item->delay, [self, o = engine::Ref<engine::GameObject>(fx)] {
                if (self && o) Restart(o.get());
            });
        } else {
            Restart(fx);
        }
    }
}

// Ends everything in one entry and returns false if the trigger was destroyed meanwhile, in which
// case the caller must not use its members. The caller also has to keep the entry alive during the
// call.
bool KezAnimationCommonTrigger::EndOne(const KezAnimTrigger& entry, Ending ending) {
    engine::Ref<KezAnimationCommonTrigger> self(this);
    for (size_t j = 0; j < entry.kezTotalCommanderList.size(); ++j) {
        const auto item = entry.kezTotalCommanderList[j];
        KezAnimatorTotalCommander* group = item ? item->kezTotalCommander.get() : nullptr;
        if (group == nullptr) continue;
        // The pending wait is cancelled before the group is ended; otherwise it would start the
        // group again after the reset or stop.
        if (item->delay > 0 && !item->name.empty()) kez::KEZCo::StopWait(item->name);
        // The kind of ending matters only to groups. Clips are stopped and effects switched off in
        // all three cases.
        switch (ending) {
            case Ending::Reset: group->ResetAll(); break;
            case Ending::Finish: group->FinishAll(); break;
            case Ending::Stop: group->StopAll(); break;
        }
        if (!self) return false;
    }
    for (size_t j = 0; j < entry.clipAnimationList.size(); ++j) {
        const auto item = entry.clipAnimationList[j];
        if (engine::Animation* a = item ? item->animation.get() : nullptr) a->Stop();
        if (!self) return false;
    }
    // Effects are switched off only for a prepared type. EndAll prepares it first, so the test
    // matters to the calls for one entry, which do not.
    if (initedTypesSet.count(entry.triggerType) != 0) {
        for (size_t j = 0; j < entry.fxObjectList.size(); ++j) {
            const auto item = entry.fxObjectList[j];
            if (engine::GameObject* fx = item ? item->fxObject.get() : nullptr) fx->SetActive(false);
            if (!self) return false;
        }
    }
    return true;
}

// Prepares the type even if it has not been played, so that the ending reaches the copies and not
// the template's groups. Unlike PlayAll it also works on an inactive object. False means that the
// trigger is gone.
bool KezAnimationCommonTrigger::EndAll(CommonTriggerType type, Ending ending) {
    engine::Ref<KezAnimationCommonTrigger> self(this);
    InitTypeAnims(type);
    if (!self) return false;
    for (size_t i = 0; i < TriggerList.size(); ++i) {
        const Entry entry = TriggerList[i];
        if (entry && entry->triggerType == type && !EndOne(*entry, ending)) return false;
    }
    return true;
}

// The result can be dropped in these three calls, as they touch no member afterwards.
void KezAnimationCommonTrigger::ResetAll(CommonTriggerType type) { EndAll(type, Ending::Reset); }
void KezAnimationCommonTrigger::FinishAll(CommonTriggerType type) { EndAll(type, Ending::Finish); }
void KezAnimationCommonTrigger::StopAll(CommonTriggerType type) { EndAll(type, Ending::Stop); }

void KezAnimationCommonTrigger::ResetOneTriggerEvent(const Entry& entry) {
    // The argument may refer to an element of TriggerList, so a shared pointer of its own keeps
    // the entry alive while EndOne runs. A null entry does nothing.
    if (const Entry keep = entry) EndOne(*keep, Ending::Reset);
}
void KezAnimationCommonTrigger::FinishOneTriggerEvent(const Entry& entry) {
    if (const Entry keep = entry) EndOne(*keep, Ending::Finish);
}
void KezAnimationCommonTrigger::StopOneTriggerEvent(const Entry& entry) {
    if (const Entry keep = entry) EndOne(*keep, Ending::Stop);
}

// Covers all types and stops at the first item that plays. Effects are not counted, nor is an item
// whose delay is still running. Lost references are logged and passed over.
bool KezAnimationCommonTrigger::isAnimationPlaying(bool exceptLoop) {
    for (const Entry& entry : TriggerList) {
        if (!entry) continue;
        for (const auto& item : entry->kezTotalCommanderList) {
            KezAnimatorTotalCommander* group = item ? item->kezTotalCommander.get() : nullptr;
            if (group == nullptr) {
                LogLostGroup(false);
                continue;
            }
            // With exceptLoop a group that reports a looping animation is passed over as a whole,
            // even if it is playing.
            if (group->IsPlaying() && !(exceptLoop && group->hasLoopAni())) return true;
        }
        for (const auto& item : entry->clipAnimationList) {
            engine::Animation* animation = item ? item->animation.get() : nullptr;
            if (animation == nullptr) {
                kez::KEZLog::Info(kTag, "the clip animation reference may be lost: {0}",
                                  {kez::FormatArg(PathOf(gameObject()))});
                continue;
            }
            if (animation->isPlaying() && !(exceptLoop && Loops(*animation))) return true;
        }
    }
    return false;
}

float KezAnimationCommonTrigger::GetCommanderLength(const KezAnimTrigger_KezAnim& item) {
    KezAnimatorTotalCommander* group = item.kezTotalCommander.get();
    if (group == nullptr) {
        LogLostGroup(true);
        return -1;
    }
    const float length = group->GetAnimationLength();
    return length <= 0 ? -1 : length + item.delay;
}

// Looks through the entries of all types, not of one. If no group has a usable length the result
// is 0 and critical is null.
float KezAnimationCommonTrigger::GetKezTotalCommanderListMaxLength(KezAnimatorTotalCommander*& critical) {
    float best = 0;
    critical = nullptr;
    for (const Entry& entry : TriggerList) {
        if (!entry) continue;
        for (const auto& item : entry->kezTotalCommanderList) {
            if (!item) continue;
            const float length = GetCommanderLength(*item);
            // Strictly greater, so of equally long groups the first in the list stays the critical
            // one.
            if (length > best) {
                best = length;
                critical = item->kezTotalCommander.get();
            }
        }
    }
    return best;
}

// Hands the callback to the group that takes longest with its delay included. When there is none
// it returns false and the callback is dropped, so the caller has to continue by itself.
bool KezAnimationCommonTrigger::RegisterCallback(KezAnimatorTotalCommander::Callback callback) {
    KezAnimatorTotalCommander* critical = nullptr;
    const float length = GetKezTotalCommanderListMaxLength(critical);
    if (length == 0 || critical == nullptr) return false;
    critical->SetCriticleFinishedCallback(std::move(callback));
    return true;
}

// Here groupId is an index into the whole TriggerList, not a count within the type. False means an
// index out of range; an entry of another type adds nothing and still returns true.
bool KezAnimationCommonTrigger::addKezAnimToTriggerType(CommonTriggerType type, KezAnimatorTotalCommander* commander,
                                                        float delay, int groupId) {
    // Preparing first means that the new item is not part of it: the commander is used as given,
    // without a copy or a wait name.
    InitTypeAnims(type);
    if (groupId < 0 || static_cast<size_t>(groupId) >= TriggerList.size()) return false;
    const Entry& entry = TriggerList[static_cast<size_t>(groupId)];
    if (!entry || entry->triggerType != type) return true;
    auto item = std::make_shared<KezAnimTrigger_KezAnim>();
    item->kezTotalCommander = commander;
    item->delay = delay;
    entry->kezTotalCommanderList.push_back(std::move(item));
    return true;
}

// Follows addKezAnimToTriggerType in its index and its result: true says only that the index
// exists.
bool KezAnimationCommonTrigger::addFxEffectToTriggerType(CommonTriggerType type, engine::GameObject* effect,
                                                         float delay, int groupId) {
    kez::KEZLog::Info(kTag, "addFxEffectToTriggerType: {0}", {kez::FormatArg(static_cast<long long>(type))});
    InitTypeAnims(type);
    if (groupId < 0 || static_cast<size_t>(groupId) >= TriggerList.size()) return false;
    const Entry entry = TriggerList[static_cast<size_t>(groupId)];
    if (!entry || entry->triggerType != type) return true;
    auto item = std::make_shared<KezAnimTrigger_FxObject>();
    item->fxObject = effect;
    item->delay = delay;
    entry->fxObjectList.push_back(std::move(item));
    // Preparation has already run for this type, so the new effect is hidden here, whether or not
    // it has a parent.
    if (effect != nullptr) effect->SetActive(false);
    return true;
}

// Removes only the groups. The entry stays with its type, clips and effects, so the other indices
// remain valid.
bool KezAnimationCommonTrigger::clearTriggerList(int groupId) {
    if (groupId < 0 || static_cast<size_t>(groupId) >= TriggerList.size()) return false;
    if (const Entry& entry = TriggerList[static_cast<size_t>(groupId)]) entry->kezTotalCommanderList.clear();
    return true;
}

// Removes the entries and forgets the preparation, so the type can be filled by
// InitCommanderToType again. Entries behind the removed ones move down, which changes their
// groupId.
void KezAnimationCommonTrigger::clearOneType(CommonTriggerType type) {
    std::erase_if(TriggerList, [type](const Entry& e) { return e && e->triggerType == type; });
    initedTypesSet.erase(type);
}

bool KezAnimationCommonTrigger::HasEntryOf(CommonTriggerType type) const {
    return std::any_of(TriggerList.begin(), TriggerList.end(),
                       [type](const Entry& e) { return e && e->triggerType == type; });
}

// Builds the single first entry of a type, with one item per group and the delay that delayOf
// gives for its position. A type that is prepared or already has an entry is refused with an error
// and left unchanged.
void KezAnimationCommonTrigger::AddEntryOfGroups(CommonTriggerType type, const Groups& groups,
                                                 const ItemDelay& delayOf) {
    // A prepared type would not be prepared again, so a new entry would miss its copies and wait
    // names. Playing a type without entries marks it too; clearOneType lifts the mark.
    if (initedTypesSet.count(type) != 0) {
        kez::KEZLog::LogError(kTag, "TriggerType Error!");
        return;
    }
    if (HasEntryOf(type)) {
        kez::KEZLog::LogError(kTag, "该类型commonTriggerType不为空，请检查！");
        return;
    }
    auto entry = std::make_shared<KezAnimTrigger>();
    entry->triggerType = type;
    entry->kezTotalCommanderList.reserve(groups.size());
    for (size_t j = 0; j < groups.size(); ++j) {
        auto item = std::make_shared<KezAnimTrigger_KezAnim>();
        item->kezTotalCommander = groups[j];
        item->delay = delayOf(static_cast<int>(j));
        entry->kezTotalCommanderList.push_back(std::move(item));
    }
    TriggerList.push_back(std::move(entry));
}

// Staggers the groups, starting num steps in: delay 0.1 and num 3 give 0.3, 0.4, 0.5. The type of
// the last argument alone selects the overload, so 3 means steps and 3.0f means a lead time.
void KezAnimationCommonTrigger::InitCommanderToType(CommonTriggerType type, const Groups& groups, float delay,
                                                    int num) {
    AddEntryOfGroups(type, groups, [delay, num](int j) { return static_cast<float>(num) * delay + j * delay; });
}

// Staggers the groups after a fixed lead time: predelay 0.5 and delay 0.1 give 0.5, 0.6, 0.7.
void KezAnimationCommonTrigger::InitCommanderToType(CommonTriggerType type, const Groups& groups, float delay,
                                                    float predelay) {
    AddEntryOfGroups(type, groups, [delay, predelay](int j) { return predelay + j * delay; });
}

void KezAnimationCommonTrigger::PlayEnableAnimations() {
    // Enabling again within 0.1 seconds of the last run is ignored: after a run at 10.00, one at
    // 10.05 does nothing. Real time is used, so the game's time scale has no influence.
    if (!(engine::Time::realtimeSinceStartup() - lastEnableAnimTime > 0.1f)) return;
    if (!EndAll(CommonTriggerType::OnEnable, Ending::Reset)) return;
    // Stored before playing, so that an enable caused by the animations themselves falls within
    // the pause and does not start them over.
    lastEnableAnimTime = engine::Time::realtimeSinceStartup();
    PlayAll(CommonTriggerType::OnEnable);
}

// One frame first, for the toolkit to settle its anchors; the routine ends
// with the trigger.
engine::Routine KezAnimationCommonTrigger::AfterFirstFrame() {
    co_await engine::NextFrame();
    engine::Ref<KezAnimationCommonTrigger> self(this);
    PlayEnableAnimations();
    if (!self) co_return;
    // Set only after the first enable run. Until then OnEnable leaves the first run to this
    // routine, so it is not played twice.
    anchorSafe = true;
    // The start entries follow the enable entries and are reset first; if the reset ends the
    // trigger, nothing more is played.
    if (EndAll(CommonTriggerType::OnStart, Ending::Reset)) PlayAll(CommonTriggerType::OnStart);
}

void KezAnimationCommonTrigger::Start() { StartCoroutine(AfterFirstFrame()); }

void KezAnimationCommonTrigger::OnEnable() {
    // The first enable plays nothing here, because AfterFirstFrame does it one frame later. Once
    // the object has been disabled, enabling plays at once, even if that routine has not set
    // anchorSafe.
    if (anchorSafe || hasDisabled) PlayEnableAnimations();
}

void KezAnimationCommonTrigger::OnDisable() { hasDisabled = true; }

void KezAnimationCommonTrigger::OnDestroy() {
    // Named waits of this trigger end with it; unnamed ones find it gone.
    for (const Entry& entry : TriggerList) {
        if (!entry) continue;
        for (const auto& item : entry->kezTotalCommanderList)
            if (item && !item->name.empty()) kez::KEZCo::StopWait(item->name);
    }
}

}  // namespace KezAnimation
