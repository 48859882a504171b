/*
 * Reports an animator's state changes to the components on its object as text messages. Entering a
 * state with stateName "idle" sends "enter_idle", and leaving it sends "exit_idle". The
 * controllers that call Receive get the text in their AnimationEvent.
 */
#include "characters/effects/HeroStateMachineBehaviour.h"

#include <any>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/scene/GameObject.h"

namespace kez {

const std::string HeroStateMachineBehaviour::kEnterPrefix = "enter_";
const std::string HeroStateMachineBehaviour::kExitPrefix = "exit_";

namespace {

const bool kRegistered = [] {
    engine::StateMachineBehaviour::Register("HeroStateMachineBehaviour", [](const nlohmann::json& fields) {
        auto behaviour = std::make_unique<HeroStateMachineBehaviour>();
        if (fields.is_object()) behaviour->stateName = fields.value("stateName", std::string());
        return behaviour;
    });
    return true;
}();

// The argument must hold a std::string exactly: Receive unpacks it with any_cast<std::string>,
// which yields null for a const char*, and the message would then be dropped without a sign.
void Send(engine::Animator& animator, std::string text) {
    animator.gameObject()->SendMessage(HeroStateMachineBehaviour::kMessage, std::any(std::move(text)),
                                       engine::SendMessageOptions::RequireReceiver);
}

}  // namespace

void HeroStateMachineBehaviour::OnStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo&, int) {
    Send(animator, kEnterPrefix + stateName);
}

void HeroStateMachineBehaviour::OnStateExit(engine::Animator& animator, const engine::AnimatorStateInfo&, int) {
    Send(animator, kExitPrefix + stateName);
}

}  // namespace kez
