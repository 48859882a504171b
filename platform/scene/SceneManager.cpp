/*
 * Keeps the table of scenes behind the integer handles: a record owns its objects, lists its
 * roots, and is looked up again by handle, so a stale handle finds nothing. A load first creates
 * an unloaded record, then marks it loaded and fills it through a builder or the source. That
 * happens at once outside a frame; inside one it waits in the pending list, which the end-of-frame
 * hook drains after the destroy queue. The detail functions create objects in these same records
 * and move them between scenes. Everything shares one State without locks.
 */
#include <algorithm>
#include <map>
#include <memory>

#include "platform/log/Debug.h"
#include "platform/loop/AsyncOperation.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Lifecycle.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneStore.h"
#include "platform/scene/Transform.h"

namespace engine {
namespace detail {

// The handle names the scene that owns the object, the slot its index in that scene's objects.
// Both must change together with the owning vector, or TakeObject refuses the object.
struct SceneAccess {
    static int& handle(GameObject* g) { return g->sceneHandle_; }
    static int& slot(GameObject* g) { return g->sceneSlot_; }
    static std::unique_ptr<GameObject> make(std::string name) {
        return std::make_unique<GameObject>(GameObject::Passkey{}, std::move(name));
    }
};

}  // namespace detail

namespace {

using detail::SceneAccess;

struct SceneData {
    int handle = 0;
    std::string name;
    bool loaded = false;
    std::vector<std::unique_ptr<GameObject>> objects;  // owning, any order
    std::vector<GameObject*> roots;                    // hierarchy order
};

// Holds a handle rather than a pointer, because the scene may be gone by the time the operation
// runs. The mode has no effect on an unload.
struct PendingOp {
    enum Kind { Load, Unload } kind;
    int handle;
    LoadSceneMode mode;
};

// Each Add function fills one of the three callbacks and leaves the others empty, so whoever
// notifies must test the one it wants.
struct Listener {
    SceneListenerId id;
    std::function<void(Scene, LoadSceneMode)> loaded;
    std::function<void(Scene)> unloaded;
    std::function<void(Scene, Scene)> activeChanged;
};

struct State {
    // Held by pointer so that a SceneData* stays good when the vector grows; it ends when its
    // scene is erased.
    std::vector<std::unique_ptr<SceneData>> scenes;  // loaded or loading, in load order
    // Kept apart from scenes, so single loads, counts and name lookups pass it by.
    std::unique_ptr<SceneData> ddol;
    int active = 0;
    // Starts at 1 and only grows, even across Reset: 0 stays the null handle, and an old handle
    // does not come to mean a newer scene.
    int nextHandle = 1;
    // Handle of the scene being filled, 0 when there is none.
    int building = 0;
    std::map<std::string, SceneBuilder, std::less<>> builders;
    std::function<bool(std::string_view, Scene)> source;
    std::vector<Listener> listeners;
    SceneListenerId nextListener = 1;
    std::vector<PendingOp> pending;
};

// Built on first use, so code running during static initialisation can already register scenes.
State& S() {
    static State s;
    return s;
}

// Also finds scenes that are still loading; callers that need a loaded one must check the flag.
SceneData* find(int handle) {
    State& s = S();
    if (s.ddol && s.ddol->handle == handle) return s.ddol.get();
    for (auto& d : s.scenes)
        if (d->handle == handle) return d.get();
    return nullptr;
}

SceneData* newScene(std::string name, bool loaded) {
    State& s = S();
    auto d = std::make_unique<SceneData>();
    d->handle = s.nextHandle++;
    d->name = std::move(name);
    d->loaded = loaded;
    s.scenes.push_back(std::move(d));
    return s.scenes.back().get();
}

// Tries the current active scene, then the first loaded one, then makes an empty "Untitled". It
// sets active directly, so active-scene listeners are not told.
SceneData* ensureActive() {
    State& s = S();
    if (SceneData* d = find(s.active)) return d;
    for (auto& d : s.scenes)
        if (d->loaded) {
            s.active = d->handle;
            return d.get();
        }
    SceneData* d = newScene("Untitled", true);
    s.active = d->handle;
    return d;
}

template <class F>
void notify(F&& f) {
    // Copy: listeners may add or remove listeners.
    std::vector<Listener> copy = S().listeners;
    // A listener removed during this round is still called in it; one added waits for the next
    // event.
    for (auto& l : copy) f(l);
}

void destroyAllIn(SceneData* d) {
    // Roots in order; each root takes its tree with it. Bounded, in case
    // destruction callbacks keep creating objects in the scene.
    for (size_t guard = 0; !d->roots.empty() && guard < 1000000; ++guard) {
        // The handle reads null once the object is destroyed, where a raw pointer would dangle in
        // the check below.
        Ref<GameObject> r(d->roots.front());
        Object::DestroyImmediate(r.get());
        // A root that is still alive and still first would be picked again, so it is dropped to
        // let the loop move on.
        if (!d->roots.empty() && d->roots.front() == r.get()) d->roots.erase(d->roots.begin());
    }
    // Anything left (objects that were mid-destruction) goes as well.
    d->objects.clear();
}

// Switches before notifying, so a listener that asks for the active scene gets the new one.
void setActive(int handle) {
    State& s = S();
    if (s.active == handle) return;
    Scene old(s.active);
    s.active = handle;
    notify([&](Listener& l) {
        if (l.activeChanged) l.activeChanged(old, Scene(handle));
    });
}

bool build(SceneData* d, const std::string& name) {
    State& s = S();
    Scene scene(d->handle);
    // Builds can nest: if the builder of scene 3 loads scene 4, building goes 3, 4 and back to 3,
    // and later objects land in 3 again.
    int saved = s.building;
    s.building = d->handle;
    bool ok = false;
    auto it = s.builders.find(name);
    if (it != s.builders.end()) {
        // Runs a copy, since the builder may unregister or replace its own name while it runs.
        SceneBuilder b = it->second;
        b(scene);
        ok = true;
    } else if (s.source) {
        auto src = s.source;
        ok = src(name, scene);
    }
    s.building = saved;
    return ok;
}

void unloadNow(SceneData* d) {
    State& s = S();
    // Saved because the record dies with the erase below, while the notification and the active
    // check still need the number.
    int handle = d->handle;
    destroyAllIn(d);
    // Searched only after the destruction, whose callbacks may have changed the list.
    auto it = std::find_if(s.scenes.begin(), s.scenes.end(), [&](auto& x) { return x->handle == handle; });
    if (it == s.scenes.end()) return;
    s.scenes.erase(it);
    notify([&](Listener& l) {
        if (l.unloaded) l.unloaded(Scene(handle));
    });
    // The first loaded scene takes over. With none loaded, active keeps the old number until a
    // load or ensureActive replaces it. The break also matters: setActive runs listeners that may
    // change the list being walked.
    if (s.active == handle) {
        for (auto& x : s.scenes)
            if (x->loaded) {
                setActive(x->handle);
                break;
            }
    }
}

// Example for a single load of 3 while 1 (active) and 2 are loaded: unloading 1 makes 2 active,
// unloading 2 finds no loaded scene to switch to, then 3 is marked loaded and made active.
// Listeners therefore see 1 to 2 and 2 to 3.
void loadNow(int handle, LoadSceneMode mode) {
    State& s = S();
    SceneData* d = find(handle);
    if (!d) return;
    if (mode == LoadSceneMode::Single) {
        // Handles are collected first because each unload erases from the list; each is then
        // looked up again, since callbacks may already have removed that scene.
        std::vector<int> others;
        for (auto& x : s.scenes)
            if (x->handle != handle) others.push_back(x->handle);
        for (int h : others)
            if (SceneData* o = find(h)) unloadNow(o);
        // Unload callbacks may have removed the new scene as well.
        d = find(handle);
        if (!d) return;
    }
    // Marked loaded, and active for a single load, before the contents are built, so the builder
    // already sees it that way.
    d->loaded = true;
    if (mode == LoadSceneMode::Single) setActive(handle);
    // Copied so that the name given to the source does not depend on the record staying alive.
    std::string name = d->name;
    build(d, name);
    notify([&](Listener& l) {
        if (l.loaded) l.loaded(Scene(handle), mode);
    });
}

// Runs a scene load or unload; inside a frame it waits for the frame's end,
// so that no behaviour loses its object while it runs.
class SceneOperation : public AsyncOperation {
public:
    SceneOperation(PendingOp op) : op_(op) {}
    void Start() { Schedule(); }

protected:
    void Run() override {
        State& s = S();
        if (detail::InFrame()) {
            s.pending.push_back(op_);
        } else if (op_.kind == PendingOp::Load) {
            loadNow(op_.handle, op_.mode);
        } else if (SceneData* d = find(op_.handle)) {
            unloadNow(d);
        }
    }

private:
    PendingOp op_;
};

}  // namespace

namespace detail {

// While a builder runs, new objects go to its scene even if another is active, as in an additive
// load. If that scene was unloaded meanwhile, the active one is used.
int CreationSceneHandle() {
    State& s = S();
    if (s.building && find(s.building)) return s.building;
    return ensureActive()->handle;
}

// An unknown handle falls back to the active scene. The slot is the list size before the push, so
// with three objects present the new one gets 3. Activation comes last, when the object is already
// registered. The scene keeps ownership of the returned pointer.
GameObject* CreateObject(std::string name, int sceneHandle) {
    SceneData* d = find(sceneHandle);
    if (!d) d = ensureActive();
    auto owned = SceneAccess::make(std::move(name));
    GameObject* g = owned.get();
    SceneAccess::handle(g) = d->handle;
    SceneAccess::slot(g) = static_cast<int>(d->objects.size());
    d->objects.push_back(std::move(owned));
    d->roots.push_back(g);
    // A new object is active at the top of its scene.
    Lifecycle::SetTreeActive(g, true);
    return g;
}

// Appends without looking for duplicates, so the object must not be in the list yet. Ownership is
// not touched.
void AddRoot(int sceneHandle, GameObject* g) {
    if (SceneData* d = find(sceneHandle)) d->roots.push_back(g);
}

void RemoveRoot(int sceneHandle, GameObject* g) {
    if (SceneData* d = find(sceneHandle))
        d->roots.erase(std::remove(d->roots.begin(), d->roots.end(), g), d->roots.end());
}

// The live list, not a copy; the pointer is good only while the scene exists.
std::vector<GameObject*>* RootsOf(int sceneHandle) {
    SceneData* d = find(sceneHandle);
    return d ? &d->roots : nullptr;
}

// Hands ownership to the caller and fills the gap with the last object: taking slot 1 of four
// moves the object from slot 3 into 1 and leaves three. The root list stays as it is. A slot that
// does not match, such as -1 after an earlier take, gives null.
std::unique_ptr<GameObject> TakeObject(GameObject* g) {
    SceneData* d = find(SceneAccess::handle(g));
    if (!d) return nullptr;
    int slot = SceneAccess::slot(g);
    if (slot < 0 || slot >= static_cast<int>(d->objects.size()) || d->objects[static_cast<size_t>(slot)].get() != g)
        return nullptr;
    std::unique_ptr<GameObject> out = std::move(d->objects[static_cast<size_t>(slot)]);
    // If g was last, its cell is already empty; there is nothing to move in, and updating a slot
    // there would go through null.
    if (static_cast<size_t>(slot) + 1 != d->objects.size()) {
        d->objects[static_cast<size_t>(slot)] = std::move(d->objects.back());
        SceneAccess::slot(d->objects[static_cast<size_t>(slot)].get()) = slot;
    }
    d->objects.pop_back();
    SceneAccess::slot(g) = -1;
    return out;
}

// Moves ownership of the object and, recursively, its children. Handle and slot are written after
// TakeObject, which needs the old values and sets the slot to -1. Root lists are left to the
// caller.
void MoveTree(GameObject* g, int sceneHandle) {
    SceneData* to = find(sceneHandle);
    if (!to || SceneAccess::handle(g) == sceneHandle) return;
    std::unique_ptr<GameObject> owned = TakeObject(g);
    if (!owned) return;
    SceneAccess::handle(g) = sceneHandle;
    SceneAccess::slot(g) = static_cast<int>(to->objects.size());
    to->objects.push_back(std::move(owned));
    for (Transform* c : g->transform()->children()) MoveTree(c->gameObject(), sceneHandle);
}

// Loaded scenes in load order, then the DontDestroyOnLoad scene; scenes still loading are left
// out.
std::vector<int> SearchOrder() {
    State& s = S();
    std::vector<int> out;
    for (auto& d : s.scenes)
        if (d->loaded) out.push_back(d->handle);
    if (s.ddol) out.push_back(s.ddol->handle);
    return out;
}

int DontDestroyOnLoadHandle() {
    State& s = S();
    if (!s.ddol) {
        s.ddol = std::make_unique<SceneData>();
        s.ddol->handle = s.nextHandle++;
        s.ddol->name = "DontDestroyOnLoad";
        s.ddol->loaded = true;
    }
    return s.ddol->handle;
}

}  // namespace detail

// True from the moment a load is requested, before isLoaded turns true.
bool Scene::IsValid() const { return find(handle_) != nullptr; }

std::string Scene::name() const {
    SceneData* d = find(handle_);
    return d ? d->name : std::string();
}

bool Scene::isLoaded() const {
    SceneData* d = find(handle_);
    return d && d->loaded;
}

int Scene::rootCount() const {
    SceneData* d = find(handle_);
    return d ? static_cast<int>(d->roots.size()) : 0;
}

// A copy, so the caller can reparent or destroy roots while walking it, though pointers to
// destroyed objects go stale.
std::vector<GameObject*> Scene::GetRootGameObjects() const {
    SceneData* d = find(handle_);
    return d ? d->roots : std::vector<GameObject*>();
}

Scene SceneManager::GetActiveScene() { return Scene(ensureActive()->handle); }

bool SceneManager::SetActiveScene(Scene scene) {
    SceneData* d = find(scene.handle());
    if (!d || !d->loaded || d == S().ddol.get()) {
        Debug::LogError("SceneManager.SetActiveScene failed; the scene is not loaded.");
        return false;
    }
    setActive(d->handle);
    return true;
}

Scene SceneManager::CreateScene(std::string name) {
    // Scenes still loading count too, so their names are already taken.
    for (auto& d : S().scenes)
        if (d->name == name) {
            Debug::LogError("A scene named '" + name + "' already exists.");
            return Scene();
        }
    SceneData* d = newScene(std::move(name), true);
    return Scene(d->handle);
}

Scene SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
    State& s = S();
    // With a source set, any name passes here; the source is first asked when the scene is built.
    if (!s.builders.count(name) && !s.source) {
        Debug::LogError("Scene '" + std::string(name) +
                        "' couldn't be loaded because it has not been added to the build settings or the "
                        "AssetBundle has not been loaded.");
        return Scene();
    }
    // Created right away, so the caller gets a valid handle even when the load waits for the end
    // of the frame.
    SceneData* d = newScene(std::string(name), false);
    int handle = d->handle;
    if (detail::InFrame()) s.pending.push_back({PendingOp::Load, handle, mode});
    else loadNow(handle, mode);
    return Scene(handle);
}

