#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ResLocations.h"
#include "platform/app/Application.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// The resource module on the application root: hosts the resource system's
// routines, drives its per-frame collection, and resets it on restart.
class ResModule : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(ResModule)
    ~ResModule() override;

    static ResModule* Instance() { return sInstance.get(); }

    // Resets the resource system: every routine on the module stops first, so
    // callbacks of loads in flight never run.
    static void Reset();
    // Idle-loader thresholds for the device's memory tier.
    static void Run();
    // Frees every idle loader now.
    static void ForceGCCollect();

    // The platform's low-memory signal: flags the loaders for a full trim at
    // the next periodic collection and calls the scripts' callback.
    void OnLowMemory();
    void SetLowMemoryCallback(std::function<void()> callback) { _lowMemoryCallback = std::move(callback); }

    // Resource locations (see core/ResLocations.h), under their script names.
    static std::optional<ResInfo> GetResInfo(std::string_view url, bool withFileProtocol, bool isLua) {
        return ResLocations::GetResInfo(url, withFileProtocol, isLua);
    }
    static ResInfo GetInDataResInfo(std::string_view url, bool withFileProtocol) {
        return ResLocations::GetInDataResInfo(url, withFileProtocol);
    }
    static ResInfo GetInAppResInfo(std::string_view url, bool withFileProtocol, bool isLua) {
        return ResLocations::GetInAppResInfo(url, withFileProtocol, isLua);
    }
    static std::string GetABUrl(std::string_view url, bool isAB) { return ResLocations::GetABUrl(url, isAB); }
    static std::vector<std::string> GetABUrls(const std::vector<std::string>& urls, bool isAB) {
        return ResLocations::GetABUrls(urls, isAB);
    }
    static std::string GetResName(std::string_view url) { return ResLocations::GetResName(url); }
    static bool IsFileExistsWithDifferentCase(std::string_view filePath) {
        return ResLocations::IsFileExistsWithDifferentCase(filePath);
    }
    static bool IsDirExistsWithDifferentCase(std::string_view dirPath) {
        return ResLocations::IsDirExistsWithDifferentCase(dirPath);
    }

protected:
    void Awake() override;
    // The resource system's per-frame pump.
    void Update() override;
    void OnDestroy() override;

private:
    static inline engine::Ref<ResModule> sInstance;
    std::function<void()> _lowMemoryCallback;
    engine::LowMemoryListenerId _lowMemoryListener = 0;
};

}  // namespace kez
