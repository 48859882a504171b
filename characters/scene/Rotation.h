#pragma once

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Spins its object about one or all of its own axes at `speedRot` degrees
// per second of scaled time.
class Rotation : public engine::Behaviour {
public:
    ENGINE_COMPONENT(Rotation)
    enum class RotationAxis { All = 0, Y = 1, X = 2, Z = 3 };

    RotationAxis axis = RotationAxis::All;
    float speedRot = 10;
    // This frame's Euler step; an unknown axis keeps the last one.
    engine::Vector3 rotateVector;

protected:
    void Update() override;
};

// Places its object at a random local position on the horizontal plane,
// within `range` along x and z, when it starts.
class RandomPosition : public engine::Behaviour {
public:
    ENGINE_COMPONENT(RandomPosition)
    float range = 0;

protected:
    void Start() override;
};

}  // namespace kez
