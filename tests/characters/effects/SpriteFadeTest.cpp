// The sprite fade trigger with real colliders and trigger messages, against
// a double-precision model of its fade, at 0, 1 and 2 fixed steps per frame;
// and the material fade-in.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "characters/effects/MaterialTweenAlpha.h"
#include "characters/effects/SpriteFadeTrigger.h"
#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/GameObject.h"

namespace kez {
namespace {

using engine::GameObject;
using engine::Vector3;

constexpr float kFixed = 1.0f / 64;
const Vector3 kInside{0, 0, 0}, kOutside{10, 0, 0};

// Moves its object, or runs an action, at given fixed steps (counted from
// 1), before the step's trigger messages.
class StepMover : public engine::Behaviour {
public:
    ENGINE_COMPONENT(StepMover)
    std::vector<std::pair<int, Vector3>> moves;
    std::vector<std::pair<int, std::function<void()>>> actions;
    int step = 0;

protected:
    void FixedUpdate() override {
        ++step;
        for (const auto& [at, where] : moves)
            if (at == step) transform()->SetPosition(where);
        for (const auto& [at, action] : actions)
            if (at == step) action();
    }
};

// The fade as specified, in doubles: the routine's first pass runs in the
// trigger message (a fixed step), then once a frame.
struct FadeModel {
    double alpha = 1, start = 1, target = 1, timer = 0, time = 0;
    bool running = false;
    void FadeTo(double to, double stepTime) {
        start = alpha;
        target = to;
        time = std::fabs(to - alpha) / (1 - 0.3);
        timer = 0;
        running = time > 0;
        if (!running) alpha = to;
        else Pass(stepTime);
    }
    void Pass(double dt) {
        if (!running) return;
        if (timer <= time) {
            alpha = start + (target - start) * std::min(timer / time, 1.0);
            timer += dt;
        } else {
            alpha = target;
            running = false;
        }
    }
};

class SpriteFadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        engine::Time::SetFixedDeltaTime(kFixed);
        GameObject::Create("App")->AddComponent<KEZScheduler>();
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors_.push_back(text);
        });
        GameObject* tree = GameObject::Create("Tree");
        tree->AddComponent<engine::BoxCollider>()->isTrigger = true;
        trigger_ = tree->AddComponent<SpriteFadeTrigger>();
        for (const char* name : {"leaves", "trunk"}) {
            GameObject* part = GameObject::Create(name);
            part->transform()->SetParent(tree->transform());
            part->AddComponent<engine::SpriteRenderer>();
        }
        trigger_->Execute();
        ASSERT_EQ(trigger_->renders.size(), 2u);
    }
    void TearDown() override {
        engine::Debug::RemoveListener(logId_);
        engine::PlayerLoop::Reset();
        engine::Time::SetFixedDeltaTime(0.02f);
    }
    // A body outside the volume, moved by its StepMover.
    StepMover* Body(const std::string& name) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetPosition(kOutside);
        go->AddComponent<engine::BoxCollider>();
        go->AddComponent<engine::Rigidbody>();
        return go->AddComponent<StepMover>();
    }
    // The alpha on each renderer; the same on both.
    float Alpha() const {
        engine::MaterialPropertyBlock block;
        trigger_->renders[1]->GetPropertyBlock(block);
        engine::MaterialPropertyBlock first;
        trigger_->renders[0]->GetPropertyBlock(first);
        EXPECT_EQ(first.GetFloat("_AlphaAdjustment"), block.GetFloat("_AlphaAdjustment"));
        return block.HasFloat("_AlphaAdjustment") ? block.GetFloat("_AlphaAdjustment") : 1;
    }
    SpriteFadeTrigger* trigger_ = nullptr;
    std::vector<std::string> errors_;
    engine::LogListenerId logId_ = 0;
};

