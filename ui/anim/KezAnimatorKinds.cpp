/*
 * Implements the concrete animators: each turns the channel values from the base's
 * internalInterpolate into one property of its target, such as alpha, position, rotation, scale,
 * size or active state, while the base clip kind sets the speed of an animation clip. A static
 * initializer registers the kinds, each with a function that reads its template fields. The
 * Animate overloads call Play and then store a new start and end; CopyTo runs the base copy and
 * then checks the kind; Reverse swaps the stored ends and passes them on. Widgets and sprite
 * renderers are looked up on first use and cached.
 */
#include "ui/anim/KezAnimatorKinds.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/KEZLog.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/math/Quaternion.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "rendering/BatcherRenderer.h"
#include "rendering/GraphicsSettingManager.h"
#include "ui/TemplateFields.h"
#include "ui/toolkit/UIButtonColor.h"

namespace KezAnimation {

namespace {

constexpr const char* kTag = "KezAnimator";

using nlohmann::json;
using namespace kez::template_fields;

// The settings every kind shares, as window templates store them. Arrays
// longer than the kind's channels are refused whole (with a warning), as
// SetCurves and SetEaseTypes refuse them.
void ReadAnimator(KezAnimator& a, const json& f) {
    ReadReference(f, "target", a.target);
    ReadEnum(f, "LoopMode", a.LoopMode, 2);
    ReadEnum(f, "InterpolateMode", a.InterpolateMode, 2);
    Read(f, "AnimationDelay", a.AnimationDelay);
    Read(f, "AnimationLength", a.AnimationLength);
    Read(f, "LoopInterval", a.LoopInterval);
    Read(f, "maxDeltaTime", a.maxDeltaTime);
    if (const json* eases = Find(f, "EaseTypes"); eases && eases->is_array()) {
        std::vector<EaseManager::EaseType> types;
        for (const json& e : *eases)
            if (e.is_number_integer()) types.push_back(static_cast<EaseManager::EaseType>(e.get<int>()));
        // Entries that are not integers were skipped above, so a size difference means a bad entry
        // and the old eases stay. An empty array also ends in the warning, because SetEaseTypes
        // rejects it.
        if (types.size() != eases->size() || !a.SetEaseTypes(std::move(types)))
            engine::Debug::LogWarning(std::string(a.GetTypeName()) + ": EaseTypes not read");
    }
    if (const json* curves = Find(f, "curves"); curves && curves->is_array()) {
        KezAnimator::Curves read;
        for (const json& c : *curves) {
            std::optional<engine::AnimationCurve> curve = engine::AnimationCurve::FromJson(c);
            // Stopping at the first unreadable curve leaves the result shorter than the stored
            // array, which the size test below turns into a refusal, so no partial set is applied.
            if (!curve) break;
            read.push_back(std::make_shared<KezAnimator::CurveWrapper>());
            read.back()->Curve = std::move(*curve);
        }
        if (read.size() != curves->size() || !a.SetCurves(std::move(read)))
            engine::Debug::LogWarning(std::string(a.GetTypeName()) + ": curves not read");
    }
}

void ReadClip(KezBaseAnimator& a, const json& f) {
    ReadAnimator(a, f);
    Read(f, "animationName", a.animationName);
    ReadReference(f, "targetAnimation", a.targetAnimation);
    Read(f, "animation_delayTime", a.animation_delayTime);
    Read(f, "animation_intervalTime", a.animation_intervalTime);
}

template <class Alpha>
void ReadAlpha(Alpha& a, const json& f) {
    ReadClip(a, f);
    Read(f, "InitAlpha", a.InitAlpha);
    Read(f, "TargetAlpha", a.TargetAlpha);
}

template <class T>
void Register(void (*read)(T&, const json&)) {
    // The reader is a plain function pointer, so the callback captures it by value. dynamic_cast
    // throws std::bad_cast for a component of another type, and input that is not a JSON object
    // changes nothing.
    engine::ComponentRegistry::Register<T>([read](engine::Component& c, const json& f) {
        if (f.is_object()) read(dynamic_cast<T&>(c), f);
    });
}

// Scripts and templates add the kinds by name.
const bool kRegistered = [] {
    Register<KezBaseAnimator>(&ReadClip);
    Register<KezAnimatorAlpha>(&ReadAlpha<KezAnimatorAlpha>);
    Register<KezAnimatorSpriteAlpha>(&ReadAlpha<KezAnimatorSpriteAlpha>);
    Register<KezAnimatorMovement>(+[](KezAnimatorMovement& a, const json& f) {
        ReadAnimator(a, f);
        Read(f, "InitialPosition", a.InitialPosition);
        Read(f, "TargetPosition", a.TargetPosition);
        Read(f, "UseWorldSpacePosition", a.UseWorldSpacePosition);
        Read(f, "IncludeZ", a.IncludeZ);
    });
    Register<KezAnimatorMovementRelative>(+[](KezAnimatorMovementRelative& a, const json& f) {
        ReadAnimator(a, f);
        Read(f, "CurrentPosAsTarget", a.CurrentPosAsTarget);
        Read(f, "InitialPosition", a.InitialPosition);
        Read(f, "TargetPosition", a.TargetPosition);
        Read(f, "RelativePosition", a.RelativePosition);
        // A template that stores false here keeps its own InitialPosition and TargetPosition,
        // since ResetToInitialState then measures nothing unless forced.
        Read(f, "FirstInit", a.FirstInit);
    });
    Register<KezAnimatorRotation>(+[](KezAnimatorRotation& a, const json& f) {
        ReadAnimator(a, f);
        Read(f, "InitialRotation_Angle", a.InitialRotation_Angle);
        Read(f, "TargetRotation_Angle", a.TargetRotation_Angle);
    });
    Register<KezAnimatorScale>(+[](KezAnimatorScale& a, const json& f) {
        ReadAnimator(a, f);
        Read(f, "InitialScale", a.InitialScale);
        Read(f, "TargetScale", a.TargetScale);
    });
    Register<KezAnimatorSetEnable>(+[](KezAnimatorSetEnable& a, const json& f) {
        ReadAnimator(a, f);
        Read(f, "initEnable", a.initEnable);
        Read(f, "targetEnable", a.targetEnable);
    });
    Register<KezAnimatorSize>(+[](KezAnimatorSize& a, const json& f) {
        ReadAnimator(a, f);
        Read(f, "updateTable", a.updateTable);
        Read(f, "InitSize", a.InitSize);
        Read(f, "TargetSize", a.TargetSize);
    });
    return true;
}();

// t is not limited, so a curve that overshoots carries the value past the end: Lerp(2, 6, 1.1) is
// 6.4. Callers that must stay between the ends clamp t first.
float Lerp(float a, float b, float t) { return a + t * (b - a); }
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// One channel per axis, so v must hold at least three values.
engine::Vector3 Lerp3(engine::Vector3 a, engine::Vector3 b, const std::vector<float>& v) {
    return {Lerp(a.x, b.x, v[0]), Lerp(a.y, b.y, v[1]), Lerp(a.z, b.z, v[2])};
}

// The component of type T on `go`, added (with a notice naming the object)
// when it has none.
template <class T>
T* FindOrAdd(engine::GameObject* go, bool notice) {
    if (go == nullptr) return nullptr;
    if (T* found = go->GetComponent<T>()) return found;
    if (notice)
        kez::KEZLog::Info(kTag, "{0} has no {1}: one is added",
                          {kez::FormatArg(go->name()), kez::FormatArg(T::kTypeName)});
    return go->AddComponent<T>();
}

}  // namespace

// ---------------------------------------------------------------- KezBaseAnimator

void KezBaseAnimator::OnPlay() {
    (void)kRegistered;
    // Starts the clip cycle over; without this it would stay in Stop after an earlier OnStop.
    animInterop = 0;
    animState = AnimState::Delay;
}

// Runs a second cycle beside the base's pass: wait animation_delayTime, play the clip until it
// ends, wait animation_intervalTime, repeat. animInterop counts seconds here and not a share of
// the duration, so a delay of 0.25 with steps of 0.1 is over on the third step, at 0.3. The delta
// is capped as in Step, so both cycles advance at the same rate.
void KezBaseAnimator::OnUpdate() {
    float dt = engine::Time::deltaTime();
    const float cap = maxDeltaTime * engine::Time::timeScale();
    if (dt > cap) dt = cap;
    animInterop += dt;
    engine::Animation* anim = targetAnimation.get();
    switch (animState) {
        case AnimState::Delay:
            if (animInterop > animation_delayTime) {
                animInterop = 0;
                animState = AnimState::Playing;
                // The state is Playing even when no clip was started here: with no animation, or
                // one already running, the next case decides when to move on.
                if (anim != nullptr && !anim->isPlaying()) {
                    anim->Play(animationName);
                    engine::Debug::Log("Play Animation!!!!");
                }
            }
            break;
        case AnimState::Playing:
            // The clip's own end is the signal, so its length need not be known; a missing
            // animation counts as ended.
            if (anim == nullptr || !anim->isPlaying()) {
                animInterop = 0;
                animState = AnimState::Interval;
            }
            break;
        case AnimState::Interval:
            if (animation_intervalTime < animInterop) {
                animInterop = 0;
                animState = AnimState::Delay;
            }
            break;
        case AnimState::Stop: break;
    }
}

void KezBaseAnimator::OnStop() {
    if (auto* anim = GetComponent<engine::Animation>()) anim->Stop();
    // Keeps OnUpdate idle until the next OnPlay, since UpdateSelf still calls it after the step
    // that ended the pass.
    animState = AnimState::Stop;
}

void KezBaseAnimator::Interpolate(const std::vector<float>& values) {
    engine::Animation* anim = targetAnimation.get();
    if (anim == nullptr) return;
    // The channel value sets the clip's speed and not its position, so values rising from 0 to 1
    // let the clip gather speed during the pass. Without a state of that name nothing is written.
    if (engine::AnimationState* clip = anim->GetState(animationName)) clip->SetSpeed(values[0]);
}

void KezBaseAnimator::CopyClipTo(KezBaseAnimator& other) const {
    other.animationName = animationName;
    other.targetAnimation = targetAnimation;
    other.animation_delayTime = animation_delayTime;
    other.animation_intervalTime = animation_intervalTime;
}

bool KezBaseAnimator::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    auto* o = dynamic_cast<KezBaseAnimator*>(&other);
    // For another kind the result is false although the base has already written the common
    // settings; the same holds for the other CopyTo methods below.
    if (o == nullptr) return false;
    CopyClipTo(*o);
    return true;
}

