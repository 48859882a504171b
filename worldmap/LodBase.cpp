/*
 * Connects a reactor to the LOD dispatcher and runs its updates. Start, or the pool's create
 * message, adds the handler; each dispatch enters OnLodChange, which calls the derived UpdateLod
 * and then the script hook. Either call may destroy the object, so a stack of running updates,
 * marked by the destructor, tells OnLodChange whether it may still touch its members. The level
 * and crossing helpers compare the camera's distances with the threshold table and keep no state.
 */
#include "worldmap/LodBase.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "worldmap/LodManager.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodBase>(&LodBase::ReadFields);
    return true;
}();

// The result may be null, which both callers test for.
EventDispatcher* Dispatcher() { return LodManager::GetInstance()->eventDispatcher.get(); }

// The reactors whose UpdateLod is running, innermost first: a reactor
// destroyed meanwhile marks its frames, so that nothing of it is touched
// after the call returns. Kept outside the objects, whose own fields would
// cost a dispatch another cache line each.
struct RunningUpdate {
    // Frames must be released in the reverse order of their creation, which holds while they are
    // local variables. The list head is a plain static, so updates must stay on one thread.
    explicit RunningUpdate(const LodBase* o) : object(o), outer(innermost) { innermost = this; }
    ~RunningUpdate() { innermost = outer; }
    RunningUpdate(const RunningUpdate&) = delete;
    RunningUpdate& operator=(const RunningUpdate&) = delete;

    static inline RunningUpdate* innermost = nullptr;
    const LodBase* object;
    bool alive = true;
    RunningUpdate* outer;
};

}  // namespace

LodBase::LodBase()
    : update_lod(EventDispatcher::EventHandler::Of<&LodBase::OnLodChange, &LodBase::updateDelegate>(*this)) {
    RegisterMessage("OnCreate", &LodBase::DoRegister);
    RegisterMessage("OnDiscreate", &LodBase::releaseRegister);
}

// The handler is bound afresh to this object; one copied from the source would go on calling the
// source.
LodBase::LodBase(const LodBase& other)
    : engine::Behaviour(other),
      lod_array(other.lod_array),
      update_lod(EventDispatcher::EventHandler::Of<&LodBase::OnLodChange, &LodBase::updateDelegate>(*this)) {}

LodBase::~LodBase() {
    // The walk does not stop at the first match, because an update that triggers another one can
    // put the same object on the stack more than once.
    for (RunningUpdate* r = RunningUpdate::innermost; r != nullptr; r = r->outer)
        if (r->object == this) r->alive = false;
    // Out of every dispatcher: also those the scripts replaced, and when the
    // destroy callback never ran (an object that never woke).
    EventDispatcher::RemoveEverywhere(update_lod, GetInstanceID());
}

// The thresholds are expected in ascending order. With {10, 20, 30}, a distance of 10 gives 0, 15
// gives 1, and both 25 and 99 give 2, since distances past the end share the last level.
int LodBase::LodLevelOf(const std::optional<std::vector<float>>& thresholds, float distance) {
    if (!thresholds) return 0;
    const std::vector<float>& t = *thresholds;
    for (size_t i = 0; i < t.size(); ++i)
        if (distance <= t[i]) return static_cast<int>(i);
    return static_cast<int>(t.size()) - 1;
}

// A distance equal to a threshold counts as below it, as in LodLevelOf: 100 to 101 crosses a
// threshold of 100, 99 to 100 does not. Crossing the last threshold counts too, although the level
// stays the same: with {10, 20}, going from 15 to 25 returns true while both are level 1.
bool LodBase::ThresholdCrossed(const std::optional<std::vector<float>>& thresholds, float previous, float current) {
    if (!thresholds) return false;
    for (float t : *thresholds)
        if ((current > t && previous <= t) || (current <= t && previous > t)) return true;
    return false;
}

int LodBase::GetCurrentLodLevel() const { return LodLevelOf(lod_array, WorldCameraImpl::GetLodDistance()); }

int LodBase::GetPreviousLodLevel() const { return LodLevelOf(lod_array, WorldCameraImpl::previous_lod_Distance); }

bool LodBase::IsLodChanged() const {
    const float previous = WorldCameraImpl::previous_lod_Distance;
    return ThresholdCrossed(lod_array, previous, WorldCameraImpl::GetLodDistance());
}

void LodBase::DoRegister() {
    // Start and the pool message can both arrive here; the flag keeps the handler from being added
    // twice. Without a dispatcher the flag stays false, so a later call tries again.
    if (has_register) return;
    EventDispatcher* dispatcher = Dispatcher();
    if (dispatcher == nullptr) return;
    dispatcher->AddHandler(update_lod, GetInstanceID());
    has_register = true;
}

void LodBase::releaseRegister() {
    if (EventDispatcher* dispatcher = Dispatcher()) dispatcher->RemoveHandler(update_lod, GetInstanceID());
    has_register = false;
}

void LodBase::OnLodChange() {
    {
        // The frame lives on the call stack, not in the object, so its flag can still be read
        // after UpdateLod has destroyed the object. The scope closes before the hook, which needs
        // no frame because nothing of the object is used after it.
        RunningUpdate running(this);
        UpdateLod();
        if (!running.alive) return;
    }
    if (updateDelegate) RunUpdateDelegate();
}

void LodBase::RunUpdateDelegate() {
    // The hook may replace itself or destroy this object: it runs from a copy.
    const UpdateDelegate hook = updateDelegate.get();
    hook();
}

void LodBase::OnEnable() { OnLodChange(); }

void LodBase::Start() {
    DoRegister();
    // Brings the object to the current distance at once instead of waiting for the next dispatch.
    OnLodChange();
}

void LodBase::OnDestroy() {
    releaseRegister();
    // Releases whatever the script's function holds on to.
    updateDelegate = nullptr;
}

void LodBase::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto& self = static_cast<LodBase&>(component);
    auto it = fields.find("lod_array");
    if (it == fields.end() || it->is_null()) return;
    if (!it->is_array()) throw std::runtime_error("LodBase: lod_array is not an array of numbers");
    // Filled aside and moved in at the end, so a bad entry throws with the old table intact.
    std::vector<float> values;
    values.reserve(it->size());
    for (const auto& v : *it) {
        if (!v.is_number()) throw std::runtime_error("LodBase: lod_array holds a value that is not a number");
        values.push_back(v.get<float>());
    }
    self.lod_array = std::move(values);
}

}  // namespace kez
