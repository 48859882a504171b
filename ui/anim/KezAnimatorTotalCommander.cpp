/*
 * Runs the animators found on one scene object as a single animation. Starting the group resets
 * and starts them in list order, then hooks the state callback of the one with the greatest total
 * length. Update steps those that are playing, and when the hooked one leaves PLAY the stored
 * finish callback is taken and run. The animator list, the hooked animator and that callback are
 * the state these methods share. Calls into an animator can run outside code that destroys
 * objects, so the stepping loops fetch each animator again by index and watch a reference to the
 * group itself.
 */
#include "ui/anim/KezAnimatorTotalCommander.h"

#include "core/KEZLog.h"
#include "core/ext/DelegateX.h"
#include "platform/scene/ComponentRegistry.h"
#include "ui/TemplateFields.h"

namespace KezAnimation {

namespace {

// The initialiser does the registration during static initialisation; the value true merely gives
// the constant something to hold.
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<KezAnimatorTotalCommander>([](engine::Component& c, const nlohmann::json& f) {
        if (f.is_object())
            kez::template_fields::ReadReference(f, "target", dynamic_cast<KezAnimatorTotalCommander&>(c).target);
    });
    return true;
}();

}  // namespace

// The hook, the callback, the loop flag and the collected list start fresh, so the copy gathers
// animators from its own object on first use.
KezAnimatorTotalCommander::KezAnimatorTotalCommander(const KezAnimatorTotalCommander& other)
    : engine::Behaviour(other), target(other.target) {}

const std::vector<engine::Ref<KezAnimator>>& KezAnimatorTotalCommander::KezAnimatorList() {
    (void)kRegistered;
    if (!collected_) {
        // An empty result counts as collected too, so an animator added to the object later does
        // not join the group.
        collected_ = true;
        for (KezAnimator* a : gameObject()->GetComponents<KezAnimator>()) kezAnimatorList.emplace_back(a);
    }
    return kezAnimatorList;
}

float KezAnimatorTotalCommander::GetAnimationLength(const KezAnimator& a) {
    // With a delay of 0.2, a length of 1 and an interval of 0.5, a looping animator counts 1.7 and
    // a ONCE animator 1.2; a loop counts as one round.
    float length = a.AnimationDelay + a.AnimationLength;
    if (a.LoopMode != KezAnimator::ELoopMode::ONCE) length += a.LoopInterval;
    return length;
}

float KezAnimatorTotalCommander::GetAnimationLength() {
    if (!gameObject()->activeInHierarchy()) return -1;
    float longest = 0;
    for (const auto& a : KezAnimatorList())
        if (a) longest = std::max(longest, GetAnimationLength(*a));
    return longest;
}

bool KezAnimatorTotalCommander::IsPlaying() {
    for (const auto& a : KezAnimatorList())
        if (a && a->IsPlaying()) return true;
    return false;
}

KezAnimator* KezAnimatorTotalCommander::ChooseCritical() {
    float best = 0;
    KezAnimator* key = nullptr;
    for (const auto& a : KezAnimatorList()) {
        if (!a) continue;
        const float length = GetAnimationLength(*a);
        // The null test lets the first live animator win even at length 0, and the strict
        // comparison keeps the earlier of a tie: lengths 0, 2, 2 choose the second.
        if (length > best || key == nullptr) {
            key = a.get();
            best = length;
        }
    }
    return key;
}

void KezAnimatorTotalCommander::LogNoCritical() const {
    kez::KEZLog::LogError("KezAnimatorTotalCommander", "the critical animator cannot be found: {0}",
                          {kez::FormatArg(gameObject()->name())});
}

void KezAnimatorTotalCommander::SetCriticleAnimation(KezAnimator* animator) {
    // Clearing returns early only if nothing was ever assigned; a reference to a destroyed
    // animator also reads as null but still goes on to be reset.
    if (_critical.get() == animator && (animator != nullptr || !_critical.assigned())) return;
    if (KezAnimator* old = _critical.get()) old->OnStateChanged = nullptr;
    _critical = animator;
    if (animator == nullptr) return;
    engine::Ref<KezAnimatorTotalCommander> self(this);
    animator->OnStateChanged = [self](KezAnimator*, KezAnimator::EState oldState, KezAnimator::EState) {
        if (KezAnimatorTotalCommander* group = self.get()) group->OnCriticalStateChanged(oldState);
    };
}

void KezAnimatorTotalCommander::OnCriticalStateChanged(KezAnimator::EState oldState) {
    // The new state is ignored: leaving PLAY for whatever reason counts as the end.
    if (oldState != KezAnimator::EState::PLAY) return;
    SetCriticleAnimation(nullptr);
    // Taken first: a callback stored while this one runs is for the next end.
    Callback callback = std::move(playFinishedCallback);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    playFinishedCallback = nullptr;
    kez::DelegateX::InvokeSafely(callback);
}

