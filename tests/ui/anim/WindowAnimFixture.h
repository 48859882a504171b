#pragma once

// Windows animated by groups of real kinds on the virtual clock: a scheduler
// for the delays, alpha animators on real widgets, and the log's errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "ui/anim/KezAnimationCommonTrigger.h"
#include "ui/anim/KezAnimatorKinds.h"
#include "ui/anim/KezAnimatorTotalCommander.h"
#include "ui/toolkit/UIWidget.h"

namespace KezAnimation::test {

class WindowAnimTest : public ::testing::Test {
protected:
    using Trigger = KezAnimationCommonTrigger;
    using Type = CommonTriggerType;

    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        kez::KEZCo::Reset();
        engine::GameObject::Create("Scheduler")->AddComponent<kez::KEZScheduler>();
        log_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors.push_back(text);
        });
        window = engine::GameObject::Create("window");
    }
    void TearDown() override {
        engine::Debug::RemoveListener(log_);
        engine::PlayerLoop::Reset();
        kez::KEZCo::Reset();
    }

    static engine::GameObject* Child(engine::GameObject* parent, const std::string& name) {
        engine::GameObject* go = engine::GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    }
    // A group on a new child whose alpha animator fades the child's widget
    // from 0 to 1 in `length` seconds (looping when asked).
    KezAnimatorTotalCommander* Group(const std::string& name, float length = 1, bool loop = false,
                                     engine::GameObject* parent = nullptr) {
        engine::GameObject* go = Child(parent != nullptr ? parent : window, name);
        go->AddComponent<kez::UIWidget>();
        auto* alpha = go->AddComponent<KezAnimatorAlpha>();
        alpha->InitAlpha = 0;
        alpha->TargetAlpha = 1;
        alpha->AnimationLength = length;
        if (loop) alpha->LoopMode = KezAnimator::ELoopMode::LOOP;
        return go->AddComponent<KezAnimatorTotalCommander>();
    }
    static float Alpha(KezAnimatorTotalCommander* group) {
        return group->gameObject()->GetComponent<kez::UIWidget>()->alpha();
    }
    // An entry of `type` with the groups, each after its delay.
    static Trigger::Entry Entry(Type type, const std::vector<std::pair<KezAnimatorTotalCommander*, float>>& groups) {
        auto entry = std::make_shared<Trigger::KezAnimTrigger>();
        entry->triggerType = type;
        for (const auto& [group, delay] : groups) {
            auto item = std::make_shared<Trigger::KezAnimTrigger_KezAnim>();
            item->kezTotalCommander = group;
            item->delay = delay;
            entry->kezTotalCommanderList.push_back(item);
        }
        return entry;
    }
    // Frames of 1/16 s (below the animators' step cap, exact in binary).
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(0.0625);
    }

    engine::GameObject* window = nullptr;
    std::vector<std::string> errors;

private:
    engine::LogListenerId log_ = 0;
};

}  // namespace KezAnimation::test
