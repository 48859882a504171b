#pragma once

#include <memory>

#include "platform/assets/Texture.h"
#include "platform/math/Matrix4x4.h"
#include "platform/math/Vector3.h"

namespace kez::planar_reflection {

// The mirror in the horizontal plane at that height: (x, y, z) to
// (x, 2h - y, z).
engine::Matrix4x4 PlaneReflectionMatrix(float height);

// The baked probe's values as the reflecting shaders read them:
// "probePosition", "boxMax", "boxMin" (the whole sum negated) and
// "_CustomSpecCube".
void PublishBakedProbe(engine::Vector3 position, engine::Vector3 size, const std::shared_ptr<engine::Texture>& cubemap);

}  // namespace kez::planar_reflection
