/*
 * Renders scene objects as text, either as a path from the root or as a tree of names.
 */
#include "core/ext/HierarchyText.h"

#include <vector>

namespace kez {

std::string HierarchyText::GetHierarchyPath(const engine::Transform* node) {
    std::vector<const engine::Transform*> chain;
    for (const engine::Transform* t = node; t; t = t->parent()) chain.push_back(t);
    std::string path;
    // The chain was collected from node to root, so walking it backwards gives "/A/B/C" for C
    // under B under A; a null node gives an empty path.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "/" + (*it)->gameObject()->name();
    return path;
}

void HierarchyText::PrintHierarchyTree(const engine::GameObject& object, int depth, std::string& text) {
    text += '\n';
    // Four dashes per level: depth 2 gives eight, a negative depth none.
    text.append(std::size_t(4 * (depth > 0 ? depth : 0)), '-');
    text += object.name();
    for (const engine::Transform* child : object.transform()->children())
        PrintHierarchyTree(*child->gameObject(), depth + 1, text);
}

}  // namespace kez
