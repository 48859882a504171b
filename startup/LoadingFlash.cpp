/*
 * Drives a particle system through a repeating cycle of a hidden wait and a visible sweep.
 * passTime alone tells the two phases apart: below timeInterval the flash is hidden and time adds
 * up, and from there on Update moves it until the sweep ends and passTime returns to 0. Start has
 * to record the position beforehand, because the end of each sweep puts the flash back there.
 */
#include "startup/LoadingFlash.h"

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Time.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {

namespace {
const bool kRegistered = (engine::ComponentRegistry::Register<LoadingFlash>(&LoadingFlash::ReadFields), true);
}

void LoadingFlash::Start() {
    // particleSys has to be set by now, or startPos_ keeps its default value.
    if (particleSys) startPos_ = particleSys->transform()->localPosition();
}

void LoadingFlash::Update() {
    if (!particleSys) return;
    engine::GameObject* flash = particleSys->gameObject();
    // A passTime given in the data shortens the first wait only: 0.5 with an interval of 1 leaves
    // half a second.
    if (passTime < timeInterval) {
        passTime += engine::Time::deltaTime();
        flash->SetActive(false);
        return;
    }
    flash->SetActive(true);
    engine::Transform* t = particleSys->transform();
    // With the mark at x 600 and deltaX 25, the flash moves while its x is below 575. Both values
    // are local positions, so they compare properly only within the same parent space. Without a
    // mark the sweep ends in the frame it began.
    if (reachTransform && t->localPosition().x < reachTransform->localPosition().x - deltaX) {
        engine::Vector3 p = t->localPosition();
        p.x += moveSpeed * engine::Time::deltaTime();
        t->SetLocalPosition(p);
        return;
    }
    t->SetLocalPosition(startPos_);
    flash->SetActive(false);
    passTime = 0;
}

void LoadingFlash::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto* self = &dynamic_cast<LoadingFlash&>(component);
    if (!fields.is_object()) return;
    // A missing key keeps the member's current value; a value of an unsuitable type makes the JSON
    // library throw.
    self->timeInterval = fields.value("timeInterval", self->timeInterval);
    self->moveSpeed = fields.value("moveSpeed", self->moveSpeed);
    self->passTime = fields.value("passTime", self->passTime);
    self->deltaX = fields.value("deltaX", self->deltaX);
    if (auto it = fields.find("particleSys"); it != fields.end())
        engine::ObjectTemplate::ResolveObjectReference(
            *it, [self](engine::Object* o) { self->particleSys = dynamic_cast<engine::ParticleSystem*>(o); });
    if (auto it = fields.find("reachTransform"); it != fields.end())
        engine::ObjectTemplate::ResolveObjectReference(*it, [self](engine::Object* o) {
            // The data names a game object and its transform is taken; any other object leaves
            // reachTransform as it was.
            if (auto* go = dynamic_cast<engine::GameObject*>(o)) self->reachTransform = go->transform();
        });
}

}  // namespace kez
