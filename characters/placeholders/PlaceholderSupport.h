#pragma once

// What the placeholders share: the loaded instance out of a completion, the
// layer given to a whole loaded tree, and the pose a loaded instance takes
// from the placeholder that stood in for it.

#include <memory>
#include <string>

#include "platform/scene/GameObject.h"
#include "platform/scene/Object.h"

namespace kez::placeholders {

inline engine::GameObject* AsGameObject(const std::shared_ptr<engine::Object>& obj) {
    return dynamic_cast<engine::GameObject*>(obj.get());
}

void SetLayerRecursively(engine::GameObject* go, int layer);

// The instance takes the placeholder's world position and rotation and its
// local scale; it and everything below it take the placeholder's layer.
void TakePlaceOf(engine::GameObject* instance, const engine::GameObject& placeholder);

// Requests the template at `url` under `under` and, when it arrives while
// the placeholder still lives, puts the instance in its place. Nothing for
// an empty url.
void LoadInPlaceOf(engine::Component* placeholder, engine::GameObject* under, const std::string& url);

}  // namespace kez::placeholders
