#pragma once

#include <memory>

#include "platform/math/Vector2.h"
#include "platform/render/PostProcessing.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Drives the depth of field of the volume on its object from a few fields,
// compared every frame. It changes the volume's shared profile, so every
// volume using that profile follows, and the change outlives the component.
class DepthOfFieldController : public engine::Behaviour {
public:
    ENGINE_COMPONENT(DepthOfFieldController)

    bool dofEnabled = false;
    float focusDistance = 1;
    float focalLength = 1;
    float aperture = 1;
    engine::Vector2 focusPoint;
    float focusRadius = 0.5f;
    float circleFocusIntensity = 0;
    float focusEdgeHardness = 10;

    // The values last applied.
    bool _dofEnabled = false;
    float _focusDistance = 0;
    float _focalLength = 0;
    float _aperture = 0;
    engine::Vector2 _focusPoint;
    float _focusRadius = 0;
    float _circleFocusIntensity = 0;
    float _focusEdgeHardness = 0;
    engine::Volume* volume = nullptr;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    void ApplyParameters(bool enabling);
    void ApplyFocusPoint();
    bool FindVolume();
};

// Gives the colour lookup of the volume on its object the `lookup` texture
// whenever it changes (the volume's shared profile, as above).
class ColorLookupController : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ColorLookupController)

    std::shared_ptr<engine::Texture> lookup;
    std::shared_ptr<engine::Texture> _lookup;
    engine::Volume* volume = nullptr;

protected:
    void OnEnable() override { Apply(); }
    void OnDisable() override { Apply(); }
    void Update() override;

private:
    void Apply();
};

}  // namespace kez
