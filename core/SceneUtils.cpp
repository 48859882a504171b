/*
 * Gives scripts one front for scene, physics and shadow calls and pairs scene loads and unloads
 * with their callbacks. StartLoad and StartUnload file a pending entry before they ask the engine;
 * the engine's events return through SceneLoaded and SceneUnloaded, which claim the first entry
 * for that scene and run its callback. All of this shares the single State behind S(). A tracked
 * load also raises the async upload time slice, which goes back once no load is pending.
 */
#include "core/SceneUtils.h"

#include <algorithm>
#include <utility>

#include "core/KEZLog.h"
#include "platform/assets/Shader.h"
#include "platform/loop/AsyncOperation.h"
#include "platform/loop/ResetList.h"
#include "platform/math/Color.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics.h"
#include "platform/render/BlobShadowProjectorManager.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {

using engine::LoadSceneMode;
using engine::Scene;
using engine::SceneManager;

// One callback slot with the loads (or unloads) waiting for their scene.
// A pending entry is claimed by the first event of its scene and runs its
// own callback; the slot runs only when the scripts set it and the event
// brings no callback of its own.
template <class Fn, class Key>
struct CallbackSlot {
    struct Pending {
        int id;
        Key key;
        Fn callback;
    };
    Fn slot;
    int slotOwner = 0;  // the pending entry that set the slot; 0: the scripts
    std::vector<Pending> pending;
    // Ids start at 1 because 0 in slotOwner stands for the scripts.
    int nextId = 1;

    void SetByScripts(Fn fn) {
        slot = std::move(fn);
        slotOwner = 0;
    }
    int Add(Key key, Fn fn, bool setsSlot) {
        const int id = nextId++;
        if (setsSlot) {
            // The slot gets a copy, since fn is moved into the pending entry below. An empty
            // callback still overwrites the slot and leaves it owned by 0.
            slot = fn;
            slotOwner = fn ? id : 0;
        }
        pending.push_back({id, std::move(key), std::move(fn)});
        return id;
    }
    void Drop(int id) {
        pending.erase(std::remove_if(pending.begin(), pending.end(), [id](const Pending& p) { return p.id == id; }),
                      pending.end());
        // The slot is emptied only if this entry still owns it. If load 1 set it and load 2 set it
        // again, dropping 1 leaves the callback of 2 in place.
        if (slotOwner == id) {
            slot = nullptr;
            slotOwner = 0;
        }
    }
    // The callback that this event runs: a pending entry's, or the scripts'.
    Fn Claim(const Key& key) {
        // Entries are searched in the order they were added, so two loads of the same scene name
        // are claimed first come, first served.
        auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.key == key; });
        Fn fn;
        if (it != pending.end()) {
            // The callback is moved out first, because Drop erases the entry and the iterator is
            // invalid afterwards.
            fn = std::move(it->callback);
            Drop(it->id);
        }
        // A load of its own without a callback of its own leaves the event
        // to the scripts' slot.
        if (!fn && slotOwner == 0) fn = slot;
        return fn;
    }
    void Clear() {
        slot = nullptr;
        slotOwner = 0;
        // The entries stay and lose only their callbacks. Their events still have to be matched,
        // and SceneLoaded needs the list to know when the last load is done.
        for (auto& p : pending) p.callback = nullptr;
    }
};

struct State {
    // Loads are known by the scene name they asked for, unloads by the scene.
    CallbackSlot<SceneUtils::SceneLoadedDelegate, std::string> loaded;
    CallbackSlot<SceneUtils::SceneUnloadedDelegate, int> unloaded;
    // True while the backup holds the time slice from before the first pending load.
    bool raised = false;
    engine::SceneListenerId loadedListener = 0;
    engine::SceneListenerId unloadedListener = 0;
};

State& S() {
    static State s;
    return s;
}

// The engine's scene events reach the facade once for the whole process
// (again after a loop reset has dropped the listeners).
void Subscribe() {
    State& s = S();
    // Both listeners are added together, so one id stands for the pair. The reset puts it back to
    // 0, and the next call subscribes again.
    if (s.loadedListener != 0) return;
    s.loadedListener = SceneManager::AddSceneLoadedListener(&SceneUtils::SceneLoaded);
    s.unloadedListener = SceneManager::AddSceneUnloadedListener(&SceneUtils::SceneUnloaded);
}

// The listeners are removed before the state is overwritten, because their ids are stored in it.
const bool kResetRegistered = engine::ResetList::Add("SceneUtils", [] {
    State& s = S();
    SceneManager::RemoveListener(s.loadedListener);
    SceneManager::RemoveListener(s.unloadedListener);
    s = State{};
    SceneUtils::asyncUploadTimeSliceBackup = 2;
    SceneUtils::asyncUploadTimeSliceLoadScene = 8;
});

