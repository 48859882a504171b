#pragma once

// The animator kinds: each fixes its channels and writes the channel values
// to its target in Interpolate. The vector and alpha kinds do not clamp (an
// Elastic ease overshoots); the size and the active flag do.

#include <string>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/render/SpriteRenderer.h"
#include "ui/anim/KezAnimator.h"
#include "ui/toolkit/UIGrid.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
class BatcherRenderer;
}

namespace KezAnimation {

// Replays a legacy clip in a cycle of delay, play and interval while it
// plays; the eased value is the clip's playback speed.
class KezBaseAnimator : public KezAnimator {
public:
    ENGINE_COMPONENT(KezBaseAnimator)
    enum class AnimState : int { Delay = 0, Playing = 1, Interval = 2, Stop = 3 };

    KezBaseAnimator() : KezAnimator(1) {}

    std::string animationName;
    engine::Ref<engine::Animation> targetAnimation;
    float animation_delayTime = 0;
    float animation_intervalTime = 0;
    float animInterop = 0;
    AnimState animState = AnimState::Stop;

    void OnUpdate() override;
    // False, after the common settings, for a target of another kind or
    // with fewer channels.
    bool CopyTo(KezAnimator& other) override;

protected:
    explicit KezBaseAnimator(int channels) : KezAnimator(channels) {}
    void OnPlay() override;
    void OnStop() override;
    void Interpolate(const std::vector<float>& values) override;
    void CopyClipTo(KezBaseAnimator& other) const;
};

// The alpha of the target's interface widget (a plain widget is added when
// it has none).
class KezAnimatorAlpha : public KezBaseAnimator {
public:
    ENGINE_COMPONENT(KezAnimatorAlpha)
    KezAnimatorAlpha() : KezBaseAnimator(1) {}

    engine::Ref<kez::UIWidget> m_widget;
    float InitAlpha = 1;
    float TargetAlpha = 1;

    using KezAnimator::Animate;
    // Plays, then takes the values: the delay still shows the previous start.
    void Animate(float initial, float target);
    // The button colour on the target first takes its default colour.
    void ResetToInitialState(bool force = false) override;
    bool CopyTo(KezAnimator& other) override;
    // Swaps its own pair and gives it to `other`; false when `other` is of another kind.
    bool Reverse(KezAnimator& other) override;
    kez::UIWidget* Widget();

protected:
    void OnPlay() override;
    void OnStartPlay() override;
    void Interpolate(const std::vector<float>& values) override;
};

// The alpha of a world sprite: the target's BatcherRenderer while the
// allow-batcher flag is on, else its sprite renderer (each added when
// missing). The flag is read on every evaluation; when it no longer matches
// the component found, the matching one is found (or added) once and kept.
class KezAnimatorSpriteAlpha : public KezBaseAnimator {
public:
    ENGINE_COMPONENT(KezAnimatorSpriteAlpha)
    KezAnimatorSpriteAlpha() : KezBaseAnimator(1) {}

    engine::Ref<engine::Component> m_sprite;
    float InitAlpha = 1;
    float TargetAlpha = 1;

    using KezAnimator::Animate;
    void Animate(float initial, float target);
    bool CopyTo(KezAnimator& other) override;
    bool Reverse(KezAnimator& other) override;

protected:
    void OnPlay() override;
    void OnStartPlay() override;
    void Interpolate(const std::vector<float>& values) override;

private:
    engine::Component* Sprite(bool batcher);
};

// Position, world or local; without IncludeZ the z written is the world z
// of the animator's own object.
class KezAnimatorMovement : public KezAnimator {
public:
    ENGINE_COMPONENT(KezAnimatorMovement)
    KezAnimatorMovement() : KezAnimator(3) {}

    engine::Vector3 InitialPosition;
    engine::Vector3 TargetPosition;
    bool UseWorldSpacePosition = false;
    bool IncludeZ = false;

    using KezAnimator::Animate;
    void Animate(engine::Vector3 initial, engine::Vector3 target);
    // From where the target stands now.
    void MoveTo(engine::Vector3 target);
    bool CopyTo(KezAnimator& other) override;

protected:
    void Interpolate(const std::vector<float>& values) override;
};

// A move relative to a resting position taken from the target, which it
// returns to after every end.
class KezAnimatorMovementRelative : public KezAnimator {
public:
    ENGINE_COMPONENT(KezAnimatorMovementRelative)
    KezAnimatorMovementRelative() : KezAnimator(3) {}

    bool CurrentPosAsTarget = true;
    engine::Vector3 InitialPosition;
    engine::Vector3 TargetPosition;
    engine::Vector3 RelativePosition;
    bool FirstInit = true;

    void Finish() override;
    void Stop() override;
    // Takes the resting position the first time, or again with `force`.
    void ResetToInitialState(bool force = false) override;
    bool CopyTo(KezAnimator& other) override;

protected:
    void Interpolate(const std::vector<float>& values) override;

private:
    void Rest();
};

// World rotation from lerped Euler angles.
class KezAnimatorRotation : public KezAnimator {
public:
    ENGINE_COMPONENT(KezAnimatorRotation)
    KezAnimatorRotation() : KezAnimator(3) {}

    engine::Vector3 InitialRotation_Angle;
    engine::Vector3 TargetRotation_Angle;

    using KezAnimator::Animate;
    void Animate(engine::Vector3 initial, engine::Vector3 target);
    void RotateTo(engine::Vector3 target);
    bool CopyTo(KezAnimator& other) override;

protected:
    void Interpolate(const std::vector<float>& values) override;
};

// Local scale.
class KezAnimatorScale : public KezAnimator {
public:
    ENGINE_COMPONENT(KezAnimatorScale)
    KezAnimatorScale() : KezAnimator(3) {}

    engine::Vector3 InitialScale{1, 1, 1};
    engine::Vector3 TargetScale{1, 1, 1};

    using KezAnimator::Animate;
    void Animate(engine::Vector3 initial, engine::Vector3 target);
    void ScaleTo(engine::Vector3 target);
    bool CopyTo(KezAnimator& other) override;

protected:
    void Interpolate(const std::vector<float>& values) override;
};

// The target is active from a value of 0.99 on.
class KezAnimatorSetEnable : public KezAnimator {
public:
    ENGINE_COMPONENT(KezAnimatorSetEnable)
    KezAnimatorSetEnable() : KezAnimator(1) {}

    float initEnable = 0;
    float targetEnable = 0;

    bool CopyTo(KezAnimator& other) override;
    bool Reverse(KezAnimator& other) override;

protected:
    void Interpolate(const std::vector<float>& values) override;
};

// A widget's width and height, clamped and truncated to whole units; with
// updateTable, the table layout above it repositions while it plays.
class KezAnimatorSize : public KezAnimator {
public:
    ENGINE_COMPONENT(KezAnimatorSize)
    KezAnimatorSize() : KezAnimator(2) {}

    engine::Ref<kez::UIWidget> m_widget;
    bool updateTable = false;
    engine::Ref<kez::UITable> mTable;
    engine::Vector2 InitSize;
    engine::Vector2 TargetSize;

    using KezAnimator::Animate;
    void Animate(engine::Vector2 initial, engine::Vector2 target);
    void OnUpdate() override;
    bool CopyTo(KezAnimator& other) override;
    bool Reverse(KezAnimator& other) override;
    kez::UIWidget* widget();

protected:
    void Interpolate(const std::vector<float>& values) override;
};

}  // namespace KezAnimation
