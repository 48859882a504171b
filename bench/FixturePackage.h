#pragma once
// The client's paths over a temporary directory whose package holds one of
// the tests' bundle sets (a folder of <build>/fixtures, e.g.
// "RichTextBundles"), on a fresh loop with the resource module running.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResModule.h"

namespace kez_bench {

inline void InstallFixturePackage(const std::string& benchName, const std::string& bundles) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kez_bench_" + benchName + "_" + std::to_string(::getpid()));
    engine::Debug::SetConsoleOutput(false);
    engine::PlayerLoop::Reset();
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    engine::Application::SetPersistentDataPath((dir / "data").string());
    engine::Application::SetPackagePath((dir / "pkg").string());
    kez::KEZDef::InitResSetting();
    kez::KEZConf::InitConfig("{}");
    const fs::path res = dir / "pkg/Bundles/Android";
    fs::create_directories(res);
    fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures" / bundles / "Android", res,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    engine::GameObject::Create("AppRoot")->AddComponent<kez::ResModule>();
    kez::AssetBundleLoader::ReloadManifest();
}

}  // namespace kez_bench