std::shared_ptr<engine::AsyncOperation> StartLoad(const std::string& sceneName, LoadSceneMode mode,
                                                  SceneUtils::SceneLoadedDelegate callback, bool setsSlot) {
    Subscribe();
    SceneUtils::ModifySettings();
    State& s = S();
    // The entry is filed before the engine is asked, so an event raised during that call would
    // already find it.
    const int id = s.loaded.Add(sceneName, std::move(callback), setsSlot);
    auto op = SceneManager::LoadSceneAsync(sceneName, mode);
    if (!op) {
        // No event comes for a name the engine refused.
        s.loaded.Drop(id);
        // The time slice goes back only if no other load is waiting, since an earlier one still
        // needs the raised value.
        if (s.loaded.pending.empty()) SceneUtils::RestoreSettings();
    }
    return op;
}

void StartUnload(const std::string& sceneName, SceneUtils::SceneUnloadedDelegate callback, bool setsSlot) {
    Subscribe();
    const Scene scene = SceneManager::GetSceneByName(sceneName);
    State& s = S();
    // The entry is keyed by handle, not by name, so with two scenes of the same name the event
    // settles the right one. Every failure below drops the entry again, and with it the slot if
    // this callback had set it.
    const int id = s.unloaded.Add(scene.handle(), std::move(callback), setsSlot);
    if (!scene.IsValid()) {
        s.unloaded.Drop(id);
        KEZLog::Error("SceneUtils", "cannot unload scene \"{0}\": it is not loaded", sceneName);
    } else if (!SceneManager::UnloadSceneAsync(scene)) {
        // The engine said why.
        s.unloaded.Drop(id);
    }
}

}  // namespace

const SceneUtils::SceneLoadedDelegate& SceneUtils::SceneLoadedCallback() { return S().loaded.slot; }

void SceneUtils::SetSceneLoadedCallback(SceneLoadedDelegate callback) {
    Subscribe();
    S().loaded.SetByScripts(std::move(callback));
}

const SceneUtils::SceneUnloadedDelegate& SceneUtils::SceneUnloadedCallback() { return S().unloaded.slot; }

void SceneUtils::SetSceneUnloadedCallback(SceneUnloadedDelegate callback) {
    Subscribe();
    S().unloaded.SetByScripts(std::move(callback));
}

void SceneUtils::Reset() {
    Subscribe();
    S().loaded.Clear();
    S().unloaded.Clear();
}

void SceneUtils::SceneLoaded(Scene scene, LoadSceneMode mode) {
    State& s = S();
    const SceneLoadedDelegate callback = s.loaded.Claim(scene.name());
    // Settings go back before the callback runs, because the callback may start another load.
    // Restoring afterwards would undo the value that the new load had just raised.
    if (s.loaded.pending.empty()) RestoreSettings();
    if (callback) callback(scene, mode);
}

void SceneUtils::SceneUnloaded(Scene scene) {
    // The callback is a local copy, so it may replace or clear the slot while it runs.
    const SceneUnloadedDelegate callback = S().unloaded.Claim(scene.handle());
    if (callback) callback(scene);
}

void SceneUtils::LoadScene(const std::string& sceneName, LoadSceneMode mode, SceneLoadedDelegate callback, bool isWeb) {
    LoadSceneAsync(sceneName, mode, std::move(callback), isWeb);
}

std::shared_ptr<engine::AsyncOperation> SceneUtils::LoadSceneAsync(const std::string& sceneName, LoadSceneMode mode,
                                                                   SceneLoadedDelegate callback, bool) {
    return StartLoad(sceneName, mode, std::move(callback), true);
}

// The load is tracked and raises the time slice, but the slot is left as it was, so the event goes
// to the callback the scripts set, if there is one.
void SceneUtils::LoadSceneWithoutCallback(const std::string& sceneName, LoadSceneMode mode, bool) {
    StartLoad(sceneName, mode, nullptr, false);
}

// This overload files no entry and leaves the time slice alone. With no tracked load pending, its
// event runs the scripts' slot.
std::shared_ptr<engine::AsyncOperation> SceneUtils::LoadSceneAsync(const std::string& sceneName, LoadSceneMode mode,
                                                                   bool) {
    Subscribe();
    return SceneManager::LoadSceneAsync(sceneName, mode);
}

void SceneUtils::UnloadScene(const std::string& sceneName, SceneUnloadedDelegate callback) {
    StartUnload(sceneName, std::move(callback), true);
}

void SceneUtils::UnloadScene(const std::string& sceneName) { StartUnload(sceneName, nullptr, false); }

