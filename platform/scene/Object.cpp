/*
 * Gives engine objects their instance id and name, ties weak handles to their lifetime, and routes
 * requests to destroy them. Destroy hands the object to the Lifecycle queue, while
 * DestroyImmediate calls the virtual DestroyNow at once. The base DestroyNow only clears the
 * shared record, so handles read null.
 */
#include "platform/scene/Object.h"

#include <atomic>

#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Lifecycle.h"
#include "platform/scene/SceneStore.h"
#include "platform/scene/Transform.h"

namespace engine {
namespace {

// Ids count up from 1; the atomic step keeps two threads from drawing the same one.
int nextInstanceId() {
    static std::atomic<int> next{1};
    return next.fetch_add(1);
}

}  // namespace

Object::Object() : Object(std::string()) {}

Object::Object(std::string name) : name_(std::move(name)), instanceId_(nextInstanceId()) {}

Object::Object(const Object& other) : Object(other.name_) {}

Object::~Object() {
    if (life_) life_->Clear();
}

// A record first asked for after destruction keeps a null pointer, so a late handle cannot bring
// the object back.
void Object::MakeLife() const {
    life_ = std::make_shared<ObjectLife>();
    if (!destroyed_) life_->object = const_cast<Object*>(this);
}

void Object::DestroyNow() { MarkDestroyed(); }

void Object::Destroy(Object* object, float delay) {
    if (!object || object->IsMarkedDestroyed()) return;
    if (dynamic_cast<Transform*>(object)) {
        Debug::LogError("Destroying the transform component is not permitted. Destroy the GameObject instead.");
        return;
    }
    // Only an undelayed call raises the flag here; Destroy(o, 2) leaves it false for now.
    if (delay <= 0) object->destroyRequested_ = true;
    Lifecycle::QueueDestroy(object, delay);
}

void Object::DestroyImmediate(Object* object) {
    if (!object || object->IsMarkedDestroyed()) return;
    object->destroyRequested_ = true;
    object->DestroyNow();
}

void Object::DontDestroyOnLoad(Object* object) {
    if (!object || object->IsMarkedDestroyed()) return;
    GameObject* go = dynamic_cast<GameObject*>(object);
    if (!go) {
        if (auto* c = dynamic_cast<Component*>(object)) go = c->gameObject();
    }
    if (!go) return;  // assets live outside scenes anyway
    if (go->transform()->parent()) {
        Debug::LogWarning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
        return;
    }
    SceneManager::MoveGameObjectToScene(go, SceneManager::GetDontDestroyOnLoadScene());
}

}  // namespace engine
