#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Vector3.h"
#include "platform/scene/GameObject.h"
#include "worldmap/LodScaleManager.h"

namespace kez {

// The rules the level-of-detail reactors share.
class LodReactorRules {
public:
    // The object, and with `children` all its descendants, onto the layer.
    static void SetLayer(engine::GameObject& go, int layer, bool children = true);
    // The hide rule: with any axis of the scale below 0.01 `reactor` holds
    // the object on the hide layer (again on every update while it stays
    // there); otherwise one it held comes back to the show layer, unless
    // another part still holds it (HideRecord).
    static void ApplyHideRule(engine::GameObject& go, engine::Vector3 scale, const engine::Object& reactor,
                              int hideLayer, int showLayer, bool children = true);
    // The billboard rule: with a world camera, `angle` becomes (the camera's
    // pitch, 45, angle.z) and, when `apply`, the object's world rotation
    // those Euler angles. False without a world camera.
    static bool ApplyBillboard(engine::GameObject& go, engine::Vector3& angle, bool apply = true);
    // The scene's scale cache, null when it has none: readers then take 1.
    static const LodScaleManager* ScaleCache() { return LodScaleManager::instance(); }
};

// Fields of the reactors' templates: a field that is absent keeps the
// constructor's value; one of the wrong kind throws with the owner's name
// (the template builder logs it).
struct LodFields {
    const nlohmann::json& fields;
    const char* owner;
    void Curve(const char* name, engine::AnimationCurve& out) const;
    void Float(const char* name, float& out) const;
    void Int(const char* name, int& out) const;
    void Bool(const char* name, bool& out) const;
    void Text(const char* name, std::string& out) const;
    void Vector(const char* name, engine::Vector3& out) const;
    void Ints(const char* name, std::vector<int>& out) const;
    void Bools(const char* name, std::vector<bool>& out) const;
};

}  // namespace kez