// ---------------------------------------------------------------- KezAnimatorAlpha

kez::UIWidget* KezAnimatorAlpha::Widget() {
    if (!m_widget) m_widget = FindOrAdd<kez::UIWidget>(Target(), false);
    return m_widget.get();
}

void KezAnimatorAlpha::OnPlay() { Widget(); }
void KezAnimatorAlpha::OnStartPlay() { Widget(); }

void KezAnimatorAlpha::Interpolate(const std::vector<float>& values) {
    if (kez::UIWidget* w = Widget()) w->SetAlpha(Lerp(InitAlpha, TargetAlpha, values[0]));
}

void KezAnimatorAlpha::Animate(float initial, float target) {
    // Play runs before the new values are stored, so a pass still running finishes at its old
    // TargetAlpha. The new pair is first used by a later evaluation.
    Play();
    InitAlpha = initial;
    TargetAlpha = target;
}

void KezAnimatorAlpha::ResetToInitialState(bool force) {
    // Runs before the evaluation at 0 writes the widget's alpha, so what the button caches is not
    // taken from that write.
    if (engine::GameObject* t = Target())
        if (auto* button = t->GetComponent<kez::UIButtonColor>()) button->CacheDefaultColor();
    KezAnimator::ResetToInitialState(force);
}

bool KezAnimatorAlpha::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    auto* o = dynamic_cast<KezAnimatorAlpha*>(&other);
    if (o == nullptr) return false;
    CopyClipTo(*o);
    o->InitAlpha = InitAlpha;
    o->TargetAlpha = TargetAlpha;
    return true;
}

