#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/Behaviour.h"
#include "worldmap/EventDispatcher.h"

namespace kez {

// The base of every level-of-detail reactor: a component that turns the LOD
// distance into values of its own. It registers its handler with the
// dispatcher of LodManager when it starts and when an object pool hands it
// out ("OnCreate"), and releases it when it goes back to its pool
// ("OnDiscreate") or is destroyed.
class LodBase : public engine::Behaviour {
public:
    ENGINE_COMPONENT(LodBase)
    using UpdateDelegate = std::function<void()>;

    LodBase();
    // A copy is a new reactor: the thresholds are copied, the registration
    // and the script hook are not.
    LodBase(const LodBase& other);
    ~LodBase() override;

    // The threshold table in level order; absent when not set.
    std::optional<std::vector<float>> lod_array;
    bool has_register = false;
    // Bound to this object's OnLodChange.
    EventDispatcher::EventHandler update_lod;

    // Assigned, tested and read like an UpdateDelegate. Each assignment tells
    // the reactor, so that a dispatch need not look at the hook of a reactor
    // that has none.
    class UpdateHook {
    public:
        explicit UpdateHook(LodBase& owner) : owner_(&owner) {}
        UpdateHook(const UpdateHook&) = delete;
        UpdateHook& operator=(const UpdateHook&) = delete;
        UpdateHook& operator=(UpdateDelegate hook) {
            hook_ = std::move(hook);
            owner_->UpdateHookChanged();
            return *this;
        }
        explicit operator bool() const { return static_cast<bool>(hook_); }
        const UpdateDelegate& get() const { return hook_; }

    private:
        LodBase* owner_;
        UpdateDelegate hook_;
    };
    // Called after each update of this object.
    UpdateHook updateDelegate{*this};

    // The index of the first threshold the distance does not exceed, else the
    // last index: 0 without a table, -1 for an empty one.
    int GetCurrentLodLevel() const;
    int GetPreviousLodLevel() const;
    // Whether a threshold separates the previous and the current distance.
    bool IsLodChanged() const;
    static int LodLevelOf(const std::optional<std::vector<float>>& thresholds, float distance);
    static bool ThresholdCrossed(const std::optional<std::vector<float>>& thresholds, float previous, float current);

    void DoRegister();
    void releaseRegister();

    // The dispatched handler: UpdateLod, then the script hook. Stops as soon
    // as this object is gone.
    void OnLodChange();
    virtual void UpdateLod() {}

    // Fields from data: "lod_array" (an array of numbers).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    // After every assignment of updateDelegate.
    virtual void UpdateHookChanged() {}
    void OnEnable() override;
    void Start() override;
    void OnDestroy() override;

private:
    void RunUpdateDelegate();
};

}  // namespace kez
