#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/Component.h"

namespace engine {

// A body that the colliders on its object and below it belong to. This
// engine runs no dynamics: bodies move only where code moves their
// transforms. A body decides which colliders report triggers (a pair needs
// one) and which do not touch at all (colliders of one body).
class Rigidbody : public Component {
public:
    ENGINE_COMPONENT(Rigidbody)
    bool isKinematic = false;
    bool useGravity = true;

    // Fields: isKinematic, useGravity.
    static void ReadFields(Component& component, const nlohmann::json& fields);
};

enum class RigidbodyType2D { Dynamic = 0, Kinematic = 1, Static = 2 };

// The same for 2D colliders.
class Rigidbody2D : public Component {
public:
    ENGINE_COMPONENT(Rigidbody2D)
    RigidbodyType2D bodyType = RigidbodyType2D::Dynamic;
    bool isKinematic() const { return bodyType == RigidbodyType2D::Kinematic; }
    void SetIsKinematic(bool kinematic) {
        bodyType = kinematic ? RigidbodyType2D::Kinematic : RigidbodyType2D::Dynamic;
    }

    // Fields: bodyType (0 dynamic, 1 kinematic, 2 static) or isKinematic.
    static void ReadFields(Component& component, const nlohmann::json& fields);
};

}  // namespace engine