bool KezAnimatorAlpha::Reverse(KezAnimator& other) {
    // This animator's own ends are swapped too, whatever the other one is: with 0 and 1 here, both
    // hold 1 and 0 afterwards, and a second call swaps them back.
    std::swap(InitAlpha, TargetAlpha);
    auto* o = dynamic_cast<KezAnimatorAlpha*>(&other);
    if (o == nullptr) return false;
    o->InitAlpha = InitAlpha;
    o->TargetAlpha = TargetAlpha;
    return true;
}

// ---------------------------------------------------------------- KezAnimatorSpriteAlpha

engine::Component* KezAnimatorSpriteAlpha::Sprite(bool batcher) {
    engine::Component* found = m_sprite.get();
    // The cached component is used only if it fits the current batcher setting. When the setting
    // changes between calls, the type test fails and the other renderer is looked up or added,
    // then cached in its place.
    const bool matches = found != nullptr && (batcher ? dynamic_cast<kez::BatcherRenderer*>(found) != nullptr
                                                      : dynamic_cast<engine::SpriteRenderer*>(found) != nullptr);
    if (matches) return found;
    if (batcher) found = FindOrAdd<kez::BatcherRenderer>(Target(), true);
    else found = FindOrAdd<engine::SpriteRenderer>(Target(), true);
    m_sprite = found;
    return found;
}

