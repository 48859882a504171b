/*
 * Hands out instances of a template and takes them back for reuse. Create prefers a parked
 * instance and otherwise makes one under the cap; Discreate parks it again. _createNumber counts
 * the instances made and still alive, parked or in use, and drops when Clear destroys one or a
 * counted ObjectPoolItem is destroyed elsewhere.
 */
#include "resources/ObjectPool.h"

#include "core/KEZLog.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "resources/ObjectPoolItem.h"
#include "resources/ObjectPoolManager.h"

namespace kez {

engine::GameObject* PoolTemplate::Root() const {
    if (data_) return data_->Prototype();
    return const_cast<engine::GameObject*>(object_);
}

std::string PoolTemplate::Name() const {
    if (data_) return data_->name().empty() ? data_->root.name : data_->name();
    return object_ ? object_->name() : std::string();
}

engine::GameObject* PoolTemplate::Instantiate(engine::Transform* parent, bool worldSpace) const {
    if (data_) return engine::Instantiate(*data_, parent, worldSpace);
    // A scene object used as template may have been destroyed since; its life record then holds
    // null.
    if (object_ == nullptr || object_->life()->object == nullptr) return nullptr;
    return engine::Instantiate(*object_, parent, worldSpace);
}

engine::GameObject* ObjectPool::Create(const std::string& resourceName, const PoolTemplate& tpl) {
    if (_poolObjectName.empty()) _poolObjectName = resourceName;
    return Create(tpl);
}

engine::GameObject* ObjectPool::Create(const PoolTemplate& tpl) {
    _lastCreateTime = engine::Time::realtimeSinceStartup();
    if (!_pool.empty()) {
        engine::Ref<engine::GameObject> parked = _pool.back();
        _pool.pop_back();
        // The instance is handed out as parked: activating it and calling OnObjectCreate, which
        // clears _inPool, are left to the caller.
        if (engine::GameObject* go = parked.get()) {
            go->transform()->SetParent(nullptr, true);
            return go;
        }
        // Destroyed while parked: its item already left the count.
        LogFrontEnd::Error("[Memory leak] Pool:" + _poolObjectName + " have null value!");
    }
    // A negative cap means no limit. With a cap of 3 and none parked, the fourth create finds 3 >=
    // 3 and yields null.
    if (_maxCreateNumber >= 0 && _createNumber >= _maxCreateNumber) return nullptr;
    engine::GameObject* go = tpl.Instantiate();
    if (go == nullptr) return nullptr;
    _createNumber += 1;
    if (auto* item = go->GetComponent<ObjectPoolItem>()) {
        item->_poolName = _poolObjectName;
        // Lets the item's destructor reach this pool without keeping it alive; it needs the pool
        // to be owned by a shared_ptr.
        item->countedBy_ = weak_from_this();
        _maxCreateNumber = item->_maxCreateNumber;
    }
    return go;
}

void ObjectPool::Discreate(engine::GameObject* obj, const std::string& resourceName) {
    _lastDiscreateTime = engine::Time::realtimeSinceStartup();
    if (obj == nullptr) return;
    ObjectPoolItem* item = obj->GetComponent<ObjectPoolItem>();
    if (item) item->RemoveFromParent();
    // The flag alone does not prove the object is parked here, so the list is searched before
    // refusing.
    if (item && item->_inPool) {
        for (const auto& parked : _pool)
            if (parked.get() == obj) {
                engine::Debug::LogWarning("ObjectPool: discreate object already in pool = " + obj->name());
                return;
            }
    }
    // The pool takes its name from the first named create; until then it is empty and a non-empty
    // name is refused.
    if (resourceName != _poolObjectName) {
        engine::Debug::LogWarning("ObjectPool: try to push " + resourceName + " into pool = " + _poolObjectName);
        return;
    }
    obj->transform()->SetParent(ObjectPoolManager::Instance().handler(), true);
    if (item) item->OnObjectDiscreate();
    obj->SetActive(false);
    _pool.emplace_back(obj);
}

void ObjectPool::Clear() {
    // Emptied first, so that code run by the destruction sees no parked instances.
    const auto parked = std::move(_pool);
    _pool.clear();
    for (const auto& ref : parked) {
        engine::GameObject* go = ref.get();
        if (go == nullptr) continue;  // already out of the count
        if (auto* item = go->GetComponent<ObjectPoolItem>()) {
            if (item->countedBy_.lock().get() == this) _createNumber -= 1;
            // Unlinked before Destroy, or the item's destructor would lower the count a second
            // time.
            item->countedBy_.reset();
        } else {
            _createNumber -= 1;
        }
        engine::Object::Destroy(go);
    }
}

void ObjectPool::TryClean() {
    const float t = engine::Time::realtimeSinceStartup();
    const float clean = ObjectPoolManager::Instance().cleanPoolTime;
    // The times start at the largest float: a pool with no take or return
    // yet is never quiet.
    if (t - _lastDiscreateTime >= clean || t - _lastCreateTime >= clean) Clear();
}

}  // namespace kez
