/*
 * Ties an instance to its pool and to the pooled objects nested below it. Disable looks up the
 * pool by _poolName and calls its Discreate, which calls back OnObjectDiscreate; that returns the
 * nested children through their own Disable before the object itself is deactivated. Parent and
 * child links are kept on both sides, so SearchParent, RegisterChild and RemoveFromParent must
 * change them together.
 */
#include "resources/ObjectPoolItem.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "resources/ObjectPool.h"
#include "resources/ObjectPoolManager.h"
#include "resources/RenderingHooks.h"

namespace kez {
namespace {
// Registers the component and its field reader during static initialisation, before any template
// can ask for it by way of this entry.
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<ObjectPoolItem>(&ObjectPoolItem::ReadFields);
    return true;
}();
}  // namespace

// The members left out start at their defaults. Copying countedBy_ would make the copy's
// destructor lower the count of a pool that never counted it.
ObjectPoolItem::ObjectPoolItem(const ObjectPoolItem& other)
    : engine::Behaviour(other),
      _poolName(other._poolName),
      _originalScale(other._originalScale),
      _maxCreateNumber(other._maxCreateNumber),
      maxCreateNumberH(other.maxCreateNumberH),
      maxCreateNumberM(other.maxCreateNumberM),
      maxCreateNumberL(other.maxCreateNumberL) {}

// The lock yields null when the pool is gone or Clear has already unlinked this item, so nothing
// is subtracted then.
ObjectPoolItem::~ObjectPoolItem() {
    if (auto pool = countedBy_.lock()) pool->OnCountedDestroyed();
}

// A missing key keeps the current value. A _poolName that is not a string is ignored, while a cap
// of a non-numeric type makes value() throw.
void ObjectPoolItem::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& item = dynamic_cast<ObjectPoolItem&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("_poolName"); it != f.end() && it->is_string()) item._poolName = it->get<std::string>();
    item.maxCreateNumberH = f.value("maxCreateNumberH", item.maxCreateNumberH);
    item.maxCreateNumberM = f.value("maxCreateNumberM", item.maxCreateNumberM);
    item.maxCreateNumberL = f.value("maxCreateNumberL", item.maxCreateNumberL);
}

void ObjectPoolItem::Awake() {
    _originalScale = transform()->lossyScale();
    updateMaxCreateNumber();
}

// With the default fields, HIGH gives 3 and MEDIUM gives 2. The pool copies the result when it
// makes an instance, so a later change here does not reach it by itself.
void ObjectPoolItem::updateMaxCreateNumber() {
    // The level is the graphics settings' (HIGH until they are used).
    switch (static_cast<GraphicsLevel>(RenderingHooks::Get().GetGraphicsLevel())) {
        case GraphicsLevel::HIGH: _maxCreateNumber = maxCreateNumberH; break;
        case GraphicsLevel::MEDIUM: _maxCreateNumber = maxCreateNumberM; break;
        default: _maxCreateNumber = maxCreateNumberL; break;
    }
}

engine::Routine ObjectPoolItem::DelayedDisable(float delay) {
    co_await engine::WaitForSeconds(delay);
    // Keeps an exception thrown during the return from leaving the coroutine; it is logged
    // instead.
    try {
        Disable();
    } catch (const std::exception& e) {
        engine::Debug::LogException(e.what());
    }
}

void ObjectPoolItem::Disable(float delay) { StartCoroutine(DelayedDisable(delay)); }

void ObjectPoolItem::Disable() { ObjectPoolManager::Instance().GetPool(_poolName).Discreate(gameObject(), _poolName); }

bool ObjectPoolItem::IsActive() const { return gameObject() && gameObject()->activeInHierarchy(); }

void ObjectPoolItem::OnObjectCreate() {
    _inPool = false;
    gameObject()->SendMessage("OnCreate", {}, engine::SendMessageOptions::DontRequireReceiver);
}

// Runs after the pool has reparented the object and before it deactivates it, so the scale written
// here is the one it is parked with and the children leave while it is still active.
void ObjectPoolItem::OnObjectDiscreate() {
    _inPool = true;
    PreDiscreateChild();
    transform()->SetLocalScale(_originalScale);
    gameObject()->SendMessage("OnDiscreate", {}, engine::SendMessageOptions::DontRequireReceiver);
}

void ObjectPoolItem::PreDiscreateChild() {
    // Iterates over a copy, because Disable is virtual and sends messages that may register or
    // remove children meanwhile.
    if (!hasChildren_) return;
    // Returning a child edits no list here: its parent link is cleared first.
    const std::vector<engine::Ref<ObjectPoolItem>> children = _childrenPoolItem;
    for (const auto& ref : children) {
        ObjectPoolItem* child = ref.get();
        // Skips children destroyed since they registered and those already parked.
        if (child == nullptr || child->_inPool) continue;
        child->parentItem_ = nullptr;
        child->Disable();
    }
    _childrenPoolItem.clear();
}

void ObjectPoolItem::SearchParent() {
    engine::Transform* parent = transform()->parent();
    if (parent == nullptr) return;
    // Starts above this object, so it cannot find itself, and stops at the nearest ancestor with
    // an item.
    for (engine::Transform* t = parent; t != nullptr; t = t->parent()) {
        if (auto* item = t->gameObject()->GetComponent<ObjectPoolItem>()) {
            // Leaves the old parent's list first; otherwise both parents would try to return this
            // object.
            RemoveFromParent();
            item->RegisterChild(*this);
            return;
        }
    }
}

void ObjectPoolItem::RegisterChild(ObjectPoolItem& item) {
    hasChildren_ = true;
    item.parentItem_ = this;
    _childrenPoolItem.emplace_back(&item);
}

void ObjectPoolItem::RemoveChild(ObjectPoolItem& item) {
    if (!hasChildren_) return;
    auto it = std::find_if(_childrenPoolItem.begin(), _childrenPoolItem.end(),
                           [&](const engine::Ref<ObjectPoolItem>& r) { return r.get() == &item; });
    if (it != _childrenPoolItem.end()) _childrenPoolItem.erase(it);
}

void ObjectPoolItem::RemoveFromParent() {
    if (ObjectPoolItem* parent = parentItem_.get()) parent->RemoveChild(*this);
    parentItem_ = nullptr;
}

}  // namespace kez
