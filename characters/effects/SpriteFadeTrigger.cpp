/*
 * Fades a set of sprites towards OutAlpha when a collider enters the trigger and back to InAlpha
 * once none is left inside. The trigger messages lead to Entered, Stayed and Left; a leave is
 * acted on only at the end of the frame, in ExitWaitEnded. Both directions go through FadeTo,
 * which replaces a running fade and starts from currentAlpha, so a reversal does not jump.
 * ApplyAlpha writes the value through one property block per renderer, and EnsureBlocks must have
 * made those blocks first.
 */
#include "characters/effects/SpriteFadeTrigger.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/KEZCo.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/PropertySheet.h"
#include "platform/loop/Time.h"
#include "platform/math/Mathf.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {
engine::Collider* OtherOf(const std::any& argument) {
    // The pointer form of any_cast gives null for an empty argument or another type, where the
    // value form would throw.
    engine::Collider* const* other = std::any_cast<engine::Collider*>(&argument);
    return other ? *other : nullptr;
}
}  // namespace

int SpriteFadeTrigger::AlphaAdjustmentId() {
    static int id = -1;
    if (id == -1) id = engine::PropertyToID("_AlphaAdjustment");
    return id;
}

SpriteFadeTrigger::SpriteFadeTrigger() { RegisterMessages(); }

// The colliders inside, the property blocks and a running fade are not taken over, so the copy
// tracks its own.
SpriteFadeTrigger::SpriteFadeTrigger(const SpriteFadeTrigger& other)
    : engine::Behaviour(other), renders(other.renders), fadeTime(other.fadeTime), currentAlpha(other.currentAlpha) {
    RegisterMessages();
}

void SpriteFadeTrigger::RegisterMessages() {
    RegisterMessage("OnTriggerEnter", [](Component& self, const std::any& a) {
        static_cast<SpriteFadeTrigger&>(self).Entered(OtherOf(a));
    });
    RegisterMessage("OnTriggerStay",
                    [](Component& self, const std::any&) { static_cast<SpriteFadeTrigger&>(self).Stayed(); });
    RegisterMessage("OnTriggerExit",
                    [](Component& self, const std::any& a) { static_cast<SpriteFadeTrigger&>(self).Left(OtherOf(a)); });
    RegisterMessage("OnDiscreate", &SpriteFadeTrigger::OnObjectDiscreate);
}

// The instance ID keeps the keys apart, so stopping one trigger's wait does not end another's.
void SpriteFadeTrigger::Awake() { exit_wait_key = "DO_SPRITE_FADE_" + std::to_string(gameObject()->GetInstanceID()); }

// The exit wait belongs to this trigger: it ends with it.
void SpriteFadeTrigger::OnDisable() { KEZCo::StopWait(exit_wait_key); }
void SpriteFadeTrigger::OnDestroy() { KEZCo::StopWait(exit_wait_key); }

int SpriteFadeTrigger::InsideCount() {
    // A collider destroyed while inside would otherwise be counted for good and keep the sprites
    // translucent.
    std::erase_if(inside_, [](const auto& c) { return !c; });
    return int(inside_.size());
}

void SpriteFadeTrigger::Entered(engine::Collider* other) {
    // A collider entering twice is held once, so a single exit removes it. A null one is not
    // counted, yet the fade still starts.
    if (other && std::none_of(inside_.begin(), inside_.end(), [&](const auto& c) { return c.get() == other; }))
        inside_.emplace_back(other);
    isStay = true;
    EnsureBlocks();
    FadeTo(OutAlpha);
}

void SpriteFadeTrigger::Stayed() {
    isStay = true;
    // Something is still inside, so a pending return to InAlpha is called off.
    KEZCo::StopWait(exit_wait_key);
}

