/*
 * Binds the scene side of the engine to Lua: Object, Component, Behaviour, GameObject, Transform
 * and Camera. Component lookups are written once as recursive searches over the object tree and
 * attached to both GameObject and Component through a small adapter that yields the scene object.
 * Transform's vectors and rotations take a longer path: native functions pass plain numbers, and a
 * Lua chunk turns them into property getters and setters that are then installed on the class.
 * Registration goes from base to derived class, and the chunk runs once Transform exists.
 */
#include "scripting/EngineObjectBinding.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineScripts.h"
#include "scripting/EngineValues.h"
#include "scripting/EnumTable.h"
#include "scripting/ScriptType.h"

namespace kez {

namespace {

using namespace engine;

// Whether a component is of a type the scripts named. The engine's base
// classes are tested with the C++ types, so that components of unbound
// classes are found by their base; bound classes by the bound class chain.
bool IsOfType(const Component& c, const ScriptType& type) {
    // An exact name match comes first, so a component can be found by its own type name even when
    // that type has no bound class.
    if (c.GetTypeName() == type.name) return true;
    // With no bound class there is no inheritance to test, and the exact name was the only chance.
    if (type.cls == nullptr || type.state == nullptr) return false;
    // Classes are told apart by a key per C++ type, so the tests below do not depend on the name
    // the script used.
    const void* key = type.cls->key;
    if (key == lua_detail::TypeKey<Component>()) return true;
    // The cast also accepts derived components that were not bound to Lua, which the class chain
    // in the last line could not place.
    if (key == lua_detail::TypeKey<Behaviour>()) return dynamic_cast<const Behaviour*>(&c) != nullptr;
    if (key == lua_detail::TypeKey<Transform>()) return dynamic_cast<const Transform*>(&c) != nullptr;
    if (key == lua_detail::TypeKey<Camera>()) return dynamic_cast<const Camera*>(&c) != nullptr;
    // typeid on a reference to a polymorphic object gives its actual type, so the chain is
    // followed from the component's real class and not from Component.
    return type.IsBaseOf(type.state->FindRuntimeClass(typeid(c)));
}

// Gives the first match in the object's component order, or null, which the searches below take as
// a sign to go on.
Component* FindComponent(const GameObject& go, const ScriptType& type) {
    for (Component* c : go.GetComponents<Component>())
        if (IsOfType(*c, type)) return c;
    return nullptr;
}

std::vector<Component*> FindComponents(const GameObject& go, const ScriptType& type) {
    std::vector<Component*> out;
    for (Component* c : go.GetComponents<Component>())
        if (IsOfType(*c, type)) out.push_back(c);
    return out;
}

// The object and its descendants, depth first, skipping inactive ones unless asked.
Component* FindInChildren(const GameObject& go, const ScriptType& type, bool includeInactive) {
    // The test also covers the starting object, and stopping here leaves out the whole branch. If
    // inactive A has a child B with the wanted component, the search returns null without
    // includeInactive and B's component with it.
    if (!includeInactive && !go.activeInHierarchy()) return nullptr;
    // The object's own component wins over those below it, and the first child's whole branch is
    // searched before the second child.
    if (Component* c = FindComponent(go, type)) return c;
    for (Transform* child : go.transform()->children())
        if (Component* c = FindInChildren(*child->gameObject(), type, includeInactive)) return c;
    return nullptr;
}

// Appends to the caller's list, so the recursion fills one vector in visiting order. For a root R
// with children A and B, where A has a child A1, the order is R, A, A1, B.
void CollectInChildren(const GameObject& go, const ScriptType& type, bool includeInactive,
                       std::vector<Component*>& out) {
    // Applies the same rule for inactive branches as FindInChildren; the two should change
    // together, or the single and plural lookups would disagree.
    if (!includeInactive && !go.activeInHierarchy()) return;
    for (Component* c : FindComponents(go, type)) out.push_back(c);
    for (Transform* child : go.transform()->children())
        CollectInChildren(*child->gameObject(), type, includeInactive, out);
}

Component* FindInParent(const GameObject& go, const ScriptType& type) {
    // The walk begins with the object itself and ends after the root, whose parent is null. Active
    // state is not considered here, unlike in the searches downwards.
    for (Transform* t = go.transform(); t != nullptr; t = t->parent())
        if (Component* c = FindComponent(*t->gameObject(), type)) return c;
    return nullptr;
}

// The component lookups scene objects and components share; `Self` gives the
// scene object of the object they are called on.
template <class T, class Self>
void BindComponentLookups(LuaClass<T>& cls, Self self) {
    // self is copied into each lambda because the bindings outlive this call. It runs before the
    // search, so an adapter that throws stops the lookup with a script error.
    cls.Method("GetComponent", [self](T& o, ScriptType type) { return FindComponent(self(o), type); })
        .Method("GetComponents", [self](T& o, ScriptType type) { return FindComponents(self(o), type); })
        .Method(
            "GetComponentInChildren", [self](T& o, ScriptType type) { return FindInChildren(self(o), type, false); },
            [self](T& o, ScriptType type, bool includeInactive) {
                // The script's flag replaces the false that the shorter form passes, which leaves
                // inactive branches out by default.
                return FindInChildren(self(o), type, includeInactive);
            })
        .Method(
            "GetComponentsInChildren",
            [self](T& o, ScriptType type) {
                std::vector<Component*> out;
                CollectInChildren(self(o), type, false, out);
                return out;
            },
            [self](T& o, ScriptType type, bool includeInactive) {
                std::vector<Component*> out;
                CollectInChildren(self(o), type, includeInactive, out);
                return out;
            })
        .Method("GetComponentInParent", [self](T& o, ScriptType type) { return FindInParent(self(o), type); })
        .Method("CompareTag", [self](T& o, std::string_view tag) { return self(o).CompareTag(tag); });
}

void BindObject(LuaState& state) {
    LuaClass<Object>(state, "Object")
        .Property(
            "name", [](const Object& o) { return o.name(); }, [](Object& o, std::string name) { o.SetName(name); })
        .Method("GetInstanceID", &Object::GetInstanceID)
        // Destroying nil or a destroyed object does nothing, as in the engine.
        .Static(
            "Destroy", [](Object* o) { Object::Destroy(o); }, [](Object* o, float delay) { Object::Destroy(o, delay); })
        .Static("DestroyImmediate", [](Object* o) { Object::DestroyImmediate(o); })
        .Static("DontDestroyOnLoad", [](Object* o) { Object::DontDestroyOnLoad(o); })
        .ToString([](const Object& o) { return o.name() + " (" + std::string(o.GetTypeName()) + ")"; });
    // Object.IsNull(obj) and obj:IsNull(): the layer's test for nil, destroyed
    // or removed objects.
    const LuaClassInfo& info = LuaClass<Object>(state).Info();
    lua_State* L = state.L();
    // KEZLua must already be a global table with its IsNull function in place when this runs,
    // since the function is taken from it here and not defined.
    lua_getglobal(L, "KEZLua");
    lua_getfield(L, -1, "IsNull");
    // One function is stored in both tables, so the static and the method form cannot drift apart.
    for (int ref : {info.classRef, info.gettersRef}) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        // With the class table on top, the function sits at -2. setfield consumes this copy and
        // the pop removes the table, so each round starts with the function on top again.
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "IsNull");
        lua_pop(L, 1);
    }
    // Removes the function and KEZLua, leaving the stack as it was found.
    lua_pop(L, 2);
}

