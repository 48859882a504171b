#pragma once

#include "platform/anim/AnimationCurve.h"
#include "platform/audio/AudioSource.h"
#include "worldmap/LodBase.h"

namespace kez {

// An audio source's spatial blend from its distance to the audio listener,
// every frame; its level-of-detail update does nothing.
class LodSpatialBlend : public LodBase {
public:
    ENGINE_COMPONENT(LodSpatialBlend)
    engine::AnimationCurve spatialBlendCurve;
    engine::Ref<engine::AudioSource> audioSource;
    float distance = 0;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override { audioSource = GetComponent<engine::AudioSource>(); }
    void Update() override;
};

}  // namespace kez
