#pragma once

// The start scene run up to the Lua start, with the sample's window
// templates: the framework windows are built from the real templates, and
// their buttons are clicked as the event camera clicks them.

#include <any>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "tests/support/AppTestScene.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UILabel.h"

namespace kez::test {

class WindowTestScene : public AppTestScene {
protected:
    void SetUp() override {
        AppTestScene::SetUp();
        errorListener_ =
            engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
                if (t == engine::LogType::Error || t == engine::LogType::Exception) logErrors_.push_back(m);
            });
    }
    void TearDown() override {
        engine::Debug::RemoveListener(errorListener_);
        AppTestScene::TearDown();
    }
    // Up to the frame after the Lua start, with only the loading window open.
    void Started() {
        BuildScene();
        Step(4);
        ASSERT_TRUE(UIManager::IsOpen("ui_loading"));
        // The test package has no renderer, audio or font bundles: the
        // start-up's own complaints about them are not the windows'.
        logErrors_.clear();
    }
    // The event camera's click: "OnClick" to every component of the button.
    static void Click(const engine::Component* c) { c->gameObject()->SendMessage("OnClick", std::any()); }
    static std::string Caption(const UIButton* b) { return b->GetLabel() ? b->GetLabel()->text() : "<none>"; }

    engine::LogListenerId errorListener_ = 0;
    std::vector<std::string> logErrors_;
};

}  // namespace kez::test
