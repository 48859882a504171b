#pragma once

// Rich-text views on a real interface: an interface root with a panel and an
// event camera, the resource module over bundles built by kez-pack (the
// shared font, the fill atlas and picture atlases), the host component that
// makes compiles draw through the toolkit, and the loop on the virtual clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/KEZCore.h"
#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "resources/AssetLoader.h"
#include "tests/resources/LoaderEnvironment.h"
#include "ui/richtext/QsEngine.h"
#include "ui/richtextview/RichTextDemo.h"
#include "ui/richtextview/RichTextView.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"

namespace richtext_env {

namespace fs = std::filesystem;

inline fs::path RichTextBundles() { return fs::path(KEZ_BINARY_DIR) / "fixtures/RichTextBundles/Android"; }

// The rich-text engine's log lines.
class RecordingLogger : public kez::quillset::QsLogger {
public:
    void Log(kez::quillset::QsLogLevel, const std::string& message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

class RichTextTest : public loader_env::LoaderEnvTest {
protected:
    static constexpr const char* kEmoji = "Atlases/Emoji/Emoji";
    static constexpr const char* kFill = "Atlases/CommonUI/CommonUI";

    void SetUp() override {
        LoaderEnvTest::SetUp();
        fs::copy(RichTextBundles(), PkgRes(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(kez::AssetBundleLoader::ReloadManifest());
        kez::KEZCore::IsArabic = false;
        logger = std::make_shared<RecordingLogger>();
        kez::quillset::QsEngine::RegisterLogger(logger);
        engine::Screen::SetResolution(1080, 1920, true);
        rootObject = engine::GameObject::Create("UI Root");
        auto* root = rootObject->AddComponent<kez::UIRoot>();
        root->manualWidth = 1080;
        root->manualHeight = 1920;
        root->fitWidth = true;
        root->fitHeight = false;
        rootObject->AddComponent<kez::UIPanel>();
        engine::GameObject* camObject = Child(rootObject, "Camera");
        auto* cam = camObject->AddComponent<engine::Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 1;
        cam->nearClipPlane = -10;
        cam->farClipPlane = 10;
        cam->cullingMask = 1 << 0;
        camObject->AddComponent<kez::UICamera>();
        Frame();
    }

    void TearDown() override {
        kez::KEZCore::IsArabic = false;
        LoaderEnvTest::TearDown();
    }

    engine::GameObject* Child(engine::GameObject* parent, const std::string& name) {
        engine::GameObject* go = engine::GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    }

    // A view with its host on one object under `parent` (the root by
    // default), started.
    kez::RichTextView* View(const std::string& name = "rich", engine::GameObject* parent = nullptr, int width = 600) {
        engine::GameObject* go = Child(parent ? parent : rootObject, name);
        auto* view = go->AddComponent<kez::RichTextView>();
        view->maxLineWidth = width;
        demo = go->AddComponent<kez::RichTextDemo>();
        Frame();
        return view;
    }

    static std::vector<engine::GameObject*> Children(const kez::RichTextView* view, const std::string& name = {}) {
        std::vector<engine::GameObject*> out;
        engine::Transform* t = view->transform();
        for (int i = 0; i < t->childCount(); ++i) {
            engine::GameObject* go = t->GetChild(i)->gameObject();
            if (!go->IsDestroyRequested() && (name.empty() || go->name() == name)) out.push_back(go);
        }
        return out;
    }

    // The reference count of the atlas template's loader; -1 when none.
    static int AtlasRefs(const std::string& path) {
        auto l = kez::AbstractLoader::GetCacheLoader<kez::AssetLoader>(path, &engine::ObjectTemplate::StaticType());
        return l ? l->RefCount : -1;
    }

    // The screen pixel of an interface point (the root's origin is the
    // screen's centre, one unit a pixel).
    static engine::Vector2 Screen(float x, float y) { return {540 + x, 960 + y}; }
    static void Tap(engine::Vector2 at) {
        engine::Input::BeginTouch(0, at);
        Frame();
        engine::Input::EndTouch(0);
        Frame();
    }

    engine::GameObject* rootObject = nullptr;
    kez::RichTextDemo* demo = nullptr;
    std::shared_ptr<RecordingLogger> logger;
};

}  // namespace richtext_env
