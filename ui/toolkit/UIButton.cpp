/*
 * Runs a button's click list and updates its caption, icon and enabled state. OnClick publishes
 * the button through gCurrent while its list executes, and that pointer is shared by all buttons.
 * Caption and icon are looked up by child name on each call, so a missing child makes the
 * operation do nothing.
 */
#include "ui/toolkit/UIButton.h"

#include "platform/loop/ResetList.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UISprite.h"

namespace kez {
namespace {

UIButton* gCurrent = nullptr;
const bool kResetRegistered = engine::ResetList::Add("UIButton", [] { gCurrent = nullptr; });

template <class T>
T* ChildComponent(const engine::Transform* t, std::string_view name) {
    const engine::Transform* child = t->Find(name);
    return child ? child->gameObject()->GetComponent<T>() : nullptr;
}

}  // namespace

UIButton::UIButton() { RegisterMessage<UIButton>("OnClick", &UIButton::OnClick); }

UIButton* UIButton::current() { return gCurrent; }

void UIButton::OnClick() {
    // A click that arrives while any button's list is running is dropped, so click lists never
    // nest.
    if (gCurrent || !isEnabled()) return;
    gCurrent = this;
    EventDelegate::Execute(onClick, this);
    gCurrent = nullptr;
}

UILabel* UIButton::GetLabel() const { return ChildComponent<UILabel>(transform(), "button_label"); }
UISprite* UIButton::GetSprite() const { return ChildComponent<UISprite>(transform(), "button_sprite"); }

void UIButton::SetText(std::optional<std::string_view> text, bool style) {
    UILabel* label = GetLabel();
    if (!label) return;
    label->SetText(text);
    if (style) {
        label->SetEffectStyle(UILabel::Effect::Shadow);
        label->SetEffectColor({0, 0, 0, 0.9f});
        label->SetEffectDistance({-2, 2});
    }
}

void UIButton::SetSprite(const std::string& atlasName, const std::string& spriteName) {
    UISprite* sprite = GetSprite();
    if (!sprite) return;
    sprite->SetEnabled(true);
    // An atlas named Common gives the path Atlases/Common/Common.
    const std::string path = "Atlases/" + atlasName + "/" + atlasName;
    // The binding may finish after either object is gone, so the callback holds Refs and tests
    // both. It reads pixelSnap at that moment, not when the request was made.
    engine::Ref<UIButton> self(this);
    engine::Ref<UISprite> target(sprite);
    ToolkitHooks::Get().SetUISpriteAsync(*sprite, path, spriteName, [self, target](bool bound) {
        if (bound && self && target && self->pixelSnap) target->MakePixelPerfect();
    });
}

void UIButton::HideSprite() {
    if (UISprite* sprite = GetSprite()) sprite->SetEnabled(false);
}

void UIButton::SetEnabled(bool value) {
    // Compares against isEnabled, which also takes in the active state and the collider, not just
    // this component's own flag.
    if (isEnabled() == value) return;
    engine::GameObject* go = gameObject();
    const auto showAll = [go, value] {
        // Buttons on one object share its collider, so switching it affects each of them and all
        // have to be repainted.
        for (UIButton* b : go->GetComponents<UIButton>()) b->SetState(value ? State::Normal : State::Disabled, true);
    };
    if (auto* c = go->GetComponent<engine::Collider>()) {
        c->SetEnabled(value);
        showAll();
    } else if (auto* c2 = go->GetComponent<engine::Collider2D>()) {
        c2->SetEnabled(value);
        showAll();
    } else {
        // Reached only without a collider; in the other branches the component's own flag is left
        // as it was.
        Behaviour::SetEnabled(value);
    }
}

void UIButton::OnDestroy() { onClick.clear(); }

}  // namespace kez
