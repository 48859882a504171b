#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/loop/Coroutine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Scene.h"

namespace engine {
class GameObject;
class PlayableDirector;
}  // namespace engine

namespace kez {

// Shows the start art's small scenes: preloads and loads them additively in
// list order, switches the visible one by layer when a timeline signals its
// start, and plays the timelines for the scripts. Hidden scenes stay loaded
// with their state; the cameras leave out the layer "Hide".
class StartSceneController : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(StartSceneController)
    using IntDelegate = std::function<void(int index)>;
    using StringDelegate = std::function<void(const std::string& name)>;

    StartSceneController();

    engine::Ref<engine::GameObject> dofRoot;
    engine::Ref<engine::GameObject> lutRoot;
    std::vector<std::string> sceneNames;
    std::vector<engine::Ref<engine::PlayableDirector>> directors;
    std::vector<engine::Ref<engine::PlayableDirector>> loops;
    std::vector<engine::Ref<engine::PlayableDirector>> end1;
    std::vector<engine::Ref<engine::PlayableDirector>> end2;
    IntDelegate onComplete;
    StringDelegate onSceneChange;
    std::string curSceneName;
    std::vector<std::string> preloadList;
    engine::WaitForSeconds wait{1};
    engine::Coroutine sceneLoader;

    void ResetDofAndLut(bool active);
    void SetSceneLoadInterval(float time);
    void loadAllScenes();
    // Stops the routine and releases every group in preloadList (which keeps
    // its names).
    void StopLoadScenes();
    void PlayTimelineMain();
    void PlayTimelineLoop();
    // Stops the loops, then plays end1 for 1 and end2 for any other index.
    void PlayTimelineEnd(int endIndex);
    void StopAllTimeline();

    // Called by the timelines' signals. An index outside sceneNames raises
    // std::out_of_range.
    void OnSceneStart(int sceneIndex);
    void OnTimelineEnd(int timelineIndex);

    // Fields from data: dofRoot, lutRoot ({"$node": path}), sceneNames,
    // directors, loops, end1, end2 (arrays of {"$node": path, "component":
    // "PlayableDirector"}).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

private:
    engine::Routine LoadScenes();
    static void HideScene(engine::Scene scene);
    static void ShowScene(engine::Scene scene);
    static void HideByLayer(engine::GameObject* go);
    static void ShowByLayer(engine::GameObject* go);
};

}  // namespace kez
