#include "resources/ResModule.h"

#include "core/AppManagers.h"

namespace kez {

ResModule::~ResModule() { AppManagers::Unregister(AppRole::ResModule, this); }

void ResModule::Awake() {
    sInstance = engine::Ref<ResModule>(this);
    AppManagers::Register(AppRole::ResModule, this, {&ResModule::Reset, &ResModule::Run});
    // The subscription to the platform's low-memory signal comes with the
    // loader model's trim flag that it sets.
}

void ResModule::OnDestroy() { AppManagers::Unregister(AppRole::ResModule, this); }

void ResModule::Reset() {
    if (ResModule* module = Instance()) module->StopAllCoroutines();
    // Then, as the resource system is built: preload and download groups,
    // shader cache, rich-text device, audio manager, lifetime bindings,
    // downloaders, loaders, web images and the HTTP requests.
}

void ResModule::Run() {
    // Sets the loaders' dispose thresholds for the device's memory tier once
    // the loader model exists.
}

}  // namespace kez
