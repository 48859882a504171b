/*
 * Drives an effect's particle systems, trails and animators as one unit. OnEnable remembers the
 * state each animator is in, and Play and Restart both go through PlayAnimators, which sends the
 * animators back to those states. mSpeed outlives a pause: Pause sets only the animators' own
 * speed to 0, so PlayAnimators can bring the stored value back. The component lists come from data
 * through ReadFields and may hold null entries, which each loop skips.
 */
#include "characters/effects/ParticleController.h"

#include <nlohmann/json.hpp>

#include "platform/anim/Animator.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {

namespace {

const bool kRegistered =
    (engine::ComponentRegistry::Register<ParticleController>(&ParticleController::ReadFields), true);

template <class T>
void ReadComponents(const nlohmann::json& fields, const char* key, std::vector<engine::Ref<T>>& out) {
    // The list gets its full length, filled with null, before any reference is resolved, because
    // each callback writes by index. It holds `out` by reference, so the list must still exist at
    // that length when it runs. An object of another type leaves null in its place and the later
    // positions do not move.
    auto it = fields.find(key);
    if (it == fields.end() || !it->is_array()) return;
    out.assign(it->size(), nullptr);
    for (std::size_t i = 0; i < it->size(); ++i)
        engine::ObjectTemplate::ResolveObjectReference((*it)[i],
                                                       [&out, i](engine::Object* o) { out[i] = dynamic_cast<T*>(o); });
}

}  // namespace

void ParticleController::OnEnable() {
    // Index i here belongs to animators[i]; a missing animator keeps 0, which PlayAnimators never
    // reads because it skips the same entry.
    animatorStateNameHashList.assign(animators.size(), 0);
    for (std::size_t i = 0; i < animators.size(); ++i)
        if (animators[i]) animatorStateNameHashList[i] = animators[i]->GetCurrentAnimatorStateInfo(0).fullPathHash;
}

void ParticleController::PlayAnimators() {
    for (std::size_t i = 0; i < animators.size(); ++i) {
        engine::Animator* animator = animators[i].get();
        if (animator == nullptr) continue;
        // Before the first enable nothing is remembered: the current state starts over.
        const int state = i < animatorStateNameHashList.size() ? animatorStateNameHashList[i]
                                                               : animator->GetCurrentAnimatorStateInfo(0).fullPathHash;
        // Both ways of halting are undone before playing: Pause leaves the speed at 0 and Stop
        // leaves the animator disabled.
        animator->SetSpeed(mSpeed);
        animator->SetEnabled(true);
        animator->Play(state, -1, 0);
    }
}

void ParticleController::Play() {
    for (const auto& p : particles)
        if (p) p->Play();
    PlayAnimators();
}

void ParticleController::Pause() {
    for (const auto& p : particles)
        if (p) p->Pause();
    for (const auto& a : animators)
        if (a) a->SetSpeed(0);
}

void ParticleController::Stop() {
    for (const auto& p : particles)
        if (p) p->Stop(true, engine::ParticleSystemStopBehavior::StopEmitting);
    for (const auto& t : trails)
        if (t) t->Clear();
    for (const auto& a : animators)
        if (a) a->SetEnabled(false);
}

void ParticleController::Restart() {
    for (const auto& p : particles) {
        // Unlike Play, this leaves a system that is not playing as it is, while the animators
        // below all start over.
        if (!p || !p->isPlaying()) continue;
        p->Stop(true, engine::ParticleSystemStopBehavior::StopEmittingAndClear);
        p->Play();
    }
    for (const auto& t : trails)
        if (t) t->Clear();
    PlayAnimators();
}

void ParticleController::SetSpeed(float speed) {
    mSpeed = speed;
    for (const auto& p : particles)
        if (p) p->main.simulationSpeed = speed;
    for (const auto& a : animators)
        if (a) a->SetSpeed(speed);
}

void ParticleController::InitTransform(float posX, float posY, float posZ, float angleX, float angleY, float angleZ,
                                       float scale, int layer) {
    engine::Transform* t = transform();
    t->SetLocalPosition({posX, posY, posZ});
    t->SetLocalEulerAngles({angleX, angleY, angleZ});
    t->SetLocalScale({scale, scale, scale});
    SetTreeLayer(gameObject(), layer);
}

// Sets the object itself first, then recurses through its children.
void ParticleController::SetTreeLayer(engine::GameObject* go, int layer) {
    go->SetLayer(layer);
    for (engine::Transform* child : go->transform()->children()) SetTreeLayer(child->gameObject(), layer);
}

bool ParticleController::IsPlaying() const {
    for (const auto& p : particles)
        if (p && p->isPlaying()) return true;
    // An animator halted by Pause has speed 0 and still counts as playing; one disabled by Stop
    // does not.
    for (const auto& a : animators)
        if (a && a->enabled() && a->speed() >= 0) return true;
    return false;
}

void ParticleController::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto& c = dynamic_cast<ParticleController&>(component);
    if (!fields.is_object()) return;
    ReadComponents(fields, "particles", c.particles);
    ReadComponents(fields, "trails", c.trails);
    ReadComponents(fields, "animators", c.animators);
    if (auto it = fields.find("allTime"); it != fields.end() && it->is_number()) c.allTime = it->get<float>();
    // The value is only stored here: PlayAnimators passes it to the animators, while the particle
    // systems' simulation speed is set in SetSpeed.
    if (auto it = fields.find("mSpeed"); it != fields.end() && it->is_number()) c.mSpeed = it->get<float>();
}

}  // namespace kez
