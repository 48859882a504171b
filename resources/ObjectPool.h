#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Ref.h"

namespace engine {
class GameObject;
class ObjectTemplate;
class Transform;
}  // namespace engine

namespace kez {

class ObjectPoolItem;

// What pools and the resource cache instance: an object template as loaded,
// or a scene object used as a template (what the scripts hold of a loaded
// template is its object tree). Empty for none.
class PoolTemplate {
public:
    PoolTemplate() = default;
    PoolTemplate(const engine::ObjectTemplate* data) : data_(data) {}
    PoolTemplate(const engine::ObjectTemplate& data) : data_(&data) {}
    PoolTemplate(const engine::GameObject* object) : object_(object) {}
    PoolTemplate(const engine::GameObject& object) : object_(&object) {}

    explicit operator bool() const { return data_ != nullptr || object_ != nullptr; }
    // The template's object tree (a template's is built on first use).
    engine::GameObject* Root() const;
    // The template's own name, which its instances take.
    std::string Name() const;
    // A new instance: named "<name>(Clone)", below parent (null: at the top
    // of the active scene), with the template's pose as a world pose when
    // worldSpace is set.
    engine::GameObject* Instantiate(engine::Transform* parent = nullptr, bool worldSpace = false) const;

private:
    const engine::ObjectTemplate* data_ = nullptr;
    const engine::GameObject* object_ = nullptr;
};

// One named pool of instances of a pooled template: parked instances are
// handed out again (the last returned first), and no more instances than the
// cap exist at a time. Main thread only.
class ObjectPool : public std::enable_shared_from_this<ObjectPool> {
public:
    static constexpr float kNever = std::numeric_limits<float>::max();

    // A parked instance, else a new one, else null at the cap. The first
    // named create names the pool.
    engine::GameObject* Create(const std::string& resourceName, const PoolTemplate& tpl);
    engine::GameObject* Create(const PoolTemplate& tpl);
    // Parks an instance: its nested pooled objects go back to their pools,
    // then it is deactivated below the manager's parking place.
    void Discreate(engine::GameObject* obj, const std::string& resourceName);
    // Destroys every parked instance.
    void Clear();
    // Clear, when the pool has had no take or no return for the manager's
    // clean time.
    void TryClean();

    const std::string& poolObjectName() const { return _poolObjectName; }
    int avaliableCount() const { return static_cast<int>(_pool.size()); }
    int createNumber() const { return _createNumber; }
    int maxCreateNumber() const { return _maxCreateNumber; }
    float lastDiscreateTime() const { return _lastDiscreateTime; }
    void SetLastDiscreateTime(float t) { _lastDiscreateTime = t; }
    float lastCreateTime() const { return _lastCreateTime; }
    void SetLastCreateTime(float t) { _lastCreateTime = t; }

private:
    friend class ObjectPoolItem;

    // An instance counted by this pool was destroyed elsewhere.
    void OnCountedDestroyed() { _createNumber -= 1; }

    std::string _poolObjectName;
    std::vector<engine::Ref<engine::GameObject>> _pool;
    int _createNumber = 0;
    int _maxCreateNumber = 9999;
    float _lastDiscreateTime = kNever;
    float _lastCreateTime = kNever;
};

}  // namespace kez
