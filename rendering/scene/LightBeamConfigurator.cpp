/*
 * Finds the particle components on enable and reads or writes one custom-data colour; a missing
 * renderer is only logged.
 */
#include "rendering/scene/LightBeamConfigurator.h"

#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"

namespace kez {

void LightBeamConfigurator::OnEnable() {
    _p = gameObject()->GetComponent<engine::ParticleSystem>();
    _pr = gameObject()->GetComponent<engine::ParticleSystemRenderer>();
    if (!_pr) engine::Debug::Log("no particle renderer found!");
}

engine::Color LightBeamConfigurator::MainColor() const {
    const engine::ParticleSystem* p = _p.get();
    return p ? p->customData.GetColor(engine::ParticleSystemCustomData::Custom2) : engine::Color::black();
}

// The getter does not convert back, so a channel set to 0.5 reads as about 0.21 afterwards.
void LightBeamConfigurator::SetMainColor(engine::Color color) {
    if (engine::ParticleSystem* p = _p.get())
        p->customData.SetColor(engine::ParticleSystemCustomData::Custom2, color.linear());
}

}  // namespace kez
