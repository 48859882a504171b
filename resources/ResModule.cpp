#include "resources/ResModule.h"

#include "core/KEZLog.h"
#include "platform/app/Application.h"
#include "platform/net/HttpClient.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/ShaderCache.h"
#include "ui/richtext/QsEngine.h"

namespace kez {

ResModule::~ResModule() {
    if (_lowMemoryListener != 0) engine::Application::RemoveLowMemoryListener(_lowMemoryListener);
}

void ResModule::Awake() {
    sInstance = engine::Ref<ResModule>(this);
    engine::Ref<ResModule> self(this);
    _lowMemoryListener = engine::Application::AddLowMemoryListener([self] {
        if (ResModule* module = self.get()) module->OnLowMemory();
    });
}

void ResModule::Update() {
    AbstractLoader::AutoGC();
    AbstractLoader::CheckGCCollect();
    AbstractLoader::AutoUnloadUnusedAssets();
    AbstractDownloader::CheckDownloadProgress();
    // The audio manager's step joins here when the audio manager exists.
}

void ResModule::Reset() {
    // Routines first, so callbacks of loads and write polls in flight never run.
    if (ResModule* module = Instance()) module->StopAllCoroutines();
    AbstractDownloader::CancelWritePolls();
    // Preload and download groups join this order here as they land.
    ShaderCache::Clear();
    kez::quillset::QsEngine::ReleaseDevice();
    // The audio manager and the lifetime bindings join here as they land.
    AbstractDownloader::ReleaseAll();
    AbstractLoader::ReleaseAll();
    engine::HttpClient::Default().AbortAll();
}

void ResModule::Run() { AbstractLoader::InitDisposeThreshold(); }

bool ResModule::StartRoutine(engine::Routine routine) {
    ResModule* module = Instance();
    if (module == nullptr || module->gameObject() == nullptr || !module->gameObject()->activeInHierarchy())
        return false;
    module->StartCoroutine(std::move(routine));
    return true;
}

void ResModule::ForceGCCollect() { AbstractLoader::ForceGCCollect(); }

void ResModule::OnLowMemory() {
    KEZLog::Warning("ResModule", "OnLowMemory");
    AbstractLoader::SetIsLowMemory(true);
    if (_lowMemoryCallback) _lowMemoryCallback();
}

}  // namespace kez
