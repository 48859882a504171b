#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/loop/Coroutine.h"
#include "platform/physics/Collider.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// Turns a map decoration's sprites translucent while something stands in its
// trigger volume, and opaque again once the last one has left (checked at
// the end of the frame, so that leaving and coming back within a frame, or
// one leaving while another stays, changes nothing). The alpha goes to the
// renderers as "_AlphaAdjustment" in their property blocks; a full fade takes
// a second. The pool's "OnDiscreate" makes it opaque again.
class SpriteFadeTrigger : public engine::Behaviour {
public:
    ENGINE_COMPONENT(SpriteFadeTrigger)
    SpriteFadeTrigger();
    // A copy fades nothing yet and knows no one inside.
    SpriteFadeTrigger(const SpriteFadeTrigger& other);

    static constexpr float InAlpha = 1;
    static constexpr float OutAlpha = 0.3f;
    // The number of "_AlphaAdjustment", looked up on first use.
    static int AlphaAdjustmentId();

    std::vector<engine::Ref<engine::SpriteRenderer>> renders;
    std::optional<std::vector<engine::MaterialPropertyBlock>> mpbs;
    float fadeTime = 1;
    float fadeTimer = 0;
    engine::Coroutine fadeCoroutine;
    float currentAlpha = 1;
    bool isStay = false;
    std::string exit_wait_key;

    // Back to opaque with no one inside and no fade or exit wait pending.
    void OnObjectDiscreate();
    // Every sprite renderer below the object becomes a renderer to fade.
    void Execute();
    // How many colliders stand inside.
    int InsideCount();

    // Fields: renders (object references).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Entered(engine::Collider* other);
    void Stayed();
    void Left(engine::Collider* other);
    void ExitWaitEnded();
    void EnsureBlocks();
    void FadeTo(float target);
    engine::Routine Fade(float start, float target);
    void ApplyAlpha(float alpha);
    void RegisterMessages();

    std::vector<engine::Ref<engine::Collider>> inside_;
};

}  // namespace kez
