/*
 * Turns an object a little each frame, or gives it a random place once at start. The turn is
 * scaled by the frame time, so its speed does not depend on the frame rate.
 */
#include "characters/scene/Rotation.h"

#include "platform/loop/Time.h"
#include "platform/math/Random.h"
#include "platform/scene/Transform.h"

namespace kez {

void Rotation::Update() {
    // At `speedRot` 10 and a frame of 0.02 seconds the step is 0.2 degrees.
    const float d = engine::Time::deltaTime() * speedRot;
    switch (axis) {
        case RotationAxis::All: rotateVector = engine::Vector3(d, d, d); break;
        case RotationAxis::Y: rotateVector = engine::Vector3(0, d, 0); break;
        case RotationAxis::X: rotateVector = engine::Vector3(d, 0, 0); break;
        case RotationAxis::Z: rotateVector = engine::Vector3(0, 0, d); break;
    }
    if (engine::Transform* t = transform()) t->Rotate(rotateVector);
}

void RandomPosition::Start() {
    const float x = engine::Random::Range(-range, range);
    const float z = engine::Random::Range(-range, range);
    // The local height becomes 0, whatever it was before.
    if (engine::Transform* t = transform()) t->SetLocalPosition(engine::Vector3(x, 0, z));
}

}  // namespace kez
