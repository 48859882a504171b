/*
 * Sets up rich-text drawing for the object that also carries the view, and handles the clicks that
 * come back. Start installs the toolkit device and the global link settings, among them the name
 * of the message that clickable widgets send. The constructor registers its handler under that
 * same name, so the two strings must stay equal.
 */
#include "ui/richtextview/RichTextDemo.h"

#include <any>

#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"
#include "ui/richtext/QsEngine.h"
#include "ui/richtextview/RichTextLink.h"
#include "ui/richtextview/RichTextView.h"
#include "ui/richtextview/ToolkitDevice.h"
#include "ui/richtextview/ToolkitFont.h"
#include "ui/toolkit/UILabel.h"

namespace kez {

using quillset::QsColor;
using quillset::QsEngine;

RichTextDemo::RichTextDemo() {
    RegisterMessage("onLinkClicked", [](engine::Component& self, const std::any& a) {
        // The pointer form of any_cast gives null instead of throwing when the message carries
        // another type, and onLinkClicked ignores a null sender.
        auto* const* sender = std::any_cast<engine::GameObject*>(&a);
        static_cast<RichTextDemo&>(self).onLinkClicked(sender ? *sender : nullptr);
    });
}

void RichTextDemo::Start() {
    ToolkitDevice::InstallFactory(this);
    factoryInstalled_ = true;
    QsEngine::RegisterDevice(std::make_shared<ToolkitDevice>());
    QsEngine::LinkHoverColor = QsColor::Parse("#FF4444");
    QsEngine::LinkPressedFactor = 0.5f;
    QsEngine::LinkFunctionName = "onLinkClicked";
    view_ = gameObject()->GetComponent<RichTextView>();
}

void RichTextDemo::OnDestroy() {
    if (factoryInstalled_) ToolkitDevice::RemoveFactory(this);
}

RichTextView* RichTextDemo::getRichTextView() const { return view_; }

void RichTextDemo::FixedUpdate() {
    if (!updateTime) return;
    engine::Transform* own = transform();
    for (int i = 0; i < own->childCount(); ++i) {
        engine::GameObject* child = own->GetChild(i)->gameObject();
        // ToolkitImage draws the clock as a label of this name directly below the view, so a walk
        // over the direct children finds it.
        if (child->name() != "time") continue;
        if (auto* label = child->GetComponent<UILabel>()) label->SetText(richtext_draw::ClockText());
    }
}

void RichTextDemo::onLinkClicked(engine::GameObject* sender) {
    const RichTextLink* link = sender ? sender->GetComponent<RichTextLink>() : nullptr;
    if (!link) return;
    engine::Debug::Log(link->linkText);
    if (onLinkClick) onLinkClick(link->linkText);
}

}  // namespace kez
