/*
 * Binds the virtualised list components and the scroll view content class to Lua, mostly as direct
 * members. The animation curve class is registered first if nobody has done so, since the scroll
 * view content has curve fields. The delegate types are reached through static functions that take
 * a script function and return it converted, ready to be stored in the matching field.
 */
#include "scripting/VirtualListsBinding.h"

#include "platform/anim/AnimationCurve.h"
#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "scripting/SpringManagerBinding.h"
#include "ui/lists/FlexibleWrapContent.h"
#include "ui/lists/ListWidgets.h"
#include "ui/lists/MultiRowWrapContent.h"
#include "ui/toolkit/UIWrapContent.h"

namespace kez {

void RegisterVirtualLists(engine::LuaState& state) {
    RegisterListComponents();
    // The curve class is shared with other bindings, so it is registered here only when absent.
    // The lookup goes by C++ type and not by Lua name.
    if (state.FindClass(engine::lua_detail::TypeKey<engine::AnimationCurve>()) == nullptr)
        RegisterAnimationCurve(state);
    using W = UIWrapContent;
    engine::LuaClass<W>(state, "UIWrapContent")
        .Inherits<engine::Behaviour>()
        .Method("SortBasedOnScrollMovement", [](W& w) { w.SortBasedOnScrollMovement(); })
        .Method("SortAlphabetically", &W::SortAlphabetically)
        .Method("UpdateCurrentItems", &W::UpdateCurrentItems)
        .Method("WrapContent", [](W& w) { w.WrapContent(); })
        .Field("itemSize", &W::itemSize)
        .Field("cullContent", &W::cullContent)
        .Field("minIndex", &W::minIndex)
        .Field("maxIndex", &W::maxIndex)
        .Field("hideInactive", &W::hideInactive)
        .Field("onInitializeItem", &W::onInitializeItem)
        .Field("startDo", &W::startDo)
        // UIWrapContent.OnInitializeItem(fn): the delegate made from a script function.
        .Static("OnInitializeItem", [](W::OnInitializeItem fn) { return fn; });
    using M = MultiRowWrapContent;
    // The item size, index limits and delegates come from the UIWrapContent binding. The two
    // methods are bound again so that the calls are made through MultiRowWrapContent.
    engine::LuaClass<M>(state, "MultiRowWrapContent")
        .Inherits<W>()
        .Method("SortBasedOnScrollMovement", [](M& m) { m.SortBasedOnScrollMovement(); })
        .Method("WrapContent", [](M& m) { m.WrapContent(); })
        .Field("rowNum", &M::rowNum)
        .Field("rowWidth", &M::rowWidth);
    using F = FlexibleWrapContent;
    // This class is bound under Behaviour and not under UIWrapContent, so fields of the same name
    // are listed again. Its OnInitializeItem is a delegate type of its own: make it with
    // FlexibleWrapContent.OnInitializeItem, not with the UIWrapContent function.
    engine::LuaClass<F>(state, "FlexibleWrapContent")
        .Inherits<engine::Behaviour>()
        .Method("SortBasedOnScrollMovement", &F::SortBasedOnScrollMovement)
        .Method("SortAlphabetically", &F::SortAlphabetically)
        .Method("WrapContent", &F::WrapContent)
        .Method("ResetChild", &F::ResetChild)
        .Field("itemSize", &F::itemSize)
        .Field("cullContent", &F::cullContent)
        .Field("minIndex", &F::minIndex)
        .Field("maxIndex", &F::maxIndex)
        .Field("hideInactive", &F::hideInactive)
        .Field("onInitializeItem", &F::onInitializeItem)
        .Field("onScroll", &F::onScroll)
        .Static("OnInitializeItem", [](F::OnInitializeItem fn) { return fn; })
        .Static("OnScroll", [](F::OnScroll fn) { return fn; });
    using S = FlexibleScrollViewContent;
    // Scripts may replace the curves or rebuild them through the reset methods, but centerXValue
    // can only be read.
    engine::LuaClass<S>(state, "FlexibleScrollViewContent")
        .Inherits<engine::Behaviour>()
        .Method("resetScaleCurve", [](S& s, float left, float right) { s.resetScaleCurve(left, right); })
        .Method("resetAlphaCurve", &S::resetAlphaCurve)
        .Field("scaleCurve", &S::scaleCurve)
        .Field("alphaCurve", &S::alphaCurve)
        .ReadOnlyField("centerXValue", &S::centerXValue);
}

}  // namespace kez
