/*
 * Makes scene loading, scene queries, physics lookups and screen capture callable from Lua. The
 * types that those calls return or accept are bound first, then the SceneUtils functions, then the
 * capture functions. Where C++ has overloads, several lambdas share one script name and the
 * arguments decide which runs. Script callbacks arrive as std::function objects and are moved on
 * to the native call; capture callbacks are first adapted by ForScripts so that image data arrives
 * as a Lua string.
 */
#include "scripting/SceneUtilsBinding.h"

#include <string>
#include <vector>

#include "core/CaptureUtils.h"
#include "core/SceneUtils.h"
#include "platform/loop/AsyncOperation.h"
#include "platform/lua/Lua.h"
#include "platform/physics/Collider2D.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineValues.h"
#include "scripting/EnumTable.h"

namespace kez {

namespace {

using engine::GameObject;
using engine::LoadSceneMode;
using engine::Scene;
using S = SceneUtils;
// Image bytes reach the scripts as a string.
using ScriptCaptureDelegate = std::function<void(std::string md5, std::string bytes)>;

// Adapts a script callback to the signature the capture code calls. An empty callback stays empty:
// wrapping it would give a delegate that tests as set and throws std::bad_function_call when
// invoked.
CaptureUtils::CaptureDelegate ForScripts(ScriptCaptureDelegate callback) {
    if (!callback) return nullptr;
    // The callback is captured by copy because this function has returned by the time the wrapper
    // runs; a reference would dangle.
    return [callback](const std::string& md5, const std::vector<std::uint8_t>& bytes) {
        // Building from the iterator range keeps zero bytes: {65, 0, 66} becomes a string of
        // length 3, where a C-string constructor would stop after the first byte.
        callback(md5, std::string(bytes.begin(), bytes.end()));
    };
}

}  // namespace

void RegisterSceneUtils(engine::LuaState& state) {
    // The numbers come from the C++ enumeration itself, so the script table follows it if the
    // values change.
    SetEnumTable(
        state, "LoadSceneMode",
        {{"Single", static_cast<int>(LoadSceneMode::Single)}, {"Additive", static_cast<int>(LoadSceneMode::Additive)}});
    // Scene is bound as a value class, and Equality lets scripts compare two of them with ==. Its
    // properties have no setters, so scripts can read but not assign them.
    engine::LuaClass<Scene>(state, "Scene", engine::LuaClassKind::Value)
        .Property("name", &Scene::name)
        .Property("isLoaded", &Scene::isLoaded)
        .Property("rootCount", &Scene::rootCount)
        .Property("handle", &Scene::handle)
        .Method("IsValid", &Scene::IsValid)
        .Method("GetRootGameObjects", &Scene::GetRootGameObjects)
        .Equality();
    // Lets a script poll a running load, for instance the operation returned by LoadSceneAsync.
    // Both properties are read-only.
    engine::LuaClass<engine::AsyncOperation>(state, "AsyncOperation")
        .Property("isDone", &engine::AsyncOperation::isDone)
        .Property("progress", &engine::AsyncOperation::progress);
    engine::LuaClass<engine::Collider2D>(state, "Collider2D")
        .Inherits<engine::Behaviour>()
        .Field("isTrigger", &engine::Collider2D::isTrigger);

    // Overloads are told apart by argument count or type. LoadSceneAsync(name, mode, fn, false)
    // takes the first form and LoadSceneAsync(name, mode, false) the second; MoveGameObjectToScene
    // looks at whether its second argument is a Scene or a string. A new overload must differ in
    // one of these ways.
    engine::LuaClass<SceneUtils>(state, "SceneUtils")
        .StaticProperty(
            "SceneLoadedCallback", [] { return S::SceneLoadedCallback(); },
            [](S::SceneLoadedDelegate callback) { S::SetSceneLoadedCallback(std::move(callback)); })
        .StaticProperty(
            "SceneUnloadedCallback", [] { return S::SceneUnloadedCallback(); },
            [](S::SceneUnloadedDelegate callback) { S::SetSceneUnloadedCallback(std::move(callback)); })
        .StaticField("asyncUploadTimeSliceBackup", &S::asyncUploadTimeSliceBackup)
        .StaticField("asyncUploadTimeSliceLoadScene", &S::asyncUploadTimeSliceLoadScene)
        .Static("Reset", &S::Reset)
        .Static("SceneLoaded", &S::SceneLoaded)
        .Static("SceneUnloaded", &S::SceneUnloaded)
        .Static("LoadScene", [](std::string name, LoadSceneMode mode, S::SceneLoadedDelegate callback,
                                bool isWeb) { S::LoadScene(name, mode, std::move(callback), isWeb); })
        .Static(
            "LoadSceneAsync",
            [](std::string name, LoadSceneMode mode, S::SceneLoadedDelegate callback, bool isWeb) {
                // Unlike LoadScene, which gives the script nothing back, this passes the native
                // result on.
                return S::LoadSceneAsync(name, mode, std::move(callback), isWeb);
            },
            [](std::string name, LoadSceneMode mode, bool isWeb) { return S::LoadSceneAsync(name, mode, isWeb); })
        .Static("LoadSceneWithoutCallback", &S::LoadSceneWithoutCallback)
        .Static(
            "UnloadScene",
            [](std::string name, S::SceneUnloadedDelegate callback) { S::UnloadScene(name, std::move(callback)); },
            [](std::string name) { S::UnloadScene(name); })
        .Static("CreateScene", &S::CreateScene)
        .Static("SetActiveScene", &S::SetActiveScene)
        .Static("GetActiveScene", &S::GetActiveScene)
        .Static("GetSceneByName", &S::GetSceneByName)
        .Static("GetSceneCount", &S::GetSceneCount)
        .Static("GetSceneAt", &S::GetSceneAt)
        .Static(
            "MoveGameObjectToScene", [](GameObject* go, Scene scene) { S::MoveGameObjectToScene(go, scene); },
            [](GameObject* go, std::string name) { S::MoveGameObjectToScene(go, name); })
        .Static("HasLoadedScene", &S::HasLoadedScene)
        .Static("SetGlobalShadowDirAndShader", &S::SetGlobalShadowDirAndShader)
        .Static("SetGlobalShadowCameraEnable", &S::SetGlobalShadowCameraEnable)
        .Static("SetGlobalShadowColor", &S::SetGlobalShadowColor)
        .Static("SetLightProbeEnable", &S::SetLightProbeEnable)
        .Static("OverlapCircle", &S::OverlapCircle)
        .Static(
            "OverlapCircleAll", [](engine::Vector2 p, float r) { return S::OverlapCircleAll(p, r); },
            [](engine::Vector2 p, float r, int mask) { return S::OverlapCircleAll(p, r, mask); })
        .Static("RayCastIn3D", &S::RayCastIn3D)
        .Static("RayCastIn3DWithMask", &S::RayCastIn3DWithMask)
        .Static("ModifySettings", &S::ModifySettings)
        .Static("RestoreSettings", &S::RestoreSettings);

    // Capture itself hands out a texture the scripts would have to destroy;
    // they get the saving forms only.
    engine::LuaClass<CaptureUtils>(state, "CaptureUtils")
        .Static("CaptureJPG",
                [](engine::Rect rect, std::vector<engine::Camera*> cams, int depth, std::string name,
                   ScriptCaptureDelegate callback) {
                    // Nothing is returned to the script; the hash and the image bytes arrive
                    // through the callback.
                    CaptureUtils::CaptureJPG(rect, cams, depth, name, ForScripts(std::move(callback)));
                })
        .Static("CapturePNG", [](engine::Rect rect, std::vector<engine::Camera*> cams, int depth, std::string name,
                                 ScriptCaptureDelegate callback) {
            // Same path as CaptureJPG, so both formats must keep the same argument order and
            // callback form.
            CaptureUtils::CapturePNG(rect, cams, depth, name, ForScripts(std::move(callback)));
        });
}

}  // namespace kez
