#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/Behaviour.h"

namespace engine {
class Animator;
class GameObject;
class ParticleSystem;
class TrailRenderer;
}  // namespace engine

namespace kez {

// On an effect's root: plays, pauses, stops, restarts and speeds up its
// particle systems, trails and animators together. Missing entries are
// skipped.
class ParticleController : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(ParticleController)

    std::vector<engine::Ref<engine::ParticleSystem>> particles;
    std::vector<engine::Ref<engine::TrailRenderer>> trails;
    std::vector<engine::Ref<engine::Animator>> animators;
    // The state each animator was in when the effect was enabled.
    std::vector<int> animatorStateNameHashList;
    float allTime = 0;
    float mSpeed = 1;

    float Speed() const { return mSpeed; }

    // Every system plays; every animator plays its remembered state from
    // the start at the stored speed.
    void Play();
    // Systems paused, animators at speed 0.
    void Pause();
    // Emission stops (live particles finish), trails cleared, animators off.
    void Stop();
    // Playing systems start over empty; trails cleared; animators as in Play.
    void Restart();
    void SetSpeed(float speed);
    void InitTransform(float posX, float posY, float posZ, float angleX, float angleY, float angleZ, float scale,
                       int layer);
    // A system plays, or an enabled animator has a speed of 0 or more.
    bool IsPlaying() const;
    // `go` and every object below it, inactive ones included.
    static void SetTreeLayer(engine::GameObject* go, int layer);

    // Fields from data: particles, trails, animators (arrays of {"$node":
    // path, "component": type}), allTime, mSpeed.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;

private:
    void PlayAnimators();
};

}  // namespace kez