void KezAnimatorSpriteAlpha::OnPlay() { Sprite(kez::GraphicsSettingManager::GetAllowBatcher()); }
void KezAnimatorSpriteAlpha::OnStartPlay() { Sprite(kez::GraphicsSettingManager::GetAllowBatcher()); }

void KezAnimatorSpriteAlpha::Interpolate(const std::vector<float>& values) {
    // Read once for the whole call: the static_casts below rely on Sprite having checked against
    // this same value.
    const bool batcher = kez::GraphicsSettingManager::GetAllowBatcher();
    engine::Component* sprite = Sprite(batcher);
    if (sprite == nullptr) return;
    const float alpha = Lerp(InitAlpha, TargetAlpha, values[0]);
    if (batcher) {
        auto* b = static_cast<kez::BatcherRenderer*>(sprite);
        // The colour is read back first so that red, green and blue survive and only the alpha
        // changes.
        engine::Color c = b->color();
        c.a = alpha;
        b->SetColor(c);
    } else {
        static_cast<engine::SpriteRenderer*>(sprite)->color.a = alpha;
    }
}

void KezAnimatorSpriteAlpha::Animate(float initial, float target) {
    Play();
    InitAlpha = initial;
    TargetAlpha = target;
}

bool KezAnimatorSpriteAlpha::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    auto* o = dynamic_cast<KezAnimatorSpriteAlpha*>(&other);
    if (o == nullptr) return false;
    CopyClipTo(*o);
    o->InitAlpha = InitAlpha;
    o->TargetAlpha = TargetAlpha;
    return true;
}

bool KezAnimatorSpriteAlpha::Reverse(KezAnimator& other) {
    std::swap(InitAlpha, TargetAlpha);
    auto* o = dynamic_cast<KezAnimatorSpriteAlpha*>(&other);
    if (o == nullptr) return false;
    o->InitAlpha = InitAlpha;
    o->TargetAlpha = TargetAlpha;
    return true;
}

// ---------------------------------------------------------------- KezAnimatorMovement

void KezAnimatorMovement::Interpolate(const std::vector<float>& values) {
    engine::GameObject* t = Target();
    if (t == nullptr) return;
    engine::Vector3 p = Lerp3(InitialPosition, TargetPosition, values);
    if (!IncludeZ) p.z = transform()->position().z;
    if (UseWorldSpacePosition) t->transform()->SetPosition(p);
    else t->transform()->SetLocalPosition(p);
}

void KezAnimatorMovement::Animate(engine::Vector3 initial, engine::Vector3 target) {
    Play();
    InitialPosition = initial;
    TargetPosition = target;
}

// The start is read before Animate, because its Play would finish a running pass and move the
// object to the old end. Storing it in InitialPosition first also means that what Play shows at
// the start is the place where the object stood. Without a target the old start is kept.
void KezAnimatorMovement::MoveTo(engine::Vector3 target) {
    engine::GameObject* t = Target();
    if (t != nullptr)
        InitialPosition = UseWorldSpacePosition ? t->transform()->position() : t->transform()->localPosition();
    Animate(InitialPosition, target);
}

