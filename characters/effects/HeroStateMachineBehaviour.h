#pragma once

#include <any>
#include <string>

#include "platform/anim/Animator.h"

namespace kez {

// On an animator state: tells the components on the animator's object which
// state it enters ("enter_" + stateName) and leaves ("exit_" + stateName)
// through the message "AnimationEvent". An object without a receiver is the
// engine's error. Made from controller data as "HeroStateMachineBehaviour"
// with the field "stateName".
class HeroStateMachineBehaviour : public engine::StateMachineBehaviour {
public:
    static constexpr const char* kMessage = "AnimationEvent";
    // The prefixes of the message's text ("enter_", "exit_"); defined with
    // the behaviour's registration, so that every receiver brings it along.
    static const std::string kEnterPrefix;
    static const std::string kExitPrefix;
    std::string stateName;

    // Makes `receiver` (a component with AnimationEvent(text)) take the message.
    template <class Receiver>
    static void Receive(Receiver& receiver) {
        receiver.RegisterMessage(kMessage, [](engine::Component& self, const std::any& argument) {
            if (const auto* text = std::any_cast<std::string>(&argument))
                static_cast<Receiver&>(self).AnimationEvent(*text);
        });
    }

    void OnStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo& stateInfo, int layerIndex) override;
    void OnStateExit(engine::Animator& animator, const engine::AnimatorStateInfo& stateInfo, int layerIndex) override;
};

}  // namespace kez
