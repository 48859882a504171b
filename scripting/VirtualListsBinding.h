#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the virtualised lists (UIWrapContent, MultiRowWrapContent,
// FlexibleWrapContent) with their delegates, and FlexibleScrollViewContent.
void RegisterVirtualLists(engine::LuaState& state);

}  // namespace kez
