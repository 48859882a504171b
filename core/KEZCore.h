#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/UIRoot.h"

namespace kez {

// The core manager on the application root: the state that the core and the
// subsystems read (the game language, the right-to-left flag, the
// loading-interface root) and the core's own steps. Its reset and run steps,
// which call managers of every subsystem, are the orchestrators'
// (startup/KEZCoreSteps.h).
class KEZCore : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(KEZCore)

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

    // "config.json" (the data-directory copy first, then the packaged one).
    void InitEngineConfig();
    void CheckArabic(const std::string& lang);

    // Brings the data directory in line with the installed package when the
    // stored version is older, the process architecture changed or the
    // package flag is unset: data files whose MD5 differs from the package's
    // update list are deleted, lazy download records written, the update list
    // copied and "__version__" written last, so an interrupted update runs
    // again in full at the next start. An update list that is not a JSON
    // object with a "resources" array is an error line and no update.
    static void CheckPkgUpdate();
    // Writes the lazy download record of an update-list entry of type 2, 3
    // or 4 (other types get none), with "version" set to the given version.
    static void SetLazyDownload(const std::string& version, nlohmann::ordered_json entry);
    // Observes the update's progress, step by step ("entry", "src",
    // "__tmp__res__", "Databases", "preferences", "version.json written"
    // (not yet in place), "version.json", "__version__"); tests stop the process there.
    static inline std::function<void(std::string_view step)> OnUpdateStep;

    // The device information record: logged between two banner lines (the
    // device identifier withheld) and kept in KEZUtils::DeviceInfo.
    static void RecordDeviceInfo();
    // Whether every ASTC RGB format from 4x4 to 12x12 is supported.
    static bool IsSupportASTC();

    // The object tagged "LUi" below which the framework windows live; found on
    // first use and again once the cached one was destroyed.
    engine::GameObject* loadingInterfaceRootObject();
    // The interface root on that object, its scale-resize switch turned off
    // when it is found; again once the cached one was destroyed.
    UIRoot* loadingInterfaceRoot();

protected:
    void Awake() override;

private:
    static inline engine::Ref<KEZCore> sInstance;
    engine::Ref<engine::GameObject> loadingRoot_;
    engine::Ref<UIRoot> loadingUIRoot_;
};

}  // namespace kez
