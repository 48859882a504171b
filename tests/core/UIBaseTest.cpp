/*
 * Checks that closing a window is handed to an installed registry callback, and that without one
 * the window's object is destroyed.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/UIBase.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"

namespace kez {
namespace {

class UIBaseTest : public ::testing::Test {
protected:
    void SetUp() override { engine::PlayerLoop::Reset(); }
    void TearDown() override { engine::PlayerLoop::Reset(); }
};

TEST_F(UIBaseTest, WithoutARegistryAWindowClosesByDisposingItself) {
    engine::GameObject* go = engine::GameObject::Create("ui_tip");
    auto* window = go->AddComponent<UIBase>();
    window->SetUIName("ui_tip");
    // The reference turns false once the object is destroyed, which the raw pointer could not
    // show.
    engine::Ref<engine::GameObject> object(go);
    window->Close();
    engine::PlayerLoop::Step(0.1);  // destroyed at the end of the frame
    EXPECT_FALSE(object);
}

TEST_F(UIBaseTest, AnInstalledRegistryClosesTheWindow) {
    engine::GameObject* go = engine::GameObject::Create("ui_tip");
    auto* window = go->AddComponent<UIBase>();
    window->SetUIName("ui_tip");
    std::string closed;
    // Its address is the key that ties Remove to Install; the value does not matter.
    const int registry = 0;
    UIBase::RegistryClose().Install(&registry, [&](UIBase& w) { closed = w.UIName(); });
    window->Close();
    // Must happen before the test ends, because the installed lambda refers to the local variable
    // closed.
    UIBase::RegistryClose().Remove(&registry);
    EXPECT_EQ(closed, "ui_tip");
    engine::PlayerLoop::Step(0.1);
    EXPECT_NE(go->GetComponent<UIBase>(), nullptr);  // the registry decides; this one kept it
}

}  // namespace
}  // namespace kez