// The host's side of the transform's vector and rotation properties, bound
// under the class's name (so that argument errors name Transform.position)
// and handed to the script side (scripting/lua/EngineTransform.lua), which
// makes the values. The class table is not left visible.
struct TransformNatives {};

using VectorGetter = Vector3 (Transform::*)() const;
using VectorSetter = void (Transform::*)(Vector3);
using RotationGetter = Quaternion (Transform::*)() const;
using RotationSetter = void (Transform::*)(Quaternion);

// The two helper lambdas run only inside this function and may refer to natives. The functions
// they register live on, so those capture the member pointers by value.
void BindTransformNatives(LuaState& state) {
    LuaClass<TransformNatives> natives(state, "Transform");
    auto vector = [&](const char* name, VectorGetter get, VectorSetter set) {
        auto read = [get](const Transform& t) {
            Vector3 v = (t.*get)();
            // Three plain numbers cross to Lua in place of a Vector3, and the script side puts
            // them together.
            return std::make_tuple(v.x, v.y, v.z);
        };
        // A null setter marks a read-only property, for which just the reading form is registered.
        if (set == nullptr) {
            natives.Static(name, read);
            return;
        }
        // Reading and writing share one name and differ by their arguments: position(t) returns x,
        // y, z, while position(t, 1, 2, 3) stores Vector3(1, 2, 3).
        natives.Static(name, read, [set](Transform& t, float x, float y, float z) { (t.*set)(Vector3(x, y, z)); });
    };
    // Works like vector but with four numbers and without a read-only form, so both member
    // pointers must be given.
    auto rotation = [&](const char* name, RotationGetter get, RotationSetter set) {
        natives.Static(
            name,
            [get](const Transform& t) {
                Quaternion q = (t.*get)();
                return std::make_tuple(q.x, q.y, q.z, q.w);
            },
            [set](Transform& t, float x, float y, float z, float w) { (t.*set)(Quaternion(x, y, z, w)); });
    };
    vector("position", &Transform::position, &Transform::SetPosition);
    vector("localPosition", &Transform::localPosition, &Transform::SetLocalPosition);
    vector("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles);
    vector("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles);
    vector("localScale", &Transform::localScale, &Transform::SetLocalScale);
    // The world scale and the three axes below have no setter here, so the script side gets no
    // native function for writing them.
    vector("lossyScale", &Transform::lossyScale, nullptr);
    vector("right", &Transform::right, nullptr);
    vector("up", &Transform::up, nullptr);
    vector("forward", &Transform::forward, nullptr);
    rotation("rotation", &Transform::rotation, &Transform::SetRotation);
    rotation("localRotation", &Transform::localRotation, &Transform::SetLocalRotation);
}

// Runs the script side of the transform's properties and hands them to the class.
void BindTransformScriptProperties(LuaState& state) {
    lua_State* L = state.L();
    // The stack height is saved so that the error paths and the normal one can all return to it
    // with a single settop.
    const int top = lua_gettop(L);
    // A missing script gives null, which is tested before its length is taken. The leading @ in
    // the chunk name is Lua's mark for a file name, so errors read as EngineTransform with a line.
    const char* source = EngineScript("EngineTransform");
    if (source == nullptr ||
        luaL_loadbuffer(L, source, std::char_traits<char>::length(source), "@EngineTransform") != 0) {
        lua_settop(L, top);
        throw std::logic_error("the transform's script does not compile");
    }
    // The table of native functions is pushed above the loaded chunk and becomes its single
    // argument.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaClass<TransformNatives>(state).Info().classRef);
    // One argument goes in and two results are expected: the getters table, then the setters
    // table.
    if (!state.PCall(1, 2)) {
        lua_settop(L, top);
        throw std::logic_error("the transform's script failed");
    }
    // Both tables are taken before the stack is reset, because the indices -2 and -1 hold only
    // while the results are still on top.
    LuaTable get = LuaStack<LuaTable>::Get(L, -2);
    LuaTable set = LuaStack<LuaTable>::Get(L, -1);
    lua_settop(L, top);
    LuaClass<Transform>(state).ScriptProperties(get, set);
}

void BindScene(LuaState& state) {
    // Kept in a variable because BindComponentLookups adds its methods to the same class
    // afterwards.
    auto component = LuaClass<Component>(state, "Component").Inherits<Object>();
    component.Property("transform", &Component::transform)
        .Property("gameObject", &Component::gameObject)
        .Property(
            "tag", [](const Component& c) { return c.tag(); },
            [](Component& c, std::string tag) {
                // Setting the tag of a component that has no scene object is silently ignored,
                // whereas the lookups below raise an error in that case.
                if (GameObject* go = c.gameObject()) go->SetTag(std::move(tag));
            });
    BindComponentLookups(component, [](Component& c) -> GameObject& {
        // The adapter returns a reference, so a missing scene object has to be turned into a
        // script error before the pointer is used.
        if (c.gameObject() == nullptr) throw LuaError("the component is not on a scene object");
        return *c.gameObject();
    });

    LuaClass<Behaviour>(state, "Behaviour")
        .Inherits<Component>()
        .Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled);

    // Tag lookup is bound under two names that call the same function. The gameObject property
    // returns the object itself, so a script can read it without knowing whether it holds a
    // component or a scene object.
    auto gameObject = LuaClass<GameObject>(state, "GameObject").Inherits<Object>();
    gameObject
        .Static(
            "New", [] { return GameObject::Create(); }, [](std::string name) { return GameObject::Create(name); })
        .Property("transform", &GameObject::transform)
        .Property("gameObject", [](GameObject& g) { return &g; })
        .Property(
            "tag", [](const GameObject& g) { return g.tag(); }, [](GameObject& g, std::string tag) { g.SetTag(tag); })
        .Property("layer", &GameObject::layer, &GameObject::SetLayer)
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Method("SetActive", &GameObject::SetActive)
        .Method("AddComponent",
                [](GameObject& g, ScriptType type) -> Component* {
                    // An empty name means the script's argument did not resolve to a type, so it
                    // is refused here with a clear message before the engine is asked.
                    if (type.name.empty()) throw LuaError("GameObject.AddComponent: unknown component type");
                    return g.AddComponent(type.name);
                })
        .Static("Find", [](std::string_view name) { return GameObject::Find(name); })
        .Static("FindWithTag", [](std::string_view tag) { return GameObject::FindWithTag(tag); })
        .Static("FindGameObjectWithTag", [](std::string_view tag) { return GameObject::FindWithTag(tag); })
        .Static("FindGameObjectsWithTag", [](std::string_view tag) { return GameObject::FindGameObjectsWithTag(tag); });
    BindComponentLookups(gameObject, [](GameObject& g) -> GameObject& { return g; });
    // Makes the class itself callable, so GameObject("Marker") does the same as
    // GameObject.New("Marker").
    lua_detail::SetCall(state, gameObject.Info(), "New");

    SetEnumTable(state, "Space", {{"World", static_cast<int>(Space::World)}, {"Self", static_cast<int>(Space::Self)}});
    using V = Vector3;
    // Has to come before the real class: both use the name Transform, and the one bound last is
    // what scripts see under it.
    BindTransformNatives(state);
    // Movement and direction methods take either a vector or separate numbers, which are packed
    // into a vector, so Translate(1, 0, 0) equals passing Vector3(1, 0, 0). LookAt with a
    // transform reads the target's position once, at the call, and does not follow it later.
    LuaClass<Transform>(state, "Transform")
        .Inherits<Component>()
        .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p); })
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .Method("GetChild", &Transform::GetChild)
        .Method("Find", [](const Transform& t, std::string_view path) { return t.Find(path); })
        .Method(
            "SetParent", [](Transform& t, Transform* p) { t.SetParent(p); },
            [](Transform& t, Transform* p, bool worldPositionStays) { t.SetParent(p, worldPositionStays); })
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("IsChildOf", [](const Transform& t, const Transform& parent) { return t.IsChildOf(&parent); })
        .Method("DetachChildren", &Transform::DetachChildren)
        .Method("SetPositionAndRotation", &Transform::SetPositionAndRotation)
        .Method(
            "Translate", [](Transform& t, V d) { t.Translate(d); },
            [](Transform& t, V d, Space s) { t.Translate(d, s); },
            [](Transform& t, float x, float y, float z) {
                t.Translate({x, y, z});
            },
            [](Transform& t, float x, float y, float z, Space s) {
                t.Translate({x, y, z}, s);
            })
        .Method(
            "Rotate", [](Transform& t, V e) { t.Rotate(e); }, [](Transform& t, V e, Space s) { t.Rotate(e, s); },
            [](Transform& t, float x, float y, float z) {
                t.Rotate({x, y, z});
            },
            [](Transform& t, float x, float y, float z, Space s) {
                t.Rotate({x, y, z}, s);
            })
        .Method(
            "LookAt", [](Transform& t, const Transform& target) { t.LookAt(target.position()); },
            [](Transform& t, V target) { t.LookAt(target); },
            [](Transform& t, const Transform& target, V up) { t.LookAt(target.position(), up); },
            [](Transform& t, V target, V up) { t.LookAt(target, up); })
        .Method(
            "TransformPoint", [](const Transform& t, V p) { return t.TransformPoint(p); },
            [](const Transform& t, float x, float y, float z) {
                return t.TransformPoint({x, y, z});
            })
        .Method(
            "InverseTransformPoint", [](const Transform& t, V p) { return t.InverseTransformPoint(p); },
            [](const Transform& t, float x, float y, float z) {
                return t.InverseTransformPoint({x, y, z});
            })
        .Method(
            "TransformDirection", [](const Transform& t, V d) { return t.TransformDirection(d); },
            [](const Transform& t, float x, float y, float z) {
                return t.TransformDirection({x, y, z});
            })
        .Method(
            "InverseTransformDirection", [](const Transform& t, V d) { return t.InverseTransformDirection(d); },
            [](const Transform& t, float x, float y, float z) {
                return t.InverseTransformDirection({x, y, z});
            })
        .Method(
            "TransformVector", [](const Transform& t, V v) { return t.TransformVector(v); },
            [](const Transform& t, float x, float y, float z) {
                return t.TransformVector({x, y, z});
            });
    // Comes last because it reopens the Transform class by type to install the properties, so the
    // class must be bound by then.
    BindTransformScriptProperties(state);
}

