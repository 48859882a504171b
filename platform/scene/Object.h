#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/scene/Ref.h"

namespace engine {

// Base of every engine object: scene objects, components, assets.
class Object {
public:
    Object();
    explicit Object(std::string name);
    // A copy is a new object: new instance id, same name.
    Object(const Object& other);
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    int GetInstanceID() const { return instanceId_; }
    virtual const std::string& name() const { return name_; }
    virtual void SetName(std::string name) { name_ = std::move(name); }
    virtual std::string_view GetTypeName() const { return "Object"; }

    // Destroy takes effect at the end of the frame (or after delay seconds of
    // scaled time); DestroyImmediate at once. Destroying a destroyed or null
    // object does nothing.
    static void Destroy(Object* object, float delay = 0.0f);
    static void DestroyImmediate(Object* object);
    // Keeps the object's root scene object across scene loads.
    static void DontDestroyOnLoad(Object* object);

    // True once Destroy was asked for (the object still lives until the end
    // of the frame); handles read null only after the destruction itself.
    bool IsDestroyRequested() const { return destroyRequested_; }

    // The record handles share. Made on the first request: most assets never
    // get a handle, and creating objects in bulk should not pay for one each.
    const std::shared_ptr<ObjectLife>& life() const {
        if (!life_) MakeLife();
        return life_;
    }

protected:
    // Destroys the object now. Scene objects and components free themselves
    // through their owner; other objects (assets) only invalidate their
    // handles by default, and their owner frees them.
    virtual void DestroyNow();
    // Makes every handle read null.
    void MarkDestroyed() {
        destroyed_ = true;
        if (life_) life_->Clear();
    }
    bool IsMarkedDestroyed() const { return destroyed_; }

private:
    friend class Lifecycle;
    std::string name_;
    int instanceId_;
    bool destroyRequested_ = false;
    bool destroyed_ = false;
    mutable std::shared_ptr<ObjectLife> life_;
    void MakeLife() const;
};

template <class T>
Ref<T>::Ref(T* object) : life_(object ? object->life() : nullptr) {}

template <class U, class V>
Ref<U> RefCast(const Ref<V>& r) {
    Ref<U> out;
    if (dynamic_cast<U*>(r.get())) out.life_ = r.life_;
    return out;
}

}  // namespace engine