bool SceneManager::UnloadScene(Scene scene) {
    State& s = S();
    SceneData* d = find(scene.handle());
    if (!d || d == s.ddol.get()) return false;
    int loadedCount = 0;
    for (auto& x : s.scenes)
        if (x->loaded) ++loadedCount;
    // A scene that is still loading may be dropped whatever the count; only the last loaded one is
    // refused.
    if (d->loaded && loadedCount <= 1) {
        Debug::LogWarning("Unloading the last loaded scene is not supported.");
        return false;
    }
    if (detail::InFrame()) s.pending.push_back({PendingOp::Unload, d->handle, LoadSceneMode::Additive});
    else unloadNow(d);
    return true;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
    State& s = S();
    if (!s.builders.count(name) && !s.source) {
        Debug::LogError("Scene '" + std::string(name) +
                        "' couldn't be loaded because it has not been added to the build settings or the "
                        "AssetBundle has not been loaded.");
        return nullptr;
    }
    SceneData* d = newScene(std::string(name), false);
    auto op = std::make_shared<SceneOperation>(PendingOp{PendingOp::Load, d->handle, mode});
    op->Start();
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene scene) {
    State& s = S();
    SceneData* d = find(scene.handle());
    if (!d || d == s.ddol.get()) return nullptr;
    int loadedCount = 0;
    for (auto& x : s.scenes)
        if (x->loaded) ++loadedCount;
    if (d->loaded && loadedCount <= 1) {
        Debug::LogWarning("Unloading the last loaded scene is not supported.");
        return nullptr;
    }
    auto op = std::make_shared<SceneOperation>(PendingOp{PendingOp::Unload, d->handle, LoadSceneMode::Additive});
    op->Start();
    return op;
}

