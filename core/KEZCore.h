#pragma once

#include <functional>
#include <string>

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"

namespace kez {

// The core manager on the application root: its reset puts the engine's
// process-wide settings back to the client's defaults, its run step brings
// the client's configuration and language up to date.
class KEZCore : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(KEZCore)
    ~KEZCore() override;

    static constexpr const char* VERSION_FILE = "version.json";
    static constexpr const char* VERSION_FILE_32 = "version_32.json";
    static constexpr const char* CONFIG_FILE = "config.json";

    static KEZCore* Instance() { return sInstance.get(); }

    // The resolved game language; cleared by Reset so that the next query
    // resolves it again.
    static inline std::string GameLang;
    // The right-to-left flag, set by CheckArabic.
    static inline bool IsArabic = false;

    // The game language (KEZUtils::GetGameLang, which caches it in GameLang).
    static std::string ResolveGameLang();

    static int FrameRate();
    static void SetFrameRate(int rate);

    void Reset();
    void Run();
    // "config.json" (the data-directory copy first, then the packaged one).
    void InitEngineConfig();
    void CheckArabic(const std::string& lang);

    // The object tagged "LUi" below which the framework windows live; found on
    // first use and again once the cached one was destroyed.
    engine::GameObject* loadingInterfaceRootObject();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline engine::Ref<KEZCore> sInstance;
    engine::Ref<engine::GameObject> loadingRoot_;
};

}  // namespace kez
