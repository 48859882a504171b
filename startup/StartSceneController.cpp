/*
 * Connects timeline signals and script calls to the loading, showing and playing of the start art.
 * The constructor ties two signal names to OnSceneStart and OnTimelineEnd, which do their work and
 * pass the result on through the delegates. curSceneName records the scene shown last, and
 * OnSceneStart hides that one before it replaces the name. LoadScenes notes every group in
 * preloadList, from which StopLoadScenes later releases them.
 */
#include "startup/StartSceneController.h"

#include <any>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Format.h"
#include "core/KEZLog.h"
#include "core/SceneUtils.h"
#include "platform/anim/PlayableDirector.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Transform.h"
#include "resources/ResCache.h"

namespace kez {

namespace {

using engine::GameObject;
using engine::PlayableDirector;
using engine::Ref;

const bool kRegistered =
    (engine::ComponentRegistry::Register<StartSceneController>(&StartSceneController::ReadFields), true);

void PlayAll(const std::vector<Ref<PlayableDirector>>& players) {
    for (const auto& p : players)
        if (p) p->Play();
}

void StopAll(const std::vector<Ref<PlayableDirector>>& players) {
    for (const auto& p : players)
        if (p) p->Stop();
}

// Accepts exactly an int: an empty argument or another number type, such as long, throws instead
// of being converted.
int IntArgument(const std::any& argument) {
    if (const int* i = std::any_cast<int>(&argument)) return *i;
    throw std::invalid_argument("the signal carries no index");
}

// Every active object from `go` down goes to `layer`; inactive ones (and
// what lies below them) keep theirs.
void SetActiveTreeLayer(GameObject* go, int layer) {
    if (go == nullptr || !go->activeSelf()) return;
    go->SetLayer(layer);
    for (engine::Transform* child : go->transform()->children()) SetActiveTreeLayer(child->gameObject(), layer);
}

// Returns a negative number for an unknown name, after logging it; callers then leave the objects'
// layers alone.
int NamedLayer(const char* name) {
    const int layer = engine::LayerMask::NameToLayer(name);
    if (layer < 0) KEZLog::Error("StartSceneController", "no layer named \"{0}\"", name);
    return layer;
}

// A missing key leaves `out` unchanged, while an object of another type empties it. The callback
// writes through a reference, so the controller must still exist whenever it is called.
void ReadObject(const nlohmann::json& fields, const char* key, Ref<GameObject>& out) {
    if (auto it = fields.find(key); it != fields.end())
        engine::ObjectTemplate::ResolveObjectReference(
            *it, [&out](engine::Object* o) { out = dynamic_cast<GameObject*>(o); });
}

void ReadPlayers(const nlohmann::json& fields, const char* key, std::vector<Ref<PlayableDirector>>& out) {
    auto it = fields.find(key);
    if (it == fields.end() || !it->is_array()) return;
    // Sized before any reference is resolved, so each callback writes its own slot and the order
    // of the data is kept. A slot without a director stays null, and PlayAll and StopAll skip it.
    out.assign(it->size(), nullptr);
    for (std::size_t i = 0; i < it->size(); ++i)
        engine::ObjectTemplate::ResolveObjectReference(
            (*it)[i], [&out, i](engine::Object* o) { out[i] = dynamic_cast<PlayableDirector*>(o); });
}

}  // namespace

StartSceneController::StartSceneController() {
    // The cast needs no check, because this constructor registers the handler for its own object.
    RegisterMessage("OnSceneStart", [](Component& self, const std::any& argument) {
        static_cast<StartSceneController&>(self).OnSceneStart(IntArgument(argument));
    });
    RegisterMessage("OnTimelineEnd", [](Component& self, const std::any& argument) {
        static_cast<StartSceneController&>(self).OnTimelineEnd(IntArgument(argument));
    });
}

void StartSceneController::ResetDofAndLut(bool active) {
    if (dofRoot) dofRoot->SetActive(active);
    if (lutRoot) lutRoot->SetActive(active);
}

// LoadScenes reads the interval anew for each scene, so a change takes effect from the next wait,
// not the one in progress.
void StartSceneController::SetSceneLoadInterval(float time) { wait = engine::WaitForSeconds(time); }

// The handle is kept because StopLoadScenes needs it to stop the routine.
void StartSceneController::loadAllScenes() { sceneLoader = StartCoroutine(LoadScenes()); }

engine::Routine StartSceneController::LoadScenes() {
    // By index: the scripts may change the list while the routine waits.
    for (std::size_t i = 0; i < sceneNames.size(); ++i) {
        // Copied, because the list may change before the preload callback uses the name.
        const std::string name = sceneNames[i];
        // Noted before the preload starts, so StopLoadScenes also releases a group whose loading
        // has not finished.
        preloadList.push_back(name);
        // The group carries the scene's name, and the path repeats it: a scene "a" is preloaded
        // from "Scenes/a/a".
        ResCache::PreloadAssets(
            name, {FormatText("Scenes/{0}/{1}", name, name)},
            [name](bool, const std::shared_ptr<engine::Object>&, const std::shared_ptr<AbstractLoader>&) {
                SceneUtils::LoadSceneWithoutCallback(name, engine::LoadSceneMode::Additive, false);
            });
        // This spaces out the starts and does not wait for a load to finish: at 1 second, the
        // third preload begins about 2 seconds after the first.
        co_await engine::WaitForSeconds(wait.seconds);
    }
}

void StartSceneController::StopLoadScenes() {
    if (sceneLoader) StopCoroutine(sceneLoader);
    for (const std::string& group : preloadList) ResCache::ReleasePreload(group);
}

void StartSceneController::PlayTimelineMain() { PlayAll(directors); }
void StartSceneController::PlayTimelineLoop() { PlayAll(loops); }

void StartSceneController::PlayTimelineEnd(int endIndex) {
    StopAll(loops);
    PlayAll(endIndex == 1 ? end1 : end2);
}

void StartSceneController::StopAllTimeline() {
    StopAll(directors);
    StopAll(loops);
    StopAll(end1);
    StopAll(end2);
}

void StartSceneController::OnSceneStart(int sceneIndex) {
    // Checked before anything changes, so a wrong index leaves the visible scene and curSceneName
    // as they were.
    if (sceneIndex < 0 || static_cast<std::size_t>(sceneIndex) >= sceneNames.size())
        throw std::out_of_range("OnSceneStart: no scene at index " + std::to_string(sceneIndex));
    // The name is empty until the first signal, when there is nothing to hide. A signal for the
    // current scene hides it and then shows it again.
    if (!curSceneName.empty()) HideScene(engine::SceneManager::GetSceneByName(curSceneName));
    curSceneName = sceneNames[static_cast<std::size_t>(sceneIndex)];
    const engine::Scene scene = engine::SceneManager::GetSceneByName(curSceneName);
    // A scene that is not loaded yet is neither activated nor shown, but it is still recorded as
    // current and reported through onSceneChange.
    if (scene.IsValid() && scene.isLoaded()) {
        engine::SceneManager::SetActiveScene(scene);
        ShowScene(scene);
    }
    if (onSceneChange) {
        // A copy: the callback may replace itself.
        const StringDelegate call = onSceneChange;
        call(curSceneName);
    }
}

void StartSceneController::OnTimelineEnd(int timelineIndex) {
    if (!onComplete) return;
    // Copied as in OnSceneStart: a callback that assigns onComplete would otherwise destroy the
    // function being run.
    const IntDelegate call = onComplete;
    call(timelineIndex);
}

// Treats root objects by name: "Scene" stays active and only changes layer, "Container" is
// deactivated, and other roots are left alone. ShowScene mirrors this and has to use the same
// names.
void StartSceneController::HideScene(engine::Scene scene) {
    if (!scene.IsValid()) return;
    for (GameObject* root : scene.GetRootGameObjects()) {
        if (root->name() == "Scene") HideByLayer(root);
        else if (root->name() == "Container") root->SetActive(false);
    }
}

void StartSceneController::ShowScene(engine::Scene scene) {
    if (!scene.IsValid()) return;
    for (GameObject* root : scene.GetRootGameObjects()) {
        if (root->name() == "Scene") ShowByLayer(root);
        else if (root->name() == "Container") root->SetActive(true);
    }
}

void StartSceneController::HideByLayer(GameObject* go) {
    if (const int layer = NamedLayer("Hide"); layer >= 0) SetActiveTreeLayer(go, layer);
}

void StartSceneController::ShowByLayer(GameObject* go) {
    if (const int layer = NamedLayer("Scene"); layer >= 0) SetActiveTreeLayer(go, layer);
}

void StartSceneController::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto& c = dynamic_cast<StartSceneController&>(component);
    if (!fields.is_object()) return;
    ReadObject(fields, "dofRoot", c.dofRoot);
    ReadObject(fields, "lutRoot", c.lutRoot);
    // Entries that are not strings are skipped and leave no gap, which shifts the indexes the
    // signals use: from ["a", 5, "b"], "b" gets index 1. Names are appended, whereas ReadPlayers
    // replaces its lists.
    if (auto it = fields.find("sceneNames"); it != fields.end() && it->is_array())
        for (const auto& n : *it)
            if (n.is_string()) c.sceneNames.push_back(n.get<std::string>());
    ReadPlayers(fields, "directors", c.directors);
    ReadPlayers(fields, "loops", c.loops);
    ReadPlayers(fields, "end1", c.end1);
    ReadPlayers(fields, "end2", c.end2);
}

}  // namespace kez