// The camera's view settings as the stand-in has them so far.
void BindCamera(LuaState& state) {
    SetEnumTable(state, "CameraClearFlags",
                 {{"Skybox", static_cast<int>(CameraClearFlags::Skybox)},
                  {"SolidColor", static_cast<int>(CameraClearFlags::SolidColor)},
                  {"Depth", static_cast<int>(CameraClearFlags::Depth)},
                  {"Nothing", static_cast<int>(CameraClearFlags::Nothing)}});
    // The fields write straight into the camera, while main, allCameras and allCamerasCount are
    // static getters without a setter. Inherits relies on Behaviour, which BindScene has bound by
    // now.
    LuaClass<Camera>(state, "Camera")
        .Inherits<Behaviour>()
        .Field("depth", &Camera::depth)
        .Field("cullingMask", &Camera::cullingMask)
        .Field("clearFlags", &Camera::clearFlags)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("rect", &Camera::rect)
        .StaticProperty("main", &Camera::main)
        .StaticProperty("allCameras", &Camera::allCameras)
        .StaticProperty("allCamerasCount", &Camera::allCamerasCount);
}

}  // namespace

// The order follows inheritance: Object first, then the component classes built on it, then
// Camera, which extends Behaviour.
void RegisterEngineObjects(LuaState& state) {
    BindObject(state);
    BindScene(state);
    BindCamera(state);
}

}  // namespace kez