void SpriteFadeTrigger::Left(engine::Collider* other) {
    std::erase_if(inside_, [&](const auto& c) { return !c || c.get() == other; });
    isStay = false;
    // The callback holds a reference that it tests first, because the trigger may be gone by the
    // end of the frame.
    engine::Ref<SpriteFadeTrigger> self(this);
    KEZCo::WaitForEndOfFrame(
        [self] {
            if (self) self->ExitWaitEnded();
        },
        exit_wait_key);
}

void SpriteFadeTrigger::ExitWaitEnded() {
    // Whoever is still inside keeps it translucent, whatever order the
    // stay and exit messages of the frame came in.
    if (InsideCount() > 0) return;
    EnsureBlocks();
    FadeTo(InAlpha);
}

void SpriteFadeTrigger::EnsureBlocks() {
    // Blocks and renderers are matched by index, so a changed number of renderers makes a new set.
    if (!mpbs || mpbs->size() != renders.size()) mpbs.emplace(renders.size());
}

void SpriteFadeTrigger::FadeTo(float target) {
    if (fadeCoroutine) StopCoroutine(fadeCoroutine);
    fadeCoroutine = {};
    fadeTimer = 0;
    // The time grows with the distance left, which keeps the fading rate constant: the full range
    // takes 1 second, and starting halfway takes 0.5.
    fadeTime = std::fabs(target - currentAlpha) / (InAlpha - OutAlpha);
    // Already there (a second one entering): nothing to fade over.
    if (!(fadeTime > 0)) {
        currentAlpha = target;
        ApplyAlpha(target);
        return;
    }
    if (isActiveAndEnabled()) fadeCoroutine = StartCoroutine(Fade(currentAlpha, target));
}

engine::Routine SpriteFadeTrigger::Fade(float start, float target) {
    while (fadeTimer <= fadeTime) {
        const float alpha = engine::Mathf::Lerp(start, target, fadeTimer / fadeTime);
        currentAlpha = alpha;
        ApplyAlpha(alpha);
        fadeTimer += engine::Time::deltaTime();
        co_await engine::NextFrame();
    }
    // The last step in the loop can fall short of the target, so the exact value is set here.
    currentAlpha = target;
    ApplyAlpha(target);
    fadeTimer = 0;
    fadeCoroutine = {};
}

void SpriteFadeTrigger::ApplyAlpha(float alpha) {
    if (!mpbs) return;
    const int id = AlphaAdjustmentId();
    for (std::size_t i = 0; i < renders.size() && i < mpbs->size(); ++i) {
        // A renderer gone from the decoration is passed over.
        if (!renders[i]) continue;
        (*mpbs)[i].SetFloat(id, alpha);
        renders[i]->SetPropertyBlock(&(*mpbs)[i]);
    }
}

void SpriteFadeTrigger::OnObjectDiscreate() {
    if (fadeCoroutine) StopCoroutine(fadeCoroutine);
    fadeCoroutine = {};
    fadeTimer = 0;
    // Without blocks no alpha has been applied yet, so there is nothing to restore.
    if (mpbs) {
        ApplyAlpha(1);
        currentAlpha = 1;
    }
    isStay = false;
    inside_.clear();
    KEZCo::StopWait(exit_wait_key);
}

// If this changes the number of renderers, ApplyAlpha stops at the shorter list until the next
// EnsureBlocks.
void SpriteFadeTrigger::Execute() {
    renders.clear();
    for (engine::SpriteRenderer* r : gameObject()->GetComponentsInChildren<engine::SpriteRenderer>())
        renders.emplace_back(r);
}

void SpriteFadeTrigger::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    auto& t = static_cast<SpriteFadeTrigger&>(component);
    if (auto it = fields.find("renders"); it != fields.end() && it->is_array()) {
        // Sized before resolving, since each call receives a reference to its element and growing
        // the list would move the elements.
        t.renders.assign(it->size(), nullptr);
        for (std::size_t i = 0; i < it->size(); ++i)
            engine::ObjectTemplate::ResolveObjectReference((*it)[i], t.renders[i]);
    }
}

}  // namespace kez
