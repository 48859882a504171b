/*
 * Builds a small live interface for tests and records what the engine logs as errors. SetUp resets
 * the player loop, fixes the screen and creates the root and panel. The helpers then hang objects,
 * atlases and sprites below that root, and Step advances the loop so that the components process
 * them. ErrorLog works apart from the fixture and listens from its construction to its
 * destruction.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/app/Screen.h"
#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UISprite.h"

namespace kez::testing {

// Error lines of the engine log while it lives.
class ErrorLog {
public:
    ErrorLog() {
        engine::Debug::SetConsoleOutput(false);
        // The listener captures this, so it must not outlive the object; the destructor removes it
        // by the stored id. Warnings and plain messages are passed over.
        id_ = engine::Debug::AddListener([this](const std::string& message, const std::string&, engine::LogType type) {
            if (type == engine::LogType::Error) lines.push_back(message);
        });
    }
    ~ErrorLog() { engine::Debug::RemoveListener(id_); }
    // Matches by prefix, so a test can count a message without knowing how its line ends.
    int Count(std::string_view prefix) const {
        int n = 0;
        for (const auto& l : lines)
            if (l.starts_with(prefix)) ++n;
        return n;
    }
    std::vector<std::string> lines;

private:
    engine::LogListenerId id_ = 0;
};

// An interface on a portrait screen: a constrained root that fits its
// design width, with a panel on the root object, and atlases to draw from.
class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::Reset();
        engine::Screen::SetResolution(1080, 1920, true);
        rootObject = engine::GameObject::Create("UI Root");
        root = rootObject->AddComponent<UIRoot>();
        // The design width equals the screen width, so one interface unit covers one pixel.
        root->manualWidth = 1080;
        root->manualHeight = 1920;
        root->fitWidth = true;
        root->fitHeight = false;
        panel = rootObject->AddComponent<UIPanel>();
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }

    static void Step(int frames = 1) { engine::PlayerLoop::Run(frames, 1.0 / 60); }

    engine::GameObject* Child(engine::GameObject* parent, const std::string& name) {
        engine::GameObject* go = engine::GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    }

    // An atlas on its own object with a 256 x 256 texture and the named
    // 32 x 16 sprites side by side from the top left.
    UIAtlas* MakeAtlas(const std::string& name, const std::vector<std::string>& sprites,
                       const std::string& shaderName = "Unlit/Transparent Colored") {
        auto material = std::make_shared<engine::Material>(std::make_shared<engine::Shader>(shaderName));
        material->SetName(name);
        material->SetMainTexture(std::make_shared<engine::Texture2D>(256, 256, engine::TextureFormat::RGBA32, false));
        UIAtlas* atlas = engine::GameObject::Create(name)->AddComponent<UIAtlas>();
        atlas->spriteMaterial = material;
        int x = 0;
        for (const auto& s : sprites) {
            UISpriteData d;
            d.name = s;
            d.SetRect(x, 0, 32, 16);
            atlas->AddSprite(d);
            // Sprites start at x = 0, 32, 64 and so on. Eight fill the 256-pixel row; a ninth
            // would start outside the texture.
            x += 32;
        }
        return atlas;
    }

    // The new object takes the sprite's name, so log paths read like /UI Root/a. A test that needs
    // another object name must rename it afterwards.
    UISprite* AddSprite(engine::GameObject* parent, UIAtlas* atlas, const std::string& sprite, int depth) {
        UISprite* s = Child(parent, sprite)->AddComponent<UISprite>();
        s->SetAtlas(atlas);
        s->SetSpriteName(sprite);
        s->SetDepth(depth);
        return s;
    }

    engine::GameObject* rootObject = nullptr;
    UIRoot* root = nullptr;
    UIPanel* panel = nullptr;
};

}  // namespace kez::testing