bool SceneManager::UnloadScene(std::string_view name) {
    Scene s = GetSceneByName(name);
    return s.IsValid() && UnloadScene(s);
}

void SceneManager::MoveGameObjectToScene(GameObject* g, Scene scene) {
    if (!g || !find(scene.handle())) return;
    if (g->transform()->parent()) {
        Debug::LogError("Only root GameObjects can be moved to another scene.");
        return;
    }
    // Read before the move, because MoveTree overwrites it. The object ends up as the last root of
    // the target scene.
    int from = SceneAccess::handle(g);
    if (from == scene.handle()) return;
    detail::RemoveRoot(from, g);
    detail::MoveTree(g, scene.handle());
    detail::AddRoot(scene.handle(), g);
}

int SceneManager::sceneCount() {
    // Makes sure there is a scene to count, even right after a Reset.
    ensureActive();
    int n = 0;
    for (auto& d : S().scenes)
        if (d->loaded) ++n;
    return n;
}

Scene SceneManager::GetSceneAt(int index) {
    int i = 0;
    // The index advances on loaded scenes only: with A loaded, B loading and C loaded, index 1
    // gives C. An index out of range gives the null handle.
    for (auto& d : S().scenes)
        if (d->loaded && i++ == index) return Scene(d->handle);
    return Scene();
}

