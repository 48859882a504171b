/*
 * Turns the sideways reading of the accelerometer into a small shift of the loading art each
 * frame. ReadFields fills the object references from data; Update then works out one target for
 * the background and one for the figure and moves each a part of the way. Pendants have no target
 * of their own: they take the background's step, so they keep their distance from it.
 */
#include "startup/LoadingAnimation.h"

#include <nlohmann/json.hpp>

#include "platform/app/Input.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/math/Mathf.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {

namespace {

// The comma expression runs Register while statics are initialised; the constant exists only to
// give that call a place.
const bool kRegistered = (engine::ComponentRegistry::Register<LoadingAnimation>(&LoadingAnimation::ReadFields), true);

// Shifts by dx and keeps y and z. The object must not be null, which Update checks before each
// call.
void MoveLocalX(engine::GameObject* go, float dx) {
    engine::Vector3 p = go->transform()->localPosition();
    p.x += dx;
    go->transform()->SetLocalPosition(p);
}

}  // namespace

engine::Vector3 LoadingAnimation::BackPosition() const {
    return BackGround ? BackGround->transform()->localPosition() : engine::Vector3();
}

void LoadingAnimation::SetBackPosition(engine::Vector3 position) {
    if (BackGround) BackGround->transform()->SetLocalPosition(position);
}

engine::Vector3 LoadingAnimation::ManPosition() const {
    return LoadingMan ? LoadingMan->transform()->localPosition() : engine::Vector3();
}

void LoadingAnimation::SetManPosition(engine::Vector3 position) {
    if (LoadingMan) LoadingMan->transform()->SetLocalPosition(position);
}

// Null is dropped here, so a data entry that is not a game object adds nothing to the list.
void LoadingAnimation::AddPendant(engine::GameObject* obj) {
    if (obj != nullptr) Pendants.emplace_back(obj);
}

void LoadingAnimation::Update() {
    if (!BackGround || !LoadingMan) return;
    // With the tilt held within 0.2 either way, the background's target stays within 51.2 of zero
    // and the figure's within 25.6.
    const float a = engine::Mathf::Clamp(engine::Input::acceleration().x, -kMaxTilt, kMaxTilt);
    if (a == 0) return;
    _finalBackPosition = engine::Vector3(a * kBackRange, 0, 0);
    _finalManPosition = engine::Vector3(a * kManRange, 0, 0);
    // The divisor applies per frame, not per second. From 0 towards 51.2 the first step is 5.12
    // and the next 4.608, so the art slows down as it gets near. Only the x of each target is
    // used.
    const float backStep = (_finalBackPosition.x - BackPosition().x) / 10;
    const float manStep = (_finalManPosition.x - ManPosition().x) / 10;
    MoveLocalX(BackGround.get(), backStep);
    MoveLocalX(LoadingMan.get(), manStep);
    for (const auto& pendant : Pendants)
        if (pendant) MoveLocalX(pendant.get(), backStep);
}

void LoadingAnimation::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto* self = &dynamic_cast<LoadingAnimation&>(component);
    if (!fields.is_object()) return;
    // An object of another type becomes null, which empties the reference; Update does nothing
    // while the background or the figure is empty.
    auto object = [](engine::Object* o) { return dynamic_cast<engine::GameObject*>(o); };
    if (auto it = fields.find("BackGround"); it != fields.end())
        engine::ObjectTemplate::ResolveObjectReference(*it, [=](engine::Object* o) { self->BackGround = object(o); });
    if (auto it = fields.find("LoadingMan"); it != fields.end())
        engine::ObjectTemplate::ResolveObjectReference(*it, [=](engine::Object* o) { self->LoadingMan = object(o); });
    // Entries are appended to the pendants already present, not put in their place.
    if (auto it = fields.find("Pendants"); it != fields.end() && it->is_array())
        for (const auto& ref : *it)
            engine::ObjectTemplate::ResolveObjectReference(ref,
                                                           [=](engine::Object* o) { self->AddPendant(object(o)); });
}

}  // namespace kez
