#pragma once

// The resource cache on real bundles built by kez-pack: atlases, textures,
// materials and pooled templates in the package, the built-in resources
// mounted from their own bundle, the resource module on a scene object, an
// interface root with a panel, and the loop stepped on the virtual clock.

#include <gtest/gtest.h>

#include <unistd.h>
#include <any>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Texture.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetLoader.h"
#include "resources/ObjectPoolItem.h"
#include "resources/ObjectPoolManager.h"
#include "resources/ReleaseOnDestroy.h"
#include "resources/ResCache.h"
#include "resources/ResModule.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"

namespace binding_env {

namespace fs = std::filesystem;
using kez::AbstractLoader;
using kez::ResCache;

// Records the pool messages its object receives, in one shared journal.
class PoolMessageRecorder : public engine::Behaviour {
public:
    ENGINE_COMPONENT(PoolMessageRecorder)
    static inline std::vector<std::string> journal;
    PoolMessageRecorder() {
        RegisterMessage("OnCreate", [](engine::Component& self, const std::any&) {
            journal.push_back("OnCreate " + self.gameObject()->name());
        });
        RegisterMessage("OnDiscreate", [](engine::Component& self, const std::any&) {
            journal.push_back("OnDiscreate " + self.gameObject()->name());
        });
    }
    PoolMessageRecorder(const PoolMessageRecorder& other) : engine::Behaviour(other) {}
};

// What a LoadDelegate received.
struct Result {
    int calls = 0;
    bool ok = false;
    std::shared_ptr<engine::Object> obj;
    std::shared_ptr<AbstractLoader> loader;
    ResCache::LoadDelegate Callback() {
        return
            [this](bool success, const std::shared_ptr<engine::Object>& o, const std::shared_ptr<AbstractLoader>& l) {
                ++calls;
                ok = success;
                obj = o;
                loader = l;
            };
    }
};

class BindingTest : public ::testing::Test {
protected:
    static constexpr double kDt = 0.25;

    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        AbstractLoader::SetScriptStackProvider([] { return std::string("<stack>"); });
        engine::ComponentRegistry::Register<PoolMessageRecorder>();
        PoolMessageRecorder::journal.clear();
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("kez_bind_" + std::to_string(rd()) + "_" + std::to_string(::getpid()));
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetPersistentDataPath((root_ / "data").generic_string());
        engine::Application::SetPackagePath((root_ / "pkg").generic_string());
        engine::Preferences::Close();
        kez::KEZDef::InitResSetting();
        const fs::path bundles = fs::path(KEZ_BINARY_DIR) / "fixtures/BindingBundles/Android";
        fs::create_directories(PkgRes());
        fs::copy(bundles, PkgRes(), fs::copy_options::recursive);
        ASSERT_TRUE(engine::Resources::MountBuiltin((PkgRes() / "bind_builtin.bytes").generic_string()));
        kez::KEZConf::InitConfig(R"({"ab_dirs": ["Bind"]})");
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error || t == engine::LogType::Exception) errors.push_back(text);
            else if (t == engine::LogType::Warning) warnings.push_back(text);
            else infos.push_back(text);
        });
        app_ = engine::GameObject::Create("AppRoot");
        module_ = app_->AddComponent<kez::ResModule>();
        ASSERT_TRUE(kez::AssetBundleLoader::ReloadManifest());
        ui_ = engine::GameObject::Create("UI");
        ui_->AddComponent<kez::UIPanel>();
    }

    void TearDown() override {
        kez::ResModule::Reset();
        engine::Debug::RemoveListener(logId_);
        engine::PlayerLoop::Reset();
        engine::Resources::UnmountBuiltin();
        engine::AssetBundle::UnloadAllAssetBundles(true);
        engine::Resources::UnloadUnusedAssets();
        engine::Preferences::Close();
        kez::KEZConf::InitConfig("{}");
        engine::ComponentRegistry::Unregister(PoolMessageRecorder::kTypeName);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path PkgRes() const { return root_ / "pkg/Bundles/Android"; }

    static void Frame() { engine::PlayerLoop::Step(kDt); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    static bool FramesUntil(const std::function<bool()>& done, int limit = 20) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }

    // The reference count of the shared asset loader of (path, type); -1
    // when there is none.
    static int Count(const std::string& path, const engine::ObjectType& type) {
        auto l = AbstractLoader::GetCacheLoader<kez::AssetLoader>(path, &type);
        return l ? l->RefCount : -1;
    }
    static int TemplateCount(const std::string& path) { return Count(path, engine::ObjectTemplate::StaticType()); }
    static std::shared_ptr<engine::ObjectTemplate> Template(const std::string& path) {
        return kez::ResManager::LoadAsset<engine::ObjectTemplate>(path);
    }

    kez::UISprite* Sprite(const std::string& name = "sprite") {
        engine::GameObject* go = engine::GameObject::Create(name);
        go->transform()->SetParent(ui_->transform(), false);
        return go->AddComponent<kez::UISprite>();
    }
    engine::GameObject* Object(const std::string& name, engine::GameObject* parent = nullptr) {
        engine::GameObject* go = engine::GameObject::Create(name);
        if (parent) go->transform()->SetParent(parent->transform(), false);
        return go;
    }

    bool Logged(const std::vector<std::string>& lines, const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    static constexpr const char* kAtlasA = "Bind/Atlas/A/atlas.prefab";
    static constexpr const char* kAtlasB = "Bind/Atlas/B/atlas.prefab";
    static constexpr const char* kNoAtlas = "Bind/Atlas/None/plain.prefab";
    static constexpr const char* kPhoto = "Bind/Tex/Photo/photo.png";
    static constexpr const char* kOther = "Bind/Tex/Photo/other.png";
    static constexpr const char* kPhotoMat = "Bind/Tex/Photo/photo.mat";
    static constexpr const char* kEffect = "Bind/Pool/Fx/effect.prefab";
    static constexpr const char* kHolder = "Bind/Pool/Fx/holder.prefab";
    static constexpr const char* kUnnamed = "Bind/Pool/Fx/unnamed.prefab";
    static constexpr const char* kPlain = "Bind/Pool/Fx/plain.prefab";

    fs::path root_;
    engine::GameObject* app_ = nullptr;
    engine::GameObject* ui_ = nullptr;
    kez::ResModule* module_ = nullptr;
    std::vector<std::string> errors, warnings, infos;

private:
    engine::LogListenerId logId_ = 0;
};

}  // namespace binding_env