bool KezAnimatorMovement::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    auto* o = dynamic_cast<KezAnimatorMovement*>(&other);
    if (o == nullptr) return false;
    o->InitialPosition = InitialPosition;
    o->TargetPosition = TargetPosition;
    o->UseWorldSpacePosition = UseWorldSpacePosition;
    o->IncludeZ = IncludeZ;
    return true;
}

// ---------------------------------------------------------------- KezAnimatorMovementRelative

void KezAnimatorMovementRelative::Interpolate(const std::vector<float>& values) {
    if (engine::GameObject* t = Target())
        t->transform()->SetLocalPosition(Lerp3(InitialPosition, TargetPosition, values));
}

// The resting place is where the object stood when it was measured: the end of the pass with
// CurrentPosAsTarget, otherwise its start.
void KezAnimatorMovementRelative::Rest() { internalInterpolate(CurrentPosAsTarget ? 1.0f : 0.0f); }

void KezAnimatorMovementRelative::ResetToInitialState(bool force) {
    // Measured the first time or on force only, since later the object may stand somewhere along
    // the pass. For an object at x 100 with a RelativePosition of 30, CurrentPosAsTarget gives a
    // pass from 130 to 100, otherwise from 100 to 130.
    if (FirstInit || force) {
        engine::GameObject* t = Target();
        const engine::Vector3 p = t != nullptr ? t->transform()->localPosition() : engine::Vector3::zero();
        InitialPosition = CurrentPosAsTarget ? p + RelativePosition : p;
        TargetPosition = CurrentPosAsTarget ? p : p + RelativePosition;
        FirstInit = false;
    }
    engine::Ref<KezAnimator> self(this);
    KezAnimator::ResetToInitialState(force);
    // The base has just shown progress 0, which with CurrentPosAsTarget is the offset place, so
    // Rest moves the object back. The Ref covers a state handler that destroyed the animator.
    if (self) Rest();
}

// After the base's end the object goes to its resting place, so without CurrentPosAsTarget it
// returns to the start once the pass is over.
void KezAnimatorMovementRelative::Finish() {
    engine::Ref<KezAnimator> self(this);
    KezAnimator::Finish();
    if (self) Rest();
}

void KezAnimatorMovementRelative::Stop() {
    engine::Ref<KezAnimator> self(this);
    KezAnimator::Stop();
    if (self) Rest();
}

bool KezAnimatorMovementRelative::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    auto* o = dynamic_cast<KezAnimatorMovementRelative*>(&other);
    if (o == nullptr) return false;
    // The measured positions are not passed on, as they belong to this object; the other animator
    // measures its own on a first or forced reset.
    o->RelativePosition = RelativePosition;
    return true;
}

// ---------------------------------------------------------------- KezAnimatorRotation

void KezAnimatorRotation::Interpolate(const std::vector<float>& values) {
    // Each angle is interpolated on its own, not along the shortest turn: from 350 to 10 the
    // halfway value is 180.
    if (engine::GameObject* t = Target())
        t->transform()->SetRotation(
            engine::Quaternion::Euler(Lerp3(InitialRotation_Angle, TargetRotation_Angle, values)));
}

void KezAnimatorRotation::Animate(engine::Vector3 initial, engine::Vector3 target) {
    Play();
    InitialRotation_Angle = initial;
    TargetRotation_Angle = target;
}

void KezAnimatorRotation::RotateTo(engine::Vector3 target) {
    engine::GameObject* t = Target();
    // The current angles are read as an argument, so before Animate calls Play, which could finish
    // a running pass and turn the object.
    Animate(t != nullptr ? t->transform()->eulerAngles() : InitialRotation_Angle, target);
}

bool KezAnimatorRotation::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    auto* o = dynamic_cast<KezAnimatorRotation*>(&other);
    if (o == nullptr) return false;
    o->InitialRotation_Angle = InitialRotation_Angle;
    o->TargetRotation_Angle = TargetRotation_Angle;
    return true;
}

// ---------------------------------------------------------------- KezAnimatorScale

