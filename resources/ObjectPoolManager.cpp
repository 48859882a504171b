/*
 * Keeps the pools in a map by name and creates them on demand. Clearing works on shared copies,
 * since destroying instances can run code that calls back into the manager and edits the map.
 */
#include "resources/ObjectPoolManager.h"

#include "platform/loop/ResetList.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"

namespace kez {
namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<ObjectPoolHandler>();
    return true;
}();
// Adds the reset at static initialisation, so it is listed before any pool is used.
const bool kResetRegistered =
    engine::ResetList::Add("ObjectPoolManager", [] { ObjectPoolManager::GetInstance().ResetState(); });
}  // namespace

ObjectPoolManager& ObjectPoolManager::GetInstance() {
    static ObjectPoolManager instance;
    return instance;
}

ObjectPool& ObjectPoolManager::GetPool(const std::string& name) {
    auto& slot = _poolList[name];
    // make_shared is required: the pool hands weak_from_this to its items.
    if (!slot) slot = std::make_shared<ObjectPool>();
    return *slot;
}

ObjectPool* ObjectPoolManager::FindPool(const std::string& name) const {
    auto it = _poolList.find(name);
    return it == _poolList.end() ? nullptr : it->second.get();
}

void ObjectPoolManager::ClearPool(const std::string& name) {
    auto it = _poolList.find(name);
    if (it == _poolList.end()) return;
    const std::shared_ptr<ObjectPool> pool = it->second;
    pool->Clear();
    // Erased by name, as the iterator may have become invalid during Clear.
    _poolList.erase(name);
}

void ObjectPoolManager::ClearAllPool() {
    const auto pools = _poolList;
    for (const auto& [name, pool] : pools) pool->Clear();
    _poolList.clear();
}

void ObjectPoolManager::TryCleanPool() {
    const auto pools = _poolList;
    for (const auto& [name, pool] : pools) pool->TryClean();
}

// Unlike ClearAllPool, drops the pools without destroying their parked instances.
void ObjectPoolManager::ResetState() {
    _poolList.clear();
    handler_ = nullptr;
    cleanPoolTime = 60;
}

void ObjectPoolHandler::Start() { ObjectPoolManager::Instance().SetHandler(transform()); }

void ObjectPoolHandler::OnDestroy() { ObjectPoolManager::Instance().ClearAllPool(); }

}  // namespace kez
