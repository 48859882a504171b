#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class GameObject;
class AsyncOperation;

enum class LoadSceneMode { Single = 0, Additive = 1 };

// A handle to a scene kept by SceneManager; invalid once the scene is
// unloaded.
class Scene {
public:
    Scene() = default;
    explicit Scene(int handle) : handle_(handle) {}

    int handle() const { return handle_; }
    bool IsValid() const;
    std::string name() const;
    bool isLoaded() const;
    int rootCount() const;
    // The top objects of the scene in their order.
    std::vector<GameObject*> GetRootGameObjects() const;

    bool operator==(const Scene& o) const { return handle_ == o.handle_; }
    bool operator!=(const Scene& o) const { return handle_ != o.handle_; }

private:
    int handle_ = 0;
};

// Fills a freshly created scene (objects created inside go to that scene).
using SceneBuilder = std::function<void(Scene scene)>;
using SceneListenerId = unsigned long long;

// Scenes: one active scene receives new objects; additive loads add scenes;
// a single load unloads every scene but the one that keeps objects marked
// DontDestroyOnLoad. Scene contents come from registered builders, or else
// from the fallback source (the asset system's scenes in bundles).
//
// Loads and unloads asked for while the player loop runs a frame take effect
// at the end of that frame; outside a frame they take effect at once.
class SceneManager {
public:
    static Scene GetActiveScene();
    static bool SetActiveScene(Scene scene);
    // A new, empty, loaded scene (not active).
    static Scene CreateScene(std::string name);
    // Null handle and an error when no builder or source knows the name.
    static Scene LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    static bool UnloadScene(Scene scene);
    static bool UnloadScene(std::string_view name);
    // Asynchronous forms: the load or unload happens at the next drain of the
    // main-thread queue (the next frame), or when the operation is completed
    // early; null (and an error) when the name is unknown.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene scene);
    static void MoveGameObjectToScene(GameObject* object, Scene scene);

    // Loaded scenes, the one holding DontDestroyOnLoad objects excluded.
    static int sceneCount();
    static Scene GetSceneAt(int index);
    static Scene GetSceneByName(std::string_view name);
    static Scene GetDontDestroyOnLoadScene();

    static void RegisterScene(std::string name, SceneBuilder builder);
    static void UnregisterScene(std::string_view name);
    // Asked for names without a registered builder; returns false when it
    // does not know the name.
    static void SetSceneSource(std::function<bool(std::string_view name, Scene scene)> source);

    static SceneListenerId AddSceneLoadedListener(std::function<void(Scene, LoadSceneMode)> fn);
    static SceneListenerId AddSceneUnloadedListener(std::function<void(Scene)> fn);
    static SceneListenerId AddActiveSceneChangedListener(std::function<void(Scene, Scene)> fn);
    static void RemoveListener(SceneListenerId id);

    // Called by the player loop at the end of each frame.
    static void ProcessPending();
    // Destroys every object of every scene (with their callbacks) and starts
    // over with one empty active scene. Builders, source and listeners stay
    // unless clearRegistrations.
    static void Reset(bool clearRegistrations = true);
};

}  // namespace engine
