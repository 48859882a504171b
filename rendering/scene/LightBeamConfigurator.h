#pragma once

#include "platform/math/Color.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// The colour of a light-beam effect, kept in its particle system's second
// custom data stream in linear space.
class LightBeamConfigurator : public engine::Behaviour {
public:
    ENGINE_COMPONENT(LightBeamConfigurator)

    engine::Ref<engine::ParticleSystem> _p;
    engine::Ref<engine::ParticleSystemRenderer> _pr;

    // The stream's colour as stored (linear); black without a particle system.
    engine::Color MainColor() const;
    // Takes a gamma-space colour; nothing without a particle system.
    void SetMainColor(engine::Color color);

protected:
    void OnEnable() override;
};

}  // namespace kez