// The first match in load order wins, and it may still be loading.
Scene SceneManager::GetSceneByName(std::string_view name) {
    for (auto& d : S().scenes)
        if (d->name == name) return Scene(d->handle);
    return Scene();
}

Scene SceneManager::GetDontDestroyOnLoadScene() { return Scene(detail::DontDestroyOnLoadHandle()); }

void SceneManager::RegisterScene(std::string name, SceneBuilder builder) {
    S().builders[std::move(name)] = std::move(builder);
}

void SceneManager::UnregisterScene(std::string_view name) {
    auto& b = S().builders;
    if (auto it = b.find(name); it != b.end()) b.erase(it);
}

void SceneManager::SetSceneSource(std::function<bool(std::string_view, Scene)> source) {
    S().source = std::move(source);
}

SceneListenerId SceneManager::AddSceneLoadedListener(std::function<void(Scene, LoadSceneMode)> fn) {
    State& s = S();
    // One counter serves all three kinds of listener, so RemoveListener needs nothing but the id.
    s.listeners.push_back({s.nextListener, std::move(fn), {}, {}});
    return s.nextListener++;
}

SceneListenerId SceneManager::AddSceneUnloadedListener(std::function<void(Scene)> fn) {
    State& s = S();
    s.listeners.push_back({s.nextListener, {}, std::move(fn), {}});
    return s.nextListener++;
}

