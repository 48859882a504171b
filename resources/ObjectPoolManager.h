#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "resources/ObjectPool.h"

namespace engine {
class Transform;
}

namespace kez {

// The registry of object pools by name, and the parking place of returned
// instances (the transform of the started ObjectPoolHandler; the scene root
// until one has started). Main thread only.
class ObjectPoolManager {
public:
    static constexpr int DEFAULT_MAX_CREATE_NUMBER = 9999;

    static ObjectPoolManager& GetInstance();
    static ObjectPoolManager& Instance() { return GetInstance(); }

    // Made empty on first request.
    ObjectPool& GetPool(const std::string& name);
    // The pool, when there is one (diagnostics, tests).
    ObjectPool* FindPool(const std::string& name) const;
    void ClearPool(const std::string& name);
    void ClearAllPool();
    void TryCleanPool();

    engine::Transform* handler() const { return handler_.get(); }
    void SetHandler(engine::Transform* t) { handler_ = t; }
    float cleanPoolTime = 60;

    // Back to the state at static initialisation (the process-wide reset).
    void ResetState();

private:
    std::map<std::string, std::shared_ptr<ObjectPool>> _poolList;
    engine::Ref<engine::Transform> handler_;
};

// The scene component that gives the pools their parking place when it
// starts, and empties every pool when it is destroyed.
class ObjectPoolHandler : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ObjectPoolHandler)

protected:
    void Start() override;
    void OnDestroy() override;
};

}  // namespace kez
