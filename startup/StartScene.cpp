#include "startup/StartScene.h"

#include "core/FPSCounter.h"
#include "core/KEZCore.h"
#include "core/KEZNotification.h"
#include "core/KEZScheduler.h"
#include "core/LuaManager.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Transform.h"
#include "resources/ResModule.h"
#include "services/KEZSDK.h"
#include "startup/KEZApp.h"
#include "ui/input/UIInputKeyboard.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"

namespace kez {

using namespace engine;

void NameProjectLayers() {
    LayerMask::SetLayerName(kSceneLayer, "Scene");
    LayerMask::SetLayerName(kHideLayer, "Hide");
}

StartSceneObjects BuildStartScene(Scene scene) {
    StartSceneObjects objects;
    NameProjectLayers();
    // The text inputs type through the soft keyboard.
    UIInputKeyboard::Install();

    // Application root: the manager components go on this object, in the
    // order the root expects (KEZApp, KEZCore, KEZScheduler, KEZNotification,
    // KEZSDK, LuaManager, ResModule).
    GameObject* app = GameObject::Create(kAppRootName, scene);
    objects.appRoot = app;

    // Loading-interface root with its camera. The camera starts disabled; the
    // application root's run step switches it on. The root fits the portrait
    // design's width to the screen; its panel gives the framework windows the
    // screen's sides to anchor to.
    GameObject* ui = GameObject::Create("LUi", scene);
    ui->SetTag(kLoadingRootTag);
    ui->SetLayer(kUILayer);
    auto* uiRoot = ui->AddComponent<UIRoot>();
    uiRoot->manualWidth = 1080;
    uiRoot->manualHeight = 1920;
    uiRoot->fitWidth = true;
    uiRoot->fitHeight = false;
    ui->AddComponent<UIPanel>();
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
    // Touches reach the windows through the event camera on it.
    camObject->AddComponent<UICamera>();
    objects.loadingRoot = ui;
    objects.loadingCamera = cam;

    // The frame-rate display below the loading-interface root, off until the
    // five-finger gesture switches it on.
    GameObject* fpsObject = GameObject::Create("FPS", scene);
    fpsObject->SetLayer(kUILayer);
    fpsObject->transform()->SetParent(ui->transform(), false);
    auto* fpsLabel = fpsObject->AddComponent<UILabel>();
    auto* fps = fpsObject->AddComponent<FPSCounter>();
    fps->FPSLabel = fpsLabel;
    fpsObject->SetActive(false);

    // The manager components of the application root.
    auto* root = app->AddComponent<KEZApp>();
    root->FPSCounter = fps;
    app->AddComponent<KEZCore>();
    app->AddComponent<KEZScheduler>();
    app->AddComponent<KEZNotification>();
    app->AddComponent<KEZSDK>();
    app->AddComponent<LuaManager>();
    app->AddComponent<ResModule>();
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
