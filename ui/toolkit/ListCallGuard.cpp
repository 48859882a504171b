/*
 * Refuses a pass or sort while depth_ shows that an initialiser is still running, and logs the
 * list's type name, the refused action and the hierarchy path.
 */
#include "ui/toolkit/ListCallGuard.h"

#include <string>

#include "core/ext/HierarchyText.h"
#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"

namespace kez {

bool ListCallGuard::MayRun(const engine::Component& list, std::string_view what) const {
    if (depth_ == 0) return true;
    engine::Debug::LogError("[" + std::string(list.GetTypeName()) + "] " + std::string(what) +
                            " refused inside onInitializeItem: " + HierarchyText::GetHierarchyPath(list.transform()));
    return false;
}

}  // namespace kez
