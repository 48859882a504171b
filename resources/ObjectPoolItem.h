#pragma once

#include <string>
#include <vector>

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

#include <memory>
#include <nlohmann/json_fwd.hpp>

namespace kez {

class ObjectPool;

// The process-wide graphics level (NONE 0, LOW 1, MEDIUM 2, HIGH 3,
// PERFECT 4) that pooled objects take their cap by.
enum class GraphicsLevel : int { NONE = 0, LOW = 1, MEDIUM = 2, HIGH = 3, PERFECT = 4 };

// The component on the root of a pooled template and of its instances: the
// pool it belongs to, its caps by graphics level, whether it is parked, and
// the pooled objects nested below it, which go back to their own pools first
// when it is returned.
class ObjectPoolItem : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ObjectPoolItem)

    ObjectPoolItem() = default;
    // A copy takes the stored fields only: a new instance is not parked,
    // nested in nothing and counted by no pool yet.
    ObjectPoolItem(const ObjectPoolItem& other);
    ~ObjectPoolItem() override;

    // Stored with the template.
    std::string _poolName;
    engine::Vector3 _originalScale{1, 1, 1};
    int _maxCreateNumber = 9999;
    int maxCreateNumberH = 3;
    int maxCreateNumberM = 2;
    int maxCreateNumberL = 1;

    const std::string& poolName() const { return _poolName; }
    void SetPoolName(std::string name) { _poolName = std::move(name); }
    int maxCreateNumber() const { return _maxCreateNumber; }
    void SetMaxCreateNumber(int value) { _maxCreateNumber = value; }
    bool inPool() const { return _inPool; }
    void SetInPool(bool value) { _inPool = value; }
    ObjectPoolItem* ParentItem() const { return parentItem_.get(); }
    const std::vector<engine::Ref<ObjectPoolItem>>* childrenPoolItem() const {
        return hasChildren_ ? &_childrenPoolItem : nullptr;
    }

    void updateMaxCreateNumber();
    // Returns the object to its pool after `delay` seconds of scaled time.
    void Disable(float delay);
    virtual void Disable();
    virtual void Reset() {}
    bool IsActive() const;
    // The hand-out and return hooks, which send "OnCreate" and "OnDiscreate".
    virtual void OnObjectCreate();
    virtual void OnObjectDiscreate();

    void SearchParent();
    void RegisterChild(ObjectPoolItem& item);
    void RemoveChild(ObjectPoolItem& item);
    void RemoveFromParent();
    void PreDiscreateChild();

    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;

private:
    friend class ObjectPool;
    engine::Routine DelayedDisable(float delay);

    std::vector<engine::Ref<ObjectPoolItem>> _childrenPoolItem;
    bool hasChildren_ = false;
    bool _inPool = false;
    engine::Ref<ObjectPoolItem> parentItem_;
    // The pool that counts this instance; it leaves the count when the
    // instance is destroyed by anything but the pool itself.
    std::weak_ptr<ObjectPool> countedBy_;
};

}  // namespace kez