// In and out, frame by frame against the model: frames of one fixed step.
TEST_F(SpriteFadeTest, EnteringFadesToAThirdInASecondAndLeavingHalfwayFadesBackFromThere) {
    StepMover* body = Body("walker");
    FadeModel model;
    engine::PlayerLoop::Step(kFixed);
    body->transform()->SetPosition(kInside);
    engine::PlayerLoop::Step(kFixed);  // enters in this frame's fixed step
    model.FadeTo(0.3, kFixed);
    for (int frame = 1; frame < 32; ++frame) {
        engine::PlayerLoop::Step(kFixed);
        model.Pass(kFixed);
        ASSERT_NEAR(Alpha(), model.alpha, 1e-6) << frame;
    }
    // Out in the 32nd frame: the fade reaches 0.65 in it (half a second) and
    // the fade back starts at its end.
    body->transform()->SetPosition(kOutside);
    engine::PlayerLoop::Step(kFixed);
    model.Pass(kFixed);
    EXPECT_NEAR(model.alpha, 0.65, 1e-9);
    model.FadeTo(1, kFixed);
    EXPECT_NEAR(trigger_->fadeTime, 0.5, 1e-6);
    ASSERT_NEAR(Alpha(), model.alpha, 1e-6);
    for (int i = 0; i < 40; ++i) {
        engine::PlayerLoop::Step(kFixed);
        model.Pass(kFixed);
        ASSERT_NEAR(Alpha(), model.alpha, 1e-6) << i;
    }
    EXPECT_EQ(Alpha(), 1);
}

// Two inside, one leaves: translucent still, whichever was made first and
// however many fixed steps a frame holds; when the other leaves it fades back.
TEST_F(SpriteFadeTest, OneLeavingWhileAnotherStaysKeepsItTranslucent) {
    for (bool leaverFirst : {true, false}) {
        for (double frame : {kFixed / 2.0, double(kFixed), kFixed * 2.0}) {
            SCOPED_TRACE(testing::Message() << "leaver made first " << leaverFirst << ", frame " << frame);
            StepMover* leaver = leaverFirst ? Body("leaver") : nullptr;
            StepMover* stayer = Body("stayer");
            if (!leaverFirst) leaver = Body("leaver");
            leaver->transform()->SetPosition(kInside);
            stayer->transform()->SetPosition(kInside);
            for (int i = 0; i < 200; ++i) engine::PlayerLoop::Step(frame);
            ASSERT_FLOAT_EQ(Alpha(), 0.3f);
            leaver->transform()->SetPosition(kOutside);
            for (int i = 0; i < 200; ++i) {
                engine::PlayerLoop::Step(frame);
                ASSERT_FLOAT_EQ(Alpha(), 0.3f) << i;
            }
            stayer->transform()->SetPosition(kOutside);
            for (int i = 0; i < 300; ++i) engine::PlayerLoop::Step(frame);
            EXPECT_FLOAT_EQ(Alpha(), 1);
            EXPECT_EQ(trigger_->InsideCount(), 0);
            engine::Object::DestroyImmediate(leaver->gameObject());
            engine::Object::DestroyImmediate(stayer->gameObject());
        }
    }
}

TEST_F(SpriteFadeTest, LeavingAndComingBackInOneFrameChangesNothing) {
    StepMover* body = Body("walker");
    body->transform()->SetPosition(kInside);
    for (int i = 0; i < 100; ++i) engine::PlayerLoop::Step(kFixed);
    ASSERT_FLOAT_EQ(Alpha(), 0.3f);
    // Out at the next fixed step, in again at the one after, in one frame.
    body->moves = {{body->step + 1, kOutside}, {body->step + 2, kInside}};
    engine::PlayerLoop::Step(kFixed * 2);
    for (int i = 0; i < 100; ++i) {
        engine::PlayerLoop::Step(kFixed);
        ASSERT_TRUE(std::isfinite(Alpha()));
        ASSERT_FLOAT_EQ(Alpha(), 0.3f) << i;
    }
}

