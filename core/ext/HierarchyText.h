#pragma once

#include <string>

#include "platform/scene/GameObject.h"

namespace kez {

// Scene nodes as text for diagnostics (the utility API's hierarchy path and
// tree, kept here so that the widget toolkit's diagnostics can write them).
class HierarchyText {
public:
    // "/" + name for each node from the top down; "" for no node.
    static std::string GetHierarchyPath(const engine::Transform* node);
    // Appends a line break, 4 x depth "-" and the object's name, then the
    // same for each child at depth + 1, depth first in child order.
    static void PrintHierarchyTree(const engine::GameObject& object, int depth, std::string& text);
};

}  // namespace kez