Scene SceneUtils::CreateScene(const std::string& sceneName) { return SceneManager::CreateScene(sceneName); }
bool SceneUtils::SetActiveScene(Scene scene) { return SceneManager::SetActiveScene(scene); }
Scene SceneUtils::GetActiveScene() { return SceneManager::GetActiveScene(); }
Scene SceneUtils::GetSceneByName(const std::string& sceneName) { return SceneManager::GetSceneByName(sceneName); }
int SceneUtils::GetSceneCount() { return SceneManager::sceneCount(); }
Scene SceneUtils::GetSceneAt(int index) { return SceneManager::GetSceneAt(index); }

void SceneUtils::MoveGameObjectToScene(engine::GameObject* go, Scene scene) {
    SceneManager::MoveGameObjectToScene(go, scene);
}

void SceneUtils::MoveGameObjectToScene(engine::GameObject* go, const std::string& sceneName) {
    const Scene scene = SceneManager::GetSceneByName(sceneName);
    // When no loaded scene has that name, the object stays where it is and nothing is reported.
    if (scene.isLoaded()) SceneManager::MoveGameObjectToScene(go, scene);
}

bool SceneUtils::HasLoadedScene(const std::string& sceneName) {
    const Scene scene = SceneManager::GetSceneByName(sceneName);
    return scene.IsValid() && scene.isLoaded();
}

void SceneUtils::SetGlobalShadowDirAndShader(engine::Vector3 dir, bool isEnable) {
    auto* manager = engine::BlobShadowProjectorManager::Instance();
    manager->SetGlobalProjectionDir(dir);
    // The shader switch is written only when it changes, while the direction is set on every call.
    if (manager->useEyeTextureCustomShader() != isEnable) manager->SetEyeTextureCustomShader(isEnable);
}

void SceneUtils::SetGlobalShadowCameraEnable(bool isEnable) {
    engine::BlobShadowProjectorManager::Instance()->SetCameraEnable(isEnable);
}

void SceneUtils::SetGlobalShadowColor(float r, float g, float b, float a) {
    engine::Shader::SetGlobalColor("_ShadowColor", engine::Color(r, g, b, a));
}

void SceneUtils::SetLightProbeEnable(engine::GameObject* go, bool enable) {
    if (go == nullptr) return;
    const auto usage = enable ? engine::LightProbeUsage::BlendProbes : engine::LightProbeUsage::Off;
    for (auto* renderer : go->GetComponentsInChildren<engine::SkinnedMeshRenderer>(false))
        renderer->lightProbeUsage = usage;
}

engine::Collider2D* SceneUtils::OverlapCircle(engine::Vector2 point, float radius) {
    return engine::Physics2D::OverlapCircle(point, radius);
}

std::vector<engine::Collider2D*> SceneUtils::OverlapCircleAll(engine::Vector2 point, float radius) {
    return engine::Physics2D::OverlapCircleAll(point, radius);
}

std::vector<engine::Collider2D*> SceneUtils::OverlapCircleAll(engine::Vector2 point, float radius, int layerMask) {
    return engine::Physics2D::OverlapCircleAll(point, radius, layerMask);
}

engine::GameObject* SceneUtils::RayCastIn3D(const engine::Ray& ray) {
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(ray, hit)) return nullptr;
    return hit.collider->gameObject();
}

engine::GameObject* SceneUtils::RayCastIn3DWithMask(const engine::Ray& ray, float maxDistance, int mask) {
    engine::RaycastHit hit;
    // This variant passes over trigger colliders explicitly; RayCastIn3D gives no such option and
    // takes the engine's default.
    if (!engine::Physics::Raycast(ray, hit, maxDistance, mask, engine::QueryTriggerInteraction::Ignore)) return nullptr;
    return hit.collider->gameObject();
}

// With a slice of 2 and a load value of 8, the first load saves 2 and sets 8. Without the flag, a
// second load would save 8, and the slice would never come down again.
void SceneUtils::ModifySettings() {
    State& s = S();
    // A second load while one is pending keeps the value from before the first.
    if (!s.raised) asyncUploadTimeSliceBackup = engine::QualitySettings::asyncUploadTimeSlice();
    s.raised = true;
    engine::QualitySettings::SetAsyncUploadTimeSlice(asyncUploadTimeSliceLoadScene);
}

void SceneUtils::RestoreSettings() {
    // Clearing the flag makes the next load take a fresh backup, so a slice changed between loads
    // is kept.
    S().raised = false;
    engine::QualitySettings::SetAsyncUploadTimeSlice(asyncUploadTimeSliceBackup);
}

}  // namespace kez
