#pragma once

#include <functional>

#include "platform/math/Vector3.h"
#include "platform/render/Camera.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// The camera of a battle scene: a tweened move and turn to a viewpoint, a
// push-in on a hero and back, and a shake, each reporting its end. It also
// makes the GPU-skinned models pick their culling camera again when it
// starts and when it goes.
class BattleCamera : public engine::Behaviour {
public:
    ENGINE_COMPONENT(BattleCamera)
    using LuaCallback = std::function<void()>;

    engine::Ref<engine::Camera> mCamera;

    void InitCamera(engine::Vector3 startPos, float startAngleX, float startAngleY);
    // Sequence "move".
    void DoMove(engine::Vector3 aimPos, float aimAngleX, float aimAngleY, float time, LuaCallback callback);
    // Sequence "scale"; needs the camera (an error without one).
    void DoScale(float scale, float processTime, float processTime2, float delayTime, engine::Vector3 heroPos,
                 LuaCallback callback);
    // Sequence "shake".
    void DoShake(float keepTime, float strength, int count, LuaCallback callback);
    // Where the viewport centre's ray meets the ground, at height 0.
    engine::Vector3 GetViewCenter();
    engine::Camera* GetCamera();

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
};

}  // namespace kez
