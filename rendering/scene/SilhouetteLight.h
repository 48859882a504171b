#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Color.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// A rim light for the scene's characters, as global shader values: sent in
// full when enabled, then only what changed; disabling switches it off.
class SilhouetteLight : public engine::Behaviour {
public:
    ENGINE_COMPONENT(SilhouetteLight)

    engine::Color color{0, 0, 0, 0};
    float Intensity = 1;
    bool Side = false;  // true: from the right
    engine::Vector3 LightRotation;
    float BandWidth = 1;

    engine::Color _lastColor = engine::Color::black();
    float _lastIntensity = 1;
    engine::Vector3 _lastRotation;
    float _lastBandWidth = 1;
    bool _lastSide = false;
    engine::Vector3 direction;

    void UpdateParams();

    // Fields: color, Intensity, Side, LightRotation, BandWidth.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override { UpdateParams(); }
    void Update() override;
    void OnDisable() override;

private:
    void SendDirection();
};

}  // namespace kez
