#pragma once

#include <cmath>

#include "platform/math/Matrix4x4.h"
#include "platform/math/Vector3.h"

namespace kez {

// A directional light's axes through a point: right, up and the light's
// backward direction, with the world's x as right when the light points
// (nearly) straight up or down.
struct LightSpace {
    engine::Vector3 right, up, back;
    engine::Matrix4x4 view;  // world to light space, looking along the light

    LightSpace(engine::Vector3 forward, engine::Vector3 centre, float verticalLimit) {
        const engine::Vector3 d = forward.normalized();
        back = -d;
        right = std::fabs(d.y) >= verticalLimit ? engine::Vector3(1, 0, 0)
                                                : engine::Vector3::Cross(back, engine::Vector3::up()).normalized();
        up = engine::Vector3::Cross(right, back).normalized();
        engine::Matrix4x4 toWorld = engine::Matrix4x4::identity();
        toWorld.SetColumn(0, {right.x, right.y, right.z, 0});
        toWorld.SetColumn(1, {up.x, up.y, up.z, 0});
        toWorld.SetColumn(2, {back.x, back.y, back.z, 0});
        toWorld.SetColumn(3, {centre.x, centre.y, centre.z, 1});
        view = toWorld.inverse();
    }
};

}  // namespace kez
