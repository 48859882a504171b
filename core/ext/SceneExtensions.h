/*
 * Lets callers find, add and remove components and move objects through static methods that hold
 * no state. The work is done on a transform: the component and object versions mostly fetch their
 * transform and forward to TransformExt, so a change there reaches them too. Lookups by child name
 * go down from the given transform, while the other component calls act on its own object. Getters
 * write through float references. The transform of a component or object is dereferenced without a
 * check, so it must exist.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {

// Scene helpers that pass positions, rotations and rays as plain numbers, so
// that a script call makes no vector object on either side. Main thread only.
// A lookup whose child is missing and then used (ComponentByName) raises
// std::runtime_error; NodeByName gives none instead.
class TransformExt {
public:
    // The descendant at a relative path of names joined by "/", or none.
    static engine::Transform* NodeByName(const engine::Transform& t, std::string_view name) { return t.Find(name); }
    // Two failures look different here: a missing child throws from Child, while a child without a
    // T gives null.
    template <class T>
    static T* ComponentByName(const engine::Transform& t, std::string_view name) {
        return Child(t, name).gameObject()->template GetComponent<T>();
    }
    // Picks the type by name at run time, for callers that have no C++ type to name; the result
    // comes back as the base class.
    static engine::Component* ComponentByName(const engine::Transform& t, std::string_view name,
                                              std::string_view typeName) {
        return Child(t, name).gameObject()->GetComponent(typeName);
    }
    // The components of the type on the object itself (children left out).
    template <class T>
    static std::vector<T*> ComponentsByName(const engine::Transform& t) {
        // Takes no child name, unlike ComponentByName. The vector belongs to the caller, but the
        // components in it stay the engine's.
        return t.gameObject()->template GetComponents<T>();
    }
    // Adds without looking for a T that is already there, so two calls ask for two components;
    // AttachComponent is the form that looks first.
    template <class T>
    static T* AddComponent(const engine::Transform& t) {
        return t.gameObject()->template AddComponent<T>();
    }
    static engine::Component* AddComponent(const engine::Transform& t, std::string_view typeName) {
        return t.gameObject()->AddComponent(typeName);
    }
    // Null when the object has no T, which AttachComponent and RemoveComponent test for.
    template <class T>
    static T* GetComponent(const engine::Transform& t) {
        return t.gameObject()->template GetComponent<T>();
    }
    static engine::Component* GetComponent(const engine::Transform& t, std::string_view typeName) {
        return t.gameObject()->GetComponent(typeName);
    }
    // The object's T; one is added when there is none.
    template <class T>
    static T* AttachComponent(const engine::Transform& t) {
        // Looking first keeps repeated calls from piling up components: the second call finds the
        // one that the first added.
        if (T* c = t.gameObject()->template GetComponent<T>()) return c;
        return t.gameObject()->template AddComponent<T>();
    }
    // Destroys the object's T, when it has one, at the end of the frame.
    template <class T>
    static void RemoveComponent(const engine::Transform& t) {
        // With several T on the object, one call destroys the one that GetComponent finds and
        // leaves the rest.
        if (T* c = t.gameObject()->template GetComponent<T>()) engine::Object::Destroy(c);
    }
    static void SetActive(const engine::Transform& t, bool active) { t.gameObject()->SetActive(active); }

    // All three axes are written together; to change one of them, read the others with
    // GetLocalPosition first.
    static void SetLocalPosition(engine::Transform& t, float x, float y, float z) { t.SetLocalPosition({x, y, z}); }
    static void SetPosition(engine::Transform& t, float x, float y, float z) { t.SetPosition({x, y, z}); }
    static void SetLocalScale(engine::Transform& t, float x, float y, float z) { t.SetLocalScale({x, y, z}); }
    static void GetLocalPosition(const engine::Transform& t, float& x, float& y, float& z) {
        Out(t.localPosition(), x, y, z);
    }
    static void GetPosition(const engine::Transform& t, float& x, float& y, float& z) { Out(t.position(), x, y, z); }
    static void GetLocalScale(const engine::Transform& t, float& x, float& y, float& z) {
        Out(t.localScale(), x, y, z);
    }
    // Euler angles in degrees, applied z, then x, then y.
    static void SetLocalRotation(engine::Transform& t, float x, float y, float z) {
        // Builds the quaternion here. GetLocalRotation gives four quaternion numbers, so its
        // output cannot be passed back to this method; GetLocalEulerAngles and SetLocalEulerAngles
        // are the pair that match.
        t.SetLocalRotation(engine::Quaternion::Euler(x, y, z));
    }
    // The local rotation as a quaternion.
    static void GetLocalRotation(const engine::Transform& t, float& x, float& y, float& z, float& w);
    static void SetLocalEulerAngles(engine::Transform& t, float x, float y, float z) {
        t.SetLocalEulerAngles({x, y, z});
    }
    static void SetEulerAngles(engine::Transform& t, float x, float y, float z) { t.SetEulerAngles({x, y, z}); }
    static void GetLocalEulerAngles(const engine::Transform& t, float& x, float& y, float& z) {
        Out(t.localEulerAngles(), x, y, z);
    }
    static void GetEulerAngles(const engine::Transform& t, float& x, float& y, float& z) {
        Out(t.eulerAngles(), x, y, z);
    }

private:
    // Returns a reference so that ComponentByName can go straight on to the child's object;
    // throwing is its one way to report a missing child.
    static const engine::Transform& Child(const engine::Transform& t, std::string_view name);
    // The inline getters above need this in the class, because the function of the same name in
    // the source file is local to it.
    static void Out(engine::Vector3 v, float& x, float& y, float& z) {
        x = v.x;
        y = v.y;
        z = v.z;
    }
};

// The same on a component's object and transform.
class ComponentExt {
public:
    // The path starts at the component's own transform, so "a/b" means child a of its object, then
    // b below that; null when either is missing.
    static engine::Transform* NodeByName(const engine::Component& c, std::string_view name) {
        return TransformExt::NodeByName(*c.transform(), name);
    }
    // Searches a child, not the component's own object; for a component beside this one use
    // GetComponent.
    template <class T>
    static T* ComponentByName(const engine::Component& c, std::string_view name) {
        return TransformExt::ComponentByName<T>(*c.transform(), name);
    }
    static engine::Component* ComponentByName(const engine::Component& c, std::string_view name,
                                              std::string_view typeName) {
        return TransformExt::ComponentByName(*c.transform(), name, typeName);
    }
    // Includes the component `c` itself when it is a T, since the search covers its whole object.
    template <class T>
    static std::vector<T*> ComponentsByName(const engine::Component& c) {
        return TransformExt::ComponentsByName<T>(*c.transform());
    }
    template <class T>
    static T* AddComponent(const engine::Component& c) {
        return TransformExt::AddComponent<T>(*c.transform());
    }
    static engine::Component* AddComponent(const engine::Component& c, std::string_view typeName) {
        return TransformExt::AddComponent(*c.transform(), typeName);
    }
    template <class T>
    static T* GetComponent(const engine::Component& c) {
        return TransformExt::GetComponent<T>(*c.transform());
    }
    static engine::Component* GetComponent(const engine::Component& c, std::string_view typeName) {
        return TransformExt::GetComponent(*c.transform(), typeName);
    }
    template <class T>
    static T* AttachComponent(const engine::Component& c) {
        return TransformExt::AttachComponent<T>(*c.transform());
    }
    // The component found may be `c` itself. It is destroyed at the end of the frame, so the
    // reference lasts until then.
    template <class T>
    static void RemoveComponent(const engine::Component& c) {
        TransformExt::RemoveComponent<T>(*c.transform());
    }
    // Switches the whole object that the component sits on, not the component alone.
    static void SetActive(const engine::Component& c, bool active) { c.gameObject()->SetActive(active); }
    // Const covers the component and not its transform, which is reached through a pointer and is
    // changed here.
    static void SetLocalPosition(const engine::Component& c, float x, float y, float z) {
        TransformExt::SetLocalPosition(*c.transform(), x, y, z);
    }
    static void SetPosition(const engine::Component& c, float x, float y, float z) {
        TransformExt::SetPosition(*c.transform(), x, y, z);
    }
    static void SetLocalScale(const engine::Component& c, float x, float y, float z) {
        TransformExt::SetLocalScale(*c.transform(), x, y, z);
    }
};

// The same on a scene object's transform, and re-parenting.
class GameObjectExt {
public:
    static engine::Transform* NodeByName(const engine::GameObject& g, std::string_view name) {
        return TransformExt::NodeByName(*g.transform(), name);
    }
    template <class T>
    static T* ComponentByName(const engine::GameObject& g, std::string_view name) {
        return TransformExt::ComponentByName<T>(*g.transform(), name);
    }
    static engine::Component* ComponentByName(const engine::GameObject& g, std::string_view name,
                                              std::string_view typeName) {
        return TransformExt::ComponentByName(*g.transform(), name, typeName);
    }
    template <class T>
    static std::vector<T*> ComponentsByName(const engine::GameObject& g) {
        return g.GetComponents<T>();
    }
    template <class T>
    static T* AttachComponent(const engine::GameObject& g) {
        return TransformExt::AttachComponent<T>(*g.transform());
    }
    template <class T>
    static void RemoveComponent(const engine::GameObject& g) {
        TransformExt::RemoveComponent<T>(*g.transform());
    }
    // Unlike the component versions, this class has getters beside the position and scale setters,
    // so an object can be moved by an offset: read the position, add to it, write it back.
    static void SetLocalPosition(const engine::GameObject& g, float x, float y, float z) {
        TransformExt::SetLocalPosition(*g.transform(), x, y, z);
    }
    static void GetLocalPosition(const engine::GameObject& g, float& x, float& y, float& z) {
        TransformExt::GetLocalPosition(*g.transform(), x, y, z);
    }
    static void SetPosition(const engine::GameObject& g, float x, float y, float z) {
        TransformExt::SetPosition(*g.transform(), x, y, z);
    }
    static void GetPosition(const engine::GameObject& g, float& x, float& y, float& z) {
        TransformExt::GetPosition(*g.transform(), x, y, z);
    }
    static void SetLocalScale(const engine::GameObject& g, float x, float y, float z) {
        TransformExt::SetLocalScale(*g.transform(), x, y, z);
    }
    static void GetLocalScale(const engine::GameObject& g, float& x, float& y, float& z) {
        TransformExt::GetLocalScale(*g.transform(), x, y, z);
    }
    // Below the parent object, keeping the world placement; no parent object
    // is an error (std::invalid_argument).
    static void SetParent(engine::GameObject& g, engine::GameObject* parent);
    // Below the parent transform, keeping the world placement; none moves the
    // object to the top of its scene.
    static void SetParent(engine::GameObject& g, engine::Transform* parent) { g.transform()->SetParent(parent, true); }
};

// Camera conversions as plain numbers.
class CameraExt {
public:
    // The outputs are the ray's origin first and its direction after it; all six are overwritten.
    static void ScreenPointToRayNonAlloc(const engine::Camera& c, float x, float y, float z, float& ox, float& oy,
                                         float& oz, float& dx, float& dy, float& dz);
    static void ViewportPointToRayNonAlloc(const engine::Camera& c, float x, float y, float z, float& ox, float& oy,
                                           float& oz, float& dx, float& dy, float& dz);
    static void ScreenToWorldPointNonAlloc(const engine::Camera& c, float x, float y, float z, float& ox, float& oy,
                                           float& oz);
    static void ViewportToScreenPointNonAlloc(const engine::Camera& c, float x, float y, float z, float& ox, float& oy,
                                              float& oz);
};

}  // namespace kez
