#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Ray.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Scene.h"

namespace engine {
class AsyncOperation;
class Collider2D;
class GameObject;
}  // namespace engine

namespace kez {

// The scripts' scene facade: loads and unloads with their callbacks, scene
// lookups, shadow and light-probe switches, 2D overlaps and 3D ray casts.
//
// A load or unload given a callback runs it once, when that scene has been
// loaded (unloaded); a callback the scripts set straight into the slot runs
// for every scene event that brings no callback of its own. While loads
// started here are pending, the texture upload gets the larger time slice;
// it is restored when the last of them has loaded.
class SceneUtils {
public:
    using SceneLoadedDelegate = std::function<void(engine::Scene scene, engine::LoadSceneMode mode)>;
    using SceneUnloadedDelegate = std::function<void(engine::Scene scene)>;

    static inline int asyncUploadTimeSliceBackup = 2;
    static inline int asyncUploadTimeSliceLoadScene = 8;

    static const SceneLoadedDelegate& SceneLoadedCallback();
    static void SetSceneLoadedCallback(SceneLoadedDelegate callback);
    static const SceneUnloadedDelegate& SceneUnloadedCallback();
    static void SetSceneUnloadedCallback(SceneUnloadedDelegate callback);

    // Drops both callbacks and every pending load's and unload's callback.
    static void Reset();
    // The engine's scene events (subscribed once, on first use of the facade).
    static void SceneLoaded(engine::Scene scene, engine::LoadSceneMode mode);
    static void SceneUnloaded(engine::Scene scene);

    static void LoadScene(const std::string& sceneName, engine::LoadSceneMode mode, SceneLoadedDelegate callback,
                          bool isWeb);
    static std::shared_ptr<engine::AsyncOperation> LoadSceneAsync(const std::string& sceneName,
                                                                  engine::LoadSceneMode mode,
                                                                  SceneLoadedDelegate callback, bool isWeb);
    static void LoadSceneWithoutCallback(const std::string& sceneName, engine::LoadSceneMode mode, bool isWeb);
    // The engine's load alone: no callback, no upload slice.
    static std::shared_ptr<engine::AsyncOperation> LoadSceneAsync(const std::string& sceneName,
                                                                  engine::LoadSceneMode mode, bool isWeb);
    static void UnloadScene(const std::string& sceneName, SceneUnloadedDelegate callback);
    static void UnloadScene(const std::string& sceneName);

    static engine::Scene CreateScene(const std::string& sceneName);
    static bool SetActiveScene(engine::Scene scene);
    static engine::Scene GetActiveScene();
    static engine::Scene GetSceneByName(const std::string& sceneName);
    static int GetSceneCount();
    static engine::Scene GetSceneAt(int index);
    static void MoveGameObjectToScene(engine::GameObject* go, engine::Scene scene);
    // Nothing when no scene of that name is loaded.
    static void MoveGameObjectToScene(engine::GameObject* go, const std::string& sceneName);
    static bool HasLoadedScene(const std::string& sceneName);

    static void SetGlobalShadowDirAndShader(engine::Vector3 dir, bool isEnable);
    static void SetGlobalShadowCameraEnable(bool isEnable);
    static void SetGlobalShadowColor(float r, float g, float b, float a);
    // Every skinned mesh renderer on the object and its active descendants.
    static void SetLightProbeEnable(engine::GameObject* go, bool enable);

    static engine::Collider2D* OverlapCircle(engine::Vector2 point, float radius);
    static std::vector<engine::Collider2D*> OverlapCircleAll(engine::Vector2 point, float radius);
    static std::vector<engine::Collider2D*> OverlapCircleAll(engine::Vector2 point, float radius, int layerMask);
    static engine::GameObject* RayCastIn3D(const engine::Ray& ray);
    static engine::GameObject* RayCastIn3DWithMask(const engine::Ray& ray, float maxDistance, int mask);

    // Raises the upload slice (keeping the value to restore) unless it is
    // raised already; RestoreSettings puts the kept value back.
    static void ModifySettings();
    static void RestoreSettings();
};

}  // namespace kez
