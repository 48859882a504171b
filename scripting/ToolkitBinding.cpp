#include "scripting/ToolkitBinding.h"

#include <vector>

#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "scripting/EngineValues.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIRect.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

namespace {

// label:ApplyOffset(verts, start, considerFlip): the list is the caller's
// and changes in place, as the toolkit's own vertex list does.
int ApplyOffset(lua_State* L) {
    UILabel* label = engine::LuaStack<UILabel*>::Get(L, 1);
    if (label == nullptr) return luaL_error(L, "ApplyOffset: not a label");
    luaL_checktype(L, 2, LUA_TTABLE);
    const auto start = static_cast<std::size_t>(std::max<lua_Integer>(0, luaL_optinteger(L, 3, 0)));
    const bool considerFlip = lua_toboolean(L, 4) != 0;
    const auto count = static_cast<std::size_t>(lua_objlen(L, 2));
    std::vector<engine::Vector3> verts;
    verts.reserve(count);
    for (std::size_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, 2, static_cast<int>(i));
        verts.push_back(engine::LuaStack<engine::Vector3>::Get(L, -1));
        lua_pop(L, 1);
    }
    const engine::Vector2 pivot = label->ApplyOffset(verts, start, considerFlip);
    for (std::size_t i = start; i < count; ++i) {
        engine::LuaStack<engine::Vector3>::Push(L, verts[i]);
        lua_rawseti(L, 2, static_cast<int>(i + 1));
    }
    return engine::LuaStack<engine::Vector2>::Push(L, pivot);
}

}  // namespace

void RegisterToolkit(engine::LuaState& state) {
    engine::LuaClass<UIRect>(state, "UIRect")
        .Inherits<engine::Behaviour>()
        .Field("isArabicFlip", &UIRect::isArabicFlip)
        .Method("StartArabicInit", &UIRect::StartArabicInit);
    engine::LuaClass<UIWidget>(state, "UIWidget").Inherits<UIRect>().Field("isflipVert", &UIWidget::isflipVert);
    engine::LuaClass<UILabel>(state, "UILabel")
        .Inherits<UIWidget>()
        .Field("AutoFixArabic", &UILabel::AutoFixArabic)
        .Field("considerEast", &UILabel::considerEast)
        .Field("separateText", &UILabel::separateText)
        .Property("baseLevel", &UILabel::baseLevel)
        .Method("ProcessText", &UILabel::ProcessText)
        .Raw("ApplyOffset", &ApplyOffset);
}

}  // namespace kez
