/*
 * Prepares a package, a configuration and a small scene for tests of the resource cache, and gives
 * them ways to observe it. SetUp works in layers: the base environment first, then the bundle
 * files, then the built-in mount and the manifest that read those files, and last the log listener
 * and scene objects. Tests then watch reference counts through Count, callback arguments through
 * Result, pool messages through the shared journal and plain log lines through infos. TearDown
 * removes the listener and the mount before the base environment goes.
 */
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
#include "tests/resources/LoaderEnvironment.h"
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
        // The handler captures nothing and takes the receiver as an argument, so the entry names
        // the object that got the message: one called "fx" gives "OnCreate fx".
        RegisterMessage("OnCreate", [](engine::Component& self, const std::any&) {
            journal.push_back("OnCreate " + self.gameObject()->name());
        });
        RegisterMessage("OnDiscreate", [](engine::Component& self, const std::any&) {
            journal.push_back("OnDiscreate " + self.gameObject()->name());
        });
    }
    // Copying does not run the registrations above; the copy relies on what the Behaviour copy
    // constructor carries over.
    PoolMessageRecorder(const PoolMessageRecorder& other) : engine::Behaviour(other) {}
};

// What a LoadDelegate received.
struct Result {
    // Counts every delivery, while the other fields keep only the latest one, so a repeated
    // callback shows up here.
    int calls = 0;
    bool ok = false;
    std::shared_ptr<engine::Object> obj;
    // Holding this pointer keeps the loader object in memory but does not change its RefCount.
    std::shared_ptr<AbstractLoader> loader;
    // The delegate captures this, so the Result must stay alive and in place until the load has
    // called back.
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

class BindingTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        engine::ComponentRegistry::Register<PoolMessageRecorder>();
        // The journal is static and outlives each fixture, so entries of an earlier test would
        // otherwise remain.
        PoolMessageRecorder::journal.clear();
        // The binding bundles and their manifest over the loaders' ones.
        fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures/BindingBundles/Android", PkgRes(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The mounted file comes from the copy above, so the order matters. A failed ASSERT here
        // ends SetUp and the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(engine::Resources::MountBuiltin((PkgRes() / "bind_builtin.bytes").generic_string()));
        kez::KEZConf::InitConfig(R"({"ab_dirs": ["Bind"]})");
        // Reads the manifest the copy has just put in place; one read before it would not know the
        // Bind bundles.
        ASSERT_TRUE(kez::AssetBundleLoader::ReloadManifest());
        // The listener captures the fixture, so TearDown must remove it before the fixture is
        // destroyed. Warnings and errors are left out of infos.
        infoId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Log) infos.push_back(text);
        });
        app_ = go_;
        ui_ = engine::GameObject::Create("UI");
        ui_->AddComponent<kez::UIPanel>();
    }

    void TearDown() override {
        engine::Debug::RemoveListener(infoId_);
        engine::Resources::UnmountBuiltin();
        LoaderEnvTest::TearDown();
        // Done after the base teardown, so the component type stays registered while that runs.
        engine::ComponentRegistry::Unregister(PoolMessageRecorder::kTypeName);
    }

    // The reference count of the shared asset loader of (path, type); -1
    // when there is none.
    static int Count(const std::string& path, const engine::ObjectType& type) {
        // Path and type together form the key, so one path can have a separate count per type. A
        // result of 0 means the loader is still cached without references, which differs from -1.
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
        // Added after parenting, so the sprite component is created on an object already below the
        // panel of ui_.
        return go->AddComponent<kez::UISprite>();
    }
    engine::GameObject* Object(const std::string& name, engine::GameObject* parent = nullptr) {
        engine::GameObject* go = engine::GameObject::Create(name);
        // Without a parent the object stays outside ui_ and so has no panel above it.
        if (parent) go->transform()->SetParent(parent->transform(), false);
        return go;
    }

    // Bundles follow directories, so the two atlases share a file name but live in different
    // bundles.
    static constexpr const char* kAtlasA = "Bind/Atlas/A/atlas.prefab";
    static constexpr const char* kAtlasB = "Bind/Atlas/B/atlas.prefab";
    static constexpr const char* kNoAtlas = "Bind/Atlas/None/plain.prefab";
    // The two photos and the material below share one directory and therefore one bundle, so
    // loaders for them count on the same bundle loader.
    static constexpr const char* kPhoto = "Bind/Tex/Photo/photo.png";
    static constexpr const char* kOther = "Bind/Tex/Photo/other.png";
    static constexpr const char* kPhotoMat = "Bind/Tex/Photo/photo.mat";
    // The four pool templates also share a single bundle.
    static constexpr const char* kEffect = "Bind/Pool/Fx/effect.prefab";
    static constexpr const char* kHolder = "Bind/Pool/Fx/holder.prefab";
    static constexpr const char* kUnnamed = "Bind/Pool/Fx/unnamed.prefab";
    static constexpr const char* kPlain = "Bind/Pool/Fx/plain.prefab";

    engine::GameObject* app_ = nullptr;
    engine::GameObject* ui_ = nullptr;
    // Starts empty in each test, because the framework builds a new fixture object for every one.
    std::vector<std::string> infos;

private:
    engine::LogListenerId infoId_ = 0;
};

}  // namespace binding_env
