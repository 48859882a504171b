/*
 * Binds the concrete animators and the group that plays several of them, building on the base
 * class KezAnimator. Most of the kinds differ only in the value they move between, so their
 * bindings repeat one shape: start and target as fields, and Animate in a form for a time and a
 * form for a pair of values. The group's binding turns its internal handles into plain pointers
 * for scripts. BindKinds runs before BindGroup, and both count on KezAnimator being bound already.
 */
#include "scripting/KezAnimatorKindsBinding.h"

#include "platform/anim/Animation.h"
#include "platform/lua/Lua.h"
#include "scripting/EngineValues.h"
#include "ui/anim/KezAnimatorKinds.h"
#include "ui/anim/KezAnimatorTotalCommander.h"

namespace kez {

namespace {

using namespace KezAnimation;
using engine::LuaClass;

// KezBaseAnimator comes first because KezAnimatorAlpha names it as its base; the other kinds
// derive from KezAnimator directly.
void BindKinds(engine::LuaState& state) {
    using B = KezBaseAnimator;
    // The target animation sits in a handle, so the property passes a plain pointer in both
    // directions.
    LuaClass<B>(state, "KezAnimation.KezBaseAnimator")
        .Inherits<KezAnimator>()
        .Field("animationName", &B::animationName)
        .Property(
            "targetAnimation", [](const B& b) { return b.targetAnimation.get(); },
            [](B& b, engine::Animation* a) { b.targetAnimation = a; })
        .Field("animation_delayTime", &B::animation_delayTime)
        .Field("animation_intervalTime", &B::animation_intervalTime);

    using Al = KezAnimatorAlpha;
    // The number of arguments picks the form: Animate(0.5) passes a time, Animate(0, 1) passes a
    // start and an end alpha.
    LuaClass<Al>(state, "KezAnimation.KezAnimatorAlpha")
        .Inherits<B>()
        .Method(
            "Animate", [](Al& a, float timeArg) { a.Animate(timeArg); },
            [](Al& a, float from, float to) { a.Animate(from, to); })
        .Field("InitAlpha", &Al::InitAlpha)
        .Field("TargetAlpha", &Al::TargetAlpha);

    using M = KezAnimatorMovement;
    // The two-argument Animate takes whole vectors. The lambdas are needed to pick one overload
    // each, as the bare name Animate would be ambiguous.
    LuaClass<M>(state, "KezAnimation.KezAnimatorMovement")
        .Inherits<KezAnimator>()
        .Method(
            "Animate", [](M& m, float timeArg) { m.Animate(timeArg); },
            [](M& m, engine::Vector3 from, engine::Vector3 to) { m.Animate(from, to); })
        .Method("MoveTo", &M::MoveTo)
        .Field("InitialPosition", &M::InitialPosition)
        .Field("TargetPosition", &M::TargetPosition)
        .Field("UseWorldSpacePosition", &M::UseWorldSpacePosition)
        .Field("IncludeZ", &M::IncludeZ);

    using R = KezAnimatorRotation;
    // Same shape as the movement kind, with the vectors holding angles.
    LuaClass<R>(state, "KezAnimation.KezAnimatorRotation")
        .Inherits<KezAnimator>()
        .Method(
            "Animate", [](R& r, float timeArg) { r.Animate(timeArg); },
            [](R& r, engine::Vector3 from, engine::Vector3 to) { r.Animate(from, to); })
        .Method("RotateTo", &R::RotateTo)
        .Field("InitialRotation_Angle", &R::InitialRotation_Angle)
        .Field("TargetRotation_Angle", &R::TargetRotation_Angle);

    using S = KezAnimatorScale;
    LuaClass<S>(state, "KezAnimation.KezAnimatorScale")
        .Inherits<KezAnimator>()
        .Method(
            "Animate", [](S& s, float timeArg) { s.Animate(timeArg); },
            [](S& s, engine::Vector3 from, engine::Vector3 to) { s.Animate(from, to); })
        .Method("ScaleTo", &S::ScaleTo)
        .Field("InitialScale", &S::InitialScale)
        .Field("TargetScale", &S::TargetScale);

    using E = KezAnimatorSetEnable;
    // Adds no Animate of its own, so scripts use the one bound for KezAnimator.
    LuaClass<E>(state, "KezAnimation.KezAnimatorSetEnable")
        .Inherits<KezAnimator>()
        .Field("initEnable", &E::initEnable)
        .Field("targetEnable", &E::targetEnable);

    using Z = KezAnimatorSize;
    // Sizes are Vector2, unlike the three-part vectors of movement, rotation and scale. The widget
    // has a getter only.
    LuaClass<Z>(state, "KezAnimation.KezAnimatorSize")
        .Inherits<KezAnimator>()
        .Method(
            "Animate", [](Z& z, float timeArg) { z.Animate(timeArg); },
            [](Z& z, engine::Vector2 from, engine::Vector2 to) { z.Animate(from, to); })
        .Field("updateTable", &Z::updateTable)
        .Field("InitSize", &Z::InitSize)
        .Field("TargetSize", &Z::TargetSize)
        .Property("widget", [](Z& z) { return z.widget(); });
}

void BindGroup(engine::LuaState& state) {
    using G = KezAnimatorTotalCommander;
    // GetAnimationLength with an argument ignores the group it is called on and measures the given
    // animator; a null animator counts as 0 seconds.
    LuaClass<G>(state, "KezAnimation.KezAnimatorTotalCommander")
        .Inherits<engine::Behaviour>()
        .Method(
            "GetAnimationLength", [](G& g) { return g.GetAnimationLength(); },
            [](G&, KezAnimator* a) { return a != nullptr ? G::GetAnimationLength(*a) : 0.0f; })
        .Method("PlayAll", &G::PlayAll)
        .Method("StopAll", &G::StopAll)
        .Method("ResetAll", &G::ResetAll)
        .Method("FinishAll", &G::FinishAll)
        .Method("Play", [](G& g, float timeArg) { g.Play(timeArg); })
        .Field("playFinishedCallback", &G::playFinishedCallback)
        .Property(
            "Target", [](G& g) { return g.Target(); }, [](G& g, engine::GameObject* o) { g.SetTarget(o); })
        .Property("IsPlaying", [](G& g) { return g.IsPlaying(); })
        .Property("hasLoopAni", &G::hasLoopAni)
        .Property("KezAnimatorList", [](G& g) {
            // Each read builds a new list of plain pointers, so adding or removing entries in the
            // script's list leaves the group's own list as it was.
            std::vector<KezAnimator*> out;
            for (const auto& a : g.KezAnimatorList()) out.push_back(a.get());
            return out;
        });
}

}  // namespace

void RegisterKezAnimatorKinds(engine::LuaState& state) {
    // Each kind inherits from KezAnimator directly or through KezBaseAnimator, which is why
    // RegisterKezAnimator has to come earlier.
    BindKinds(state);
    BindGroup(state);
}

}  // namespace kez
