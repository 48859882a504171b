/*
 * Keeps the units of each kind in a linked list threaded through the units and switches all of
 * them to streamline once a kind outgrows its limit, and back when it no longer does. Adding or
 * removing a unit changes its list at once, but the mode is judged later: ReadyDoOnce queues one
 * named wait, which runs doUpdate, and that passes a changed mode to ChangeMode. ChangeMode calls
 * into the units, whose delegates can come back here and unlink units, so Unlink also corrects the
 * walks recorded in walks_.
 */
#include "characters/limiter/ScreenLimitManager.h"

#include <utility>

#include "characters/limiter/ScreenLimitUnitBase.h"
#include "core/KEZCo.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/LayerMask.h"

namespace kez {

namespace {

// Never freed at exit: units that outlive the statics still unlink safely.
ScreenLimitManager*& Instance() {
    static ScreenLimitManager* instance = nullptr;
    return instance;
}

// The slot is emptied before the teardown, so Existing gives null from then on and the next
// GetInstance makes a fresh manager.
const bool kResetRegistered = engine::ResetList::Add("ScreenLimitManager", [] {
    if (ScreenLimitManager* manager = std::exchange(Instance(), nullptr)) {
        manager->clearAll();
        delete manager;
    }
});

}  // namespace

ScreenLimitManager* ScreenLimitManager::GetInstance() {
    (void)kResetRegistered;
    ScreenLimitManager*& instance = Instance();
    if (!instance) instance = new ScreenLimitManager();
    return instance;
}

ScreenLimitManager* ScreenLimitManager::Existing() { return Instance(); }

ScreenLimitManager::UnitList* ScreenLimitManager::Find(ResourceType type) {
    for (UnitList& list : m_unit_dic)
        if (list.type == type) return &list;
    return nullptr;
}

const ScreenLimitManager::UnitList* ScreenLimitManager::Find(ResourceType type) const {
    return const_cast<ScreenLimitManager*>(this)->Find(type);
}

void ScreenLimitManager::AddUnit(ScreenLimitUnitBase* unit) {
    if (!unit) return;
    UnitList* list = Find(unit->Type());
    if (!list) list = &m_unit_dic.emplace_back(UnitList{unit->Type()});
    if (!unit->listed_) {
        unit->listed_ = true;
        // The kind is remembered because SetType may change it while the unit is listed; Unlink
        // must find the list the unit joined.
        unit->listedType_ = list->type;
        unit->prev_ = list->tail;
        unit->next_ = nullptr;
        (list->tail ? list->tail->next_ : list->head) = unit;
        list->tail = unit;
        ++list->count;
    }
    // Runs for a unit already listed too. It comes after the linking and is the last use of the
    // unit, which its delegate may destroy.
    unit->UpdateStatus(m_cur_mode);
    ReadyDoOnce();
}

void ScreenLimitManager::Unlink(ScreenLimitUnitBase* unit) {
    UnitList* list = Find(unit->listedType_);
    // Must run while next_ is still set: a walk about to visit this unit goes on to the one after
    // it.
    for (ScreenLimitUnitBase** next : walks_)
        if (*next == unit) *next = unit->next_;
    (unit->prev_ ? unit->prev_->next_ : list->head) = unit->next_;
    (unit->next_ ? unit->next_->prev_ : list->tail) = unit->prev_;
    --list->count;
    unit->listed_ = false;
    unit->prev_ = unit->next_ = nullptr;
}

void ScreenLimitManager::RemoveUnit(ScreenLimitUnitBase* unit) {
    if (unit && unit->listed_) Unlink(unit);
    ReadyDoOnce();
}

void ScreenLimitManager::ReadyDoOnce() {
    // A pending wait runs at the end of this frame, as its replacement would.
    if (KEZCo::IsWaitCoroutine(kWaitName)) return;
    KEZCo::WaitForEndOfFrame([] { GetInstance()->doUpdate(); }, kWaitName);
}

// Only the first unit's limit counts for its kind: with a limit of 10, ten units stay normal and
// eleven give streamline. Emptied lists stay in the dictionary, so the count is tested before the
// head is read.
ScreenLimitManager::ScreenLimitMode ScreenLimitManager::CheckLimit() const {
    for (const UnitList& list : m_unit_dic)
        if (list.count > 0 && list.head->LimitNum() < list.count) return ScreenLimitMode::Streamline;
    return ScreenLimitMode::Normal;
}

void ScreenLimitManager::doUpdate() {
    const ScreenLimitMode current = m_cur_mode, force = m_forceMode;
    if (force == current) return;
    if (force == ScreenLimitMode::None) {
        const ScreenLimitMode wanted = CheckLimit();
        if (wanted != current) ChangeMode(wanted);
    } else {
        ChangeMode(force);
    }
}

void ScreenLimitManager::ChangeMode(ScreenLimitMode mode) {
    // Stored before the walk, so that a unit added by a delegate meanwhile gets the new mode from
    // AddUnit.
    m_cur_mode = mode;
    // By index and by the walk's own next unit: the change delegates may add,
    // release or destroy units, or clear them all.
    for (std::size_t k = 0; k < m_unit_dic.size(); ++k) {
        ScreenLimitUnitBase* next = m_unit_dic[k].head;
        // Unlink writes to this local through its address, so the entry must be popped before the
        // local goes out of scope.
        walks_.push_back(&next);
        while (ScreenLimitUnitBase* unit = next) {
            next = unit->next_;
            unit->UpdateStatus(mode);
        }
        walks_.pop_back();
    }
}

// Each unit leaves through Unlink, which pushes a running walk forward until it reaches null, so a
// ChangeMode in progress ends cleanly. The units keep the mode they are in.
void ScreenLimitManager::clearAll() {
    // The units forget their registration too, so that they can register again.
    for (UnitList& list : m_unit_dic) {
        for (ScreenLimitUnitBase* unit = list.head; unit; unit = unit->next_) unit->has_register_ = false;
        while (list.head) Unlink(list.head);
    }
    m_unit_dic.clear();
}

int ScreenLimitManager::HideLayer() {
    if (m_hide_layer == -1) m_hide_layer = engine::LayerMask::NameToLayer("Hide");
    return m_hide_layer;
}

int ScreenLimitManager::ShowLayer() {
    if (m_show_layer == -1) m_show_layer = engine::LayerMask::NameToLayer("Scene");
    return m_show_layer;
}

std::vector<ScreenLimitUnitBase*> ScreenLimitManager::Units(ResourceType type) const {
    std::vector<ScreenLimitUnitBase*> out;
    if (const UnitList* list = Find(type))
        for (ScreenLimitUnitBase* unit = list->head; unit; unit = unit->next_) out.push_back(unit);
    return out;
}

int ScreenLimitManager::UnitCount(ResourceType type) const {
    const UnitList* list = Find(type);
    return list ? list->count : 0;
}

}  // namespace kez