SceneListenerId SceneManager::AddActiveSceneChangedListener(std::function<void(Scene, Scene)> fn) {
    State& s = S();
    s.listeners.push_back({s.nextListener, {}, {}, std::move(fn)});
    return s.nextListener++;
}

void SceneManager::RemoveListener(SceneListenerId id) {
    auto& l = S().listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [&](const Listener& x) { return x.id == id; }), l.end());
}

void SceneManager::ProcessPending() {
    State& s = S();
    // Swapping lets callbacks queue more work without disturbing the loop; that work runs in the
    // next round. After 16 rounds the rest waits for the next call, so endless requests cannot
    // hold up the frame.
    for (int round = 0; round < 16 && !s.pending.empty(); ++round) {
        std::vector<PendingOp> ops;
        ops.swap(s.pending);
        for (auto& op : ops) {
            if (op.kind == PendingOp::Load) loadNow(op.handle, op.mode);
            else if (SceneData* d = find(op.handle)) unloadNow(d);
        }
    }
}

void SceneManager::Reset(bool clearRegistrations) {
    State& s = S();
    s.pending.clear();
    const bool savedFrame = detail::InFrame();
    // Scene requests made by destruction callbacks then run at once instead of being left in the
    // pending list.
    detail::SetInFrame(false);
    for (int guard = 0; guard < 64; ++guard) {
        if (s.scenes.empty()) break;
        SceneData* d = s.scenes.back().get();
        destroyAllIn(d);
        s.scenes.pop_back();
    }
    if (s.ddol) {
        destroyAllIn(s.ddol.get());
        s.ddol.reset();
    }
    // 0 matches no scene, so the next ensureActive creates the fresh empty one. The handle and
    // listener counters carry on.
    s.active = 0;
    s.building = 0;
    detail::SetInFrame(savedFrame);
    if (clearRegistrations) {
        s.builders.clear();
        s.source = nullptr;
        s.listeners.clear();
    }
}

namespace {

// The scene's part of every frame, installed in the player loop.
const bool kFrameHooksInstalled = [] {
    // Runs during static initialisation; the constant exists only to trigger it.
    detail::FrameHooks& hooks = detail::Hooks();
    hooks.runStarts = &Lifecycle::RunStarts;
    hooks.runFixedUpdate = &Lifecycle::RunFixedUpdate;
    hooks.runUpdate = &Lifecycle::RunUpdate;
    hooks.runLateUpdate = &Lifecycle::RunLateUpdate;
    // Due destructions finish before any scene is loaded or unloaded.
    hooks.endFrame = [] {
        Lifecycle::ProcessDestroyQueue();
        SceneManager::ProcessPending();
    };
    // Scenes are emptied first, so destruction runs while the lifecycle's lists still stand.
    hooks.destroyAll = [](bool clearRegistrations) {
        SceneManager::Reset(clearRegistrations);
        Lifecycle::Reset();
    };
    return true;
}();

}  // namespace

}  // namespace engine