void KezAnimatorTotalCommander::PlayAll() {
    if (!gameObject()->activeInHierarchy()) return;
    // Unhooking before the restart keeps the state changes it causes from firing the finish
    // callback. The callback itself stays stored for the coming run.
    SetCriticleAnimation(nullptr);
    const auto& list = KezAnimatorList();
    engine::Ref<KezAnimatorTotalCommander> self(this);
    for (std::size_t i = 0; i < list.size(); ++i) {
        KezAnimator* a = list[i].get();
        if (a == nullptr) continue;
        // Nothing in this class sets the flag back, so it stays on for later runs.
        if (a->LoopMode != KezAnimator::ELoopMode::ONCE) hasLoopAniFlag = true;
        a->OnStateChanged = nullptr;
        a->ResetToInitialState(false);
        // The reset may have destroyed the animator, hence the second lookup.
        if (KezAnimator* again = list[i].get()) again->Play();
        // The list is a member of the group, so it must not be read again once the group is gone.
        if (!self) return;
    }
    KezAnimator* key = ChooseCritical();
    if (key != nullptr) SetCriticleAnimation(key);
    else if (!list.empty()) LogNoCritical();
}

void KezAnimatorTotalCommander::Play(float timeArg) {
    if (!gameObject()->activeInHierarchy()) return;
    SetCriticleAnimation(nullptr);
    const auto& list = KezAnimatorList();
    engine::Ref<KezAnimatorTotalCommander> self(this);
    for (std::size_t i = 0; i < list.size(); ++i) {
        KezAnimator* a = list[i].get();
        if (a == nullptr) continue;
        a->OnStateChanged = nullptr;
        a->ResetToInitialState(false);
        if (KezAnimator* again = list[i].get()) again->Animate(timeArg);
        if (!self) return;
    }
    KezAnimator* key = ChooseCritical();
    if (key != nullptr) SetCriticleAnimation(key);
    else LogNoCritical();
}

void KezAnimatorTotalCommander::SetCriticleFinishedCallback(Callback callback) {
    // Unhooking first defeats the early return for an unchanged animator, so the hook is installed
    // anew. If no animator is found, the new callback is dropped and an older one stays stored.
    SetCriticleAnimation(nullptr);
    KezAnimator* key = ChooseCritical();
    if (key == nullptr) {
        LogNoCritical();
        return;
    }
    SetCriticleAnimation(key);
    playFinishedCallback = std::move(callback);
}

// The hook stays in place, so a change out of PLAY made by Stop also reaches the finish callback.
void KezAnimatorTotalCommander::StopAll() {
    const auto& list = KezAnimatorList();
    engine::Ref<KezAnimatorTotalCommander> self(this);
    for (std::size_t i = 0; i < list.size() && self; ++i)
        if (KezAnimator* a = list[i].get()) a->Stop();
}

void KezAnimatorTotalCommander::FinishAll() {
    const auto& list = KezAnimatorList();
    engine::Ref<KezAnimatorTotalCommander> self(this);
    for (std::size_t i = 0; i < list.size() && self; ++i)
        if (KezAnimator* a = list[i].get()) a->Finish();
}

void KezAnimatorTotalCommander::ResetAll() {
    if (!gameObject()->activeInHierarchy()) return;
    // Decided once before the loop, so all animators get the same value even if a reset changes
    // what is playing.
    const bool force = !IsPlaying();
    const auto& list = KezAnimatorList();
    engine::Ref<KezAnimatorTotalCommander> self(this);
    for (std::size_t i = 0; i < list.size() && self; ++i)
        if (KezAnimator* a = list[i].get()) a->ResetToInitialState(force);
}

engine::GameObject* KezAnimatorTotalCommander::Target() {
    // Without a live target the group adopts its own object and stores it, so after
    // SetTarget(null) the next call here returns that object.
    if (!target) target = gameObject();
    return target.get();
}

void KezAnimatorTotalCommander::SetTarget(engine::GameObject* object) {
    target = object;
    SetChildrenTarget(object);
}

void KezAnimatorTotalCommander::SetChildrenTarget(engine::GameObject* object) {
    for (const auto& a : KezAnimatorList())
        if (a) a->SetTarget(object);
}

void KezAnimatorTotalCommander::Update() {
    // A callback run inside a step may destroy this group, its object or
    // any animator: each step is checked.
    engine::Ref<KezAnimatorTotalCommander> self(this);
    const auto& list = KezAnimatorList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        KezAnimator* a = list[i].get();
        // The state is read at each animator's turn, so one started by an earlier step of this
        // pass is already advanced in the same frame.
        if (a == nullptr || !a->IsPlaying()) continue;
        a->UpdateSelf();
        if (!self || IsDestroyRequested() || gameObject()->IsDestroyRequested()) return;
    }
}

// The stored callback survives disabling and waits until an animator is hooked again; destruction
// drops it as well.
void KezAnimatorTotalCommander::OnDisable() { SetCriticleAnimation(nullptr); }

void KezAnimatorTotalCommander::OnDestroy() {
    SetCriticleAnimation(nullptr);
    playFinishedCallback = nullptr;
}

}  // namespace KezAnimation