void KezAnimatorScale::Interpolate(const std::vector<float>& values) {
    if (engine::GameObject* t = Target()) t->transform()->SetLocalScale(Lerp3(InitialScale, TargetScale, values));
}

void KezAnimatorScale::Animate(engine::Vector3 initial, engine::Vector3 target) {
    Play();
    InitialScale = initial;
    TargetScale = target;
}

void KezAnimatorScale::ScaleTo(engine::Vector3 target) {
    engine::GameObject* t = Target();
    // As in RotateTo, the start is taken before Play can alter the scale.
    Animate(t != nullptr ? t->transform()->localScale() : InitialScale, target);
}

bool KezAnimatorScale::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    auto* o = dynamic_cast<KezAnimatorScale*>(&other);
    if (o == nullptr) return false;
    o->InitialScale = InitialScale;
    o->TargetScale = TargetScale;
    return true;
}

// ---------------------------------------------------------------- KezAnimatorSetEnable

void KezAnimatorSetEnable::Interpolate(const std::vector<float>& values) {
    // The object is active from an interpolated value of 0.99 up. Going from 0 to 1 it turns on
    // only when the channel is almost at 1; going from 1 to 0 it turns off once the channel has
    // passed about 0.01.
    if (engine::GameObject* t = Target()) t->SetActive(Lerp(initEnable, targetEnable, Clamp01(values[0])) >= 0.99f);
}

bool KezAnimatorSetEnable::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    return dynamic_cast<KezAnimatorSetEnable*>(&other) != nullptr;
}

bool KezAnimatorSetEnable::Reverse(KezAnimator& other) {
    std::swap(initEnable, targetEnable);
    auto* o = dynamic_cast<KezAnimatorSetEnable*>(&other);
    if (o == nullptr) return false;
    o->initEnable = initEnable;
    o->targetEnable = targetEnable;
    return true;
}

// ---------------------------------------------------------------- KezAnimatorSize

kez::UIWidget* KezAnimatorSize::widget() {
    if (!m_widget) m_widget = FindOrAdd<kez::UIWidget>(Target(), true);
    return m_widget.get();
}

// Channel 0 drives the width and channel 1 the height. Clamping keeps an overshooting curve
// between the two sizes; from 10 to 25 at 0.5 the result is 17.5, written as 17.
void KezAnimatorSize::Interpolate(const std::vector<float>& values) {
    kez::UIWidget* w = widget();
    if (w == nullptr) return;
    // Truncated toward zero, as a cast to an integer does.
    const int width = static_cast<int>(Lerp(InitSize.x, TargetSize.x, Clamp01(values[0])));
    const int height = static_cast<int>(Lerp(InitSize.y, TargetSize.y, Clamp01(values[1])));
    w->SetDimensions(width, height);
}

void KezAnimatorSize::OnUpdate() {
    if (!updateTable) return;
    if (!mTable) {
        engine::GameObject* t = Target();
        mTable = t != nullptr ? t->GetComponentInParent<kez::UITable>() : nullptr;
        if (!mTable) {
            // No table above the target: switching the flag off saves searching the parents again
            // on each update.
            updateTable = false;
            return;
        }
    }
    // Set after the step has written the new size, and again on each update while updateTable is
    // on.
    mTable->repositionNow = true;
}

void KezAnimatorSize::Animate(engine::Vector2 initial, engine::Vector2 target) {
    Play();
    InitSize = initial;
    TargetSize = target;
}

bool KezAnimatorSize::CopyTo(KezAnimator& other) {
    if (!KezAnimator::CopyTo(other)) return false;
    auto* o = dynamic_cast<KezAnimatorSize*>(&other);
    if (o == nullptr) return false;
    o->InitSize = InitSize;
    o->TargetSize = TargetSize;
    return true;
}

bool KezAnimatorSize::Reverse(KezAnimator& other) {
    // Both animators end up with the swapped sizes, so this one also runs the other way round from
    // now on.
    std::swap(InitSize, TargetSize);
    auto* o = dynamic_cast<KezAnimatorSize*>(&other);
    if (o == nullptr) return false;
    o->InitSize = InitSize;
    o->TargetSize = TargetSize;
    return true;
}

}  // namespace KezAnimation
