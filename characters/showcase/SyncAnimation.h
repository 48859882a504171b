#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// Keeps the legacy animations that play one clip in step: every visible,
// enabled member joins the list of its key, and late in the frame after a
// member joined, every later member takes the first member's normalized time.
// The key is `mKey`, or the name of the animation's default clip.
class SyncAnimation : public engine::Behaviour {
public:
    ENGINE_COMPONENT(SyncAnimation)
    SyncAnimation();
    SyncAnimation(const SyncAnimation& other);

    using List = std::vector<engine::Ref<SyncAnimation>>;

    engine::Ref<engine::Animation> mAnim;
    std::string mKey;
    bool mSync = false;

    // The legacy animation of this object (found on first use when unset).
    engine::Animation* anim();
    // mKey, else the default clip's name (then kept in mKey); empty without
    // either.
    const std::string& key();
    // The animation's state of the key, looked up once (again when the
    // animation or the key changed); null when there is none.
    engine::AnimationState* state();

    // The list of a key, made empty on first use.
    static List& GetList(std::string_view key);
    // A member joins once; false (with a line in the log) for no member.
    static bool AddToList(std::string_view key, SyncAnimation* member);
    static void RemoveFromList(std::string_view key, SyncAnimation* member);
    static std::map<std::string, List, std::less<>>& AnimationDict();

protected:
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void LateUpdate() override;

private:
    void RegisterHandlers();
    void Join();
    void Leave();
    // The state found, with the animation and key it was found for.
    engine::AnimationState* state_ = nullptr;
    engine::Ref<engine::Animation> stateOwner_;
    std::string stateKey_;
    // The list this member joined (the key may change meanwhile).
    std::string joinedKey_;
};

}  // namespace kez
