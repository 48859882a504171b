#pragma once

#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace kez {

// The objects of the start scene that the managers reach.
struct StartSceneObjects {
    engine::Ref<engine::GameObject> appRoot;      // the application root ("KEZApp")
    engine::Ref<engine::GameObject> loadingRoot;  // the loading-interface root, tagged "LUi"
    engine::Ref<engine::Camera> loadingCamera;    // the camera below it (starts disabled)
};

constexpr const char* kStartSceneName = "Start";
constexpr const char* kAppRootName = "KEZApp";
constexpr const char* kLoadingRootTag = "LUi";
constexpr int kUILayer = 5;
// The start art's small scenes are shown on "Scene" and hidden on "Hide",
// which no camera renders.
constexpr int kSceneLayer = 8;
constexpr int kHideLayer = 9;

// Names the project's own layers.
void NameProjectLayers();

// Fills the given (freshly created) scene with the start objects. This is the
// one place that decides what the start scene holds; the managers' components
// are added here.
StartSceneObjects BuildStartScene(engine::Scene scene);

// Registers the start scene under kStartSceneName and loads it as the only
// scene. Returns its objects.
StartSceneObjects LoadStartScene();

}  // namespace kez
