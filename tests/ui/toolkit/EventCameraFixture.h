#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/Input.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "tests/ui/toolkit/ToolkitFixture.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIWidget.h"

namespace kez::testing {

// Writes the event camera's messages on its object to a shared log, as
// "object:Message" or "object:Message(value)".
class MessageRecorder : public engine::Behaviour {
public:
    ENGINE_COMPONENT(MessageRecorder)
    MessageRecorder() = default;
    MessageRecorder(const MessageRecorder&) = default;

    void Record(std::shared_ptr<std::vector<std::string>> log, const std::vector<std::string>& messages) {
        log_ = std::move(log);
        for (const std::string& m : messages)
            RegisterMessage(m, [m](Component& self, const std::any& a) {
                auto& r = static_cast<MessageRecorder&>(self);
                r.log_->push_back(r.gameObject()->name() + ":" + m + Describe(a));
            });
    }

    static std::string Describe(const std::any& a) {
        if (const bool* b = std::any_cast<bool>(&a)) return *b ? "(true)" : "(false)";
        if (auto* const* go = std::any_cast<engine::GameObject*>(&a))
            return "(" + ((*go) ? (*go)->name() : "null") + ")";
        if (const auto* k = std::any_cast<engine::KeyCode>(&a)) return "(" + std::to_string(int(*k)) + ")";
        return "";
    }

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

// A portrait interface with an orthographic interface camera and an event
// camera on it: one interface unit is one pixel, and the screen's centre
// (540, 960) is the root's origin.
class EventCameraTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        camObject = Child(rootObject, "Camera");
        cam = camObject->AddComponent<engine::Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 1;
        cam->nearClipPlane = -10;
        cam->farClipPlane = 10;
        cam->cullingMask = 1 << 0;
        eventCamera = camObject->AddComponent<UICamera>();
        log = std::make_shared<std::vector<std::string>>();
        Step();
    }

    // A plain widget that takes events: w x h around (x, y) of the parent.
    UIWidget* Target(const std::string& name, float x, float y, int w, int h, int depth,
                     engine::GameObject* parent = nullptr) {
        engine::GameObject* go = Child(parent ? parent : rootObject, name);
        go->transform()->SetLocalPosition({x, y, 0});
        UIWidget* widget = go->AddComponent<UIWidget>();
        widget->SetDimensions(w, h);
        widget->SetDepth(depth);
        go->AddComponent<engine::BoxCollider>()->SetSize({float(w), float(h), 1});
        return widget;
    }

    MessageRecorder* Record(engine::GameObject* go,
                            const std::vector<std::string>& messages = {"OnHover", "OnPress", "OnSelect", "OnClick",
                                                                        "OnDoubleClick", "OnDragStart", "OnDrag",
                                                                        "OnDragEnd", "OnClickTypeDistinguish"}) {
        auto* r = go->AddComponent<MessageRecorder>();
        r->Record(log, messages);
        return r;
    }

    // The screen pixel of an interface point.
    static engine::Vector2 Screen(float x, float y) { return {540 + x, 960 + y}; }

    // A finger down in one frame and up in the next.
    static void Tap(engine::Vector2 at, int finger = 0) {
        engine::Input::BeginTouch(finger, at);
        Step();
        engine::Input::EndTouch(finger);
        Step();
    }

    engine::GameObject* camObject = nullptr;
    engine::Camera* cam = nullptr;
    UICamera* eventCamera = nullptr;
    std::shared_ptr<std::vector<std::string>> log;
};

}  // namespace kez::testing
