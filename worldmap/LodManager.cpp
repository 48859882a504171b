/*
 * Keeps the shared manager in a resettable slot and forwards updates to its dispatcher. After a
 * reset, the next GetInstance call makes a new manager with a new dispatcher.
 */
#include "worldmap/LodManager.h"

#include "platform/loop/ResetList.h"

namespace kez {

namespace {

// Never destroyed: reactors may release their registration while the process
// winds down.
std::shared_ptr<LodManager>& Slot() {
    static auto* slot = new std::shared_ptr<LodManager>();
    return *slot;
}

// Drops only the slot's reference: a caller holding its own shared_ptr keeps the old manager
// alive.
const bool kResetRegistered = engine::ResetList::Add("LodManager", [] { Slot().reset(); });

}  // namespace

LodManager::LodManager() : eventDispatcher(std::make_shared<EventDispatcher>()) {}

const std::shared_ptr<LodManager>& LodManager::GetInstance() {
    std::shared_ptr<LodManager>& slot = Slot();
    if (!slot) slot = std::make_shared<LodManager>();
    return slot;
}

void LodManager::UpdateLod() {
    if (std::shared_ptr<EventDispatcher> running = eventDispatcher) running->Dispath();
}

void LodManager::Clear() {
    if (eventDispatcher) eventDispatcher->Clear();
}

}  // namespace kez
