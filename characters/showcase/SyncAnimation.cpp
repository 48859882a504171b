/*
 * Groups animations by key in one shared dictionary and aligns their playback. Becoming enabled or
 * visible calls Join, which enters the member in the list of its key; becoming disabled, invisible
 * or destroyed calls Leave. Both clear `mSync`, and the next LateUpdate then does a single
 * alignment pass and sets it again. List order matters, since the front member sets the time for
 * the others.
 */
#include "characters/showcase/SyncAnimation.h"

#include <algorithm>

#include "core/KEZLog.h"
#include "platform/loop/ResetList.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"

namespace kez {
namespace {

// The transparent comparison lets a string_view be looked up without building a string first.
std::map<std::string, SyncAnimation::List, std::less<>> g_dict;

const bool kResetRegistered = engine::ResetList::Add("SyncAnimation", [] { g_dict.clear(); });

}  // namespace

SyncAnimation::SyncAnimation() { RegisterHandlers(); }

// `joinedKey_` stays empty because the copy is in no list yet, and `state_` stays null so that the
// copy does not use a state found for another animation.
SyncAnimation::SyncAnimation(const SyncAnimation& other)
    : Behaviour(other), mAnim(other.mAnim), mKey(other.mKey), mSync(other.mSync) {
    // Handlers are copied with the component; the state is looked up anew.
}

void SyncAnimation::RegisterHandlers() {
    RegisterMessage<SyncAnimation>("OnBecameVisible", &SyncAnimation::Join);
    RegisterMessage<SyncAnimation>("OnBecameInvisible", &SyncAnimation::Leave);
}

std::map<std::string, SyncAnimation::List, std::less<>>& SyncAnimation::AnimationDict() { return g_dict; }

SyncAnimation::List& SyncAnimation::GetList(std::string_view key) {
    auto it = g_dict.find(key);
    // Adding further keys to a std::map leaves references to existing lists valid, so callers may
    // hold on to the result meanwhile.
    if (it == g_dict.end()) it = g_dict.emplace(std::string(key), List{}).first;
    return it->second;
}

bool SyncAnimation::AddToList(std::string_view key, SyncAnimation* member) {
    if (!member) {
        KEZLog::Error("SyncAnimation", "refused to add no member to the list of \"{0}\"", std::string(key));
        return false;
    }
    List& list = GetList(key);
    if (std::none_of(list.begin(), list.end(), [&](const auto& m) { return m.get() == member; }))
        list.emplace_back(member);
    return true;
}

void SyncAnimation::RemoveFromList(std::string_view key, SyncAnimation* member) {
    auto it = g_dict.find(key);
    if (it == g_dict.end() || !member) return;
    // Members destroyed meanwhile go too.
    std::erase_if(it->second, [&](const auto& m) { return !m || m.get() == member; });
}

engine::Animation* SyncAnimation::anim() {
    if (!mAnim) mAnim = GetComponent<engine::Animation>();
    return mAnim.get();
}

const std::string& SyncAnimation::key() {
    if (mKey.empty()) {
        engine::Animation* a = anim();
        if (a && a->clip()) mKey = a->clip()->name();
    }
    return mKey;
}

// The stored pointer is only compared with the animation's current states, not dereferenced, so
// the check also works after the state was destroyed.
engine::AnimationState* SyncAnimation::state() {
    engine::Animation* a = anim();
    const std::string& k = key();
    // A state that its animation no longer holds is looked up again.
    if (state_ &&
        (stateOwner_.get() != a || stateKey_ != k || !a ||
         std::none_of(a->states().begin(), a->states().end(), [&](const auto& s) { return s.get() == state_; })))
        state_ = nullptr;
    if (!state_ && a) {
        state_ = a->GetState(k);
        stateOwner_ = a;
        stateKey_ = k;
    }
    return state_;
}

void SyncAnimation::Join() {
    mSync = false;
    // Without a state of its key there is nothing to keep in step.
    if (!state()) return;
    // The state() call above has already filled `mKey` from the clip if it was empty. A member
    // whose key changed leaves its old list first, so that Join does not leave it in two.
    if (!joinedKey_.empty() && joinedKey_ != mKey) RemoveFromList(joinedKey_, this);
    joinedKey_ = mKey;
    AddToList(mKey, this);
}

void SyncAnimation::Leave() {
    mSync = false;
    // Uses the key it joined under, since `mKey` may have changed. A second Leave finds
    // `joinedKey_` empty and removes nothing.
    if (!joinedKey_.empty()) RemoveFromList(joinedKey_, this);
    joinedKey_.clear();
}

void SyncAnimation::Start() {
    if (gameObject() && !gameObject()->GetComponent<engine::MeshRenderer>())
        gameObject()->AddComponent<engine::MeshRenderer>();
}

void SyncAnimation::OnEnable() { Join(); }

void SyncAnimation::OnDisable() { Leave(); }

void SyncAnimation::OnDestroy() { Leave(); }

void SyncAnimation::LateUpdate() {
    if (mSync) return;
    mSync = true;
    // Copied, because the state() calls below can fill in `mKey`.
    const std::string k = joinedKey_.empty() ? key() : joinedKey_;
    auto found = g_dict.find(k);
    if (found == g_dict.end()) return;
    List& list = found->second;
    // Destroyed members go first, as the code below dereferences the front and the rest without
    // testing them.
    std::erase_if(list, [](const auto& m) { return !m; });
    if (list.size() < 2) return;
    engine::AnimationState* first = list.front()->state();
    if (!first) return;
    // If the front member is at 0.25, the later members that have a state are set to 0.25 too.
    const float t = first->normalizedTime();
    for (std::size_t i = 1; i < list.size(); ++i)
        if (engine::AnimationState* s = list[i]->state()) s->SetNormalizedTime(t);
}

}  // namespace kez
