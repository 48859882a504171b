#include "app/StartScene.h"

#include "platform/scene/Transform.h"

namespace kez {

using namespace engine;

StartSceneObjects BuildStartScene(Scene scene) {
    StartSceneObjects objects;

    // Application root: the manager components go on this object, in the
    // order the root expects (KEZApp, KEZCore, KEZScheduler, KEZNotification,
    // KEZSDK, LuaManager, ResModule).
    GameObject* app = GameObject::Create(kAppRootName, scene);
    objects.appRoot = app;

    // Loading-interface root with its camera. The camera starts disabled; the
    // application root's run step switches it on.
    GameObject* ui = GameObject::Create("LUi", scene);
    ui->SetTag(kLoadingRootTag);
    ui->SetLayer(kUILayer);
    GameObject* camObject = GameObject::Create("Camera", scene);
    camObject->SetLayer(kUILayer);
    camObject->transform()->SetParent(ui->transform(), false);
    camObject->transform()->SetLocalPosition({0, 0, -10});
    auto* cam = camObject->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 1;
    cam->clearFlags = CameraClearFlags::Depth;
    cam->cullingMask = 1 << kUILayer;
    cam->depth = 10;
    cam->nearClipPlane = -10;
    cam->farClipPlane = 10;
    cam->SetEnabled(false);
    objects.loadingRoot = ui;
    objects.loadingCamera = cam;
    return objects;
}

StartSceneObjects LoadStartScene() {
    StartSceneObjects objects;
    SceneManager::RegisterScene(kStartSceneName, [&objects](Scene scene) { objects = BuildStartScene(scene); });
    SceneManager::LoadScene(kStartSceneName);
    // Later loads of the start scene (a restart) build it again without
    // reporting to this call.
    SceneManager::RegisterScene(kStartSceneName, [](Scene scene) { BuildStartScene(scene); });
    return objects;
}

}  // namespace kez