// A second entry at the alpha already reached sets it at once: no 0 ÷ 0.
TEST_F(SpriteFadeTest, ASecondEntryWritesOnlyFiniteValues) {
    StepMover* first = Body("first");
    first->transform()->SetPosition(kInside);
    for (int i = 0; i < 100; ++i) engine::PlayerLoop::Step(kFixed);
    StepMover* second = Body("second");
    second->transform()->SetPosition(kInside);
    for (int i = 0; i < 10; ++i) {
        engine::PlayerLoop::Step(kFixed);
        ASSERT_TRUE(std::isfinite(Alpha()));
        EXPECT_FLOAT_EQ(Alpha(), 0.3f);
    }
    EXPECT_EQ(trigger_->fadeTime, 0);
    EXPECT_EQ(trigger_->InsideCount(), 2);
}

TEST_F(SpriteFadeTest, TheExitWaitEndsWithTheTriggerAndThePoolMakesItOpaque) {
    StepMover* body = Body("walker");
    body->transform()->SetPosition(kInside);
    for (int i = 0; i < 100; ++i) engine::PlayerLoop::Step(kFixed);
    const std::string key = trigger_->exit_wait_key;
    EXPECT_EQ(key, "DO_SPRITE_FADE_" + std::to_string(trigger_->gameObject()->GetInstanceID()));
    // Taken back by its pool while translucent: opaque, no one inside.
    trigger_->gameObject()->SendMessage("OnDiscreate");
    EXPECT_EQ(Alpha(), 1);
    EXPECT_EQ(trigger_->currentAlpha, 1);
    EXPECT_EQ(trigger_->InsideCount(), 0);
    // An exit, then the trigger destroyed before the frame's end.
    bool pending = false;
    body->moves = {{body->step + 1, kOutside}};
    body->actions = {{body->step + 2, [&] {
                          pending = KEZCo::IsWaitCoroutine(key);
                          engine::Object::DestroyImmediate(trigger_->gameObject());
                      }}};
    engine::PlayerLoop::Step(kFixed * 2);
    EXPECT_TRUE(pending);
    EXPECT_FALSE(KEZCo::IsWaitCoroutine(key));
    for (int i = 0; i < 5; ++i) engine::PlayerLoop::Step(kFixed);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SpriteFadeTest, TheMaterialFadeRestartsFromItsStartWhenEnabled) {
    GameObject* bare = GameObject::Create("Bare");
    bare->AddComponent<MaterialTweenAlpha>();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "[ERROR][MaterialTweenAlpha] CANNOT get Renderer component");

    GameObject* go = GameObject::Create("Glow");
    go->SetActive(false);
    auto* renderer = go->AddComponent<engine::MeshRenderer>();
    auto shared = std::make_shared<engine::Material>(engine::Shader::Create("Test/Glow"));
    shared->SetColor(engine::Color(0.5f, 0.25f, 1, 1));
    renderer->SetSharedMaterial(shared);
    auto* fade = go->AddComponent<MaterialTweenAlpha>();
    fade->from = 0.2f;
    fade->to = 1;
    fade->duration = 0.5f;
    go->SetActive(true);
    const auto material = renderer->sharedMaterial();
    ASSERT_NE(material, shared);  // its own copy
    EXPECT_EQ(material->color(), engine::Color(0.5f, 0.25f, 1, 0.2f));
    for (int i = 0; i < 16; ++i) engine::PlayerLoop::Step(1.0 / 64);
    EXPECT_NEAR(material->color().a, 0.6f, 1e-5);  // linear, halfway
    go->SetActive(false);
    for (int i = 0; i < 16; ++i) engine::PlayerLoop::Step(1.0 / 64);
    EXPECT_NEAR(material->color().a, 0.6f, 1e-5);  // stopped where it was
    go->SetActive(true);
    EXPECT_FLOAT_EQ(material->color().a, 0.2f);
    for (int i = 0; i < 40; ++i) engine::PlayerLoop::Step(1.0 / 64);
    EXPECT_FLOAT_EQ(material->color().a, 1);
    EXPECT_EQ(shared->color().a, 1);  // the shared material untouched
}

}  // namespace
}  // namespace kez
