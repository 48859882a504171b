#include "rendering/lighting/NightParticle.h"

#include <nlohmann/json.hpp>

#include "platform/particles/ParticleSystem.h"
#include "resources/ResCache.h"

namespace kez {

engine::Routine NightParticle::DoSetLightOn(bool b, float delay) {
    co_await engine::WaitForSeconds(delay);
    // A failed application is dropped: the next switch tries again.
    try {
        DoSetLightOnNow(b);
    } catch (...) {}
}

void NightParticle::DoSetLightOnNow(bool isOn) {
    if (!isOn) {
        DestroyParticle();
        return;
    }
    if (particleObj || particlePath.empty()) return;
    engine::Ref<NightParticle> self(this);
    ResCache::AddGameObjectAsync(
        gameObject(), particlePath,
        [self](bool success, const std::shared_ptr<engine::Object>& obj, const ResCache::LoaderPtr&) {
            auto* instance = dynamic_cast<engine::GameObject*>(obj.get());
            if (!success || !instance) return;
            // The component went while the load ran: the instance must not stay behind.
            if (!self) {
                ResCache::GameObjectDestroy(instance);
                return;
            }
            self->OnParticleLoaded(instance);
        },
        -1);
}

void NightParticle::OnParticleLoaded(engine::GameObject* instance) {
    // An earlier load's instance would otherwise play on with nothing left to remove it.
    if (engine::GameObject* earlier = particleObj.get(); earlier && earlier != instance)
        ResCache::GameObjectDestroy(earlier);
    particleObj = instance;
    if (auto* ps = instance->GetComponent<engine::ParticleSystem>()) ps->Play();
}

void NightParticle::DestroyParticle() {
    if (engine::GameObject* go = particleObj.get()) ResCache::GameObjectDestroy(go);
    particleObj = nullptr;
}

void NightParticle::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& p = dynamic_cast<NightParticle&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("particlePath"); it != f.end() && it->is_string()) p.particlePath = it->get<std::string>();
}

}  // namespace kez
