/*
 * Binds the effect layering component and two asynchronous placeholders as Lua classes on top of
 * engine::Behaviour. RegisterPlaceholders first registers the native components, so that templates
 * holding them can be instantiated, and then binds the three classes. Delegate types appear to
 * scripts as static functions that hand back the function they are given.
 */
#include "scripting/PlaceholdersBinding.h"

#include "characters/effects/ParticleLayer.h"
#include "characters/placeholders/AsyncEffect.h"
#include "characters/placeholders/AsyncVosselModel.h"
#include "characters/placeholders/PlaceholderComponents.h"
#include "platform/lua/Lua.h"
#include "scripting/EnumTable.h"

namespace kez {
namespace {

using engine::LuaClass;

// A delegate type for the scripts: made from a script function, it is that
// function again.
template <class D>
D Delegate(D fn) {
    // The conversion happens around this call: the binding turns the script function into a D on
    // the way in and pushes that D back on the way out. Each delegate type gets its own instance
    // of the template.
    return fn;
}

void BindLayering(engine::LuaState& state) {
    using P = ParticleLayer;
    // The plain fields are bound straight to their members. depth, sortingOrder, target and type
    // go through setters, so assigning one of them from a script runs the component's own code.
    LuaClass<P>(state, "ParticleLayer")
        .Inherits<engine::Behaviour>()
        .Method("AddToPanel", &P::AddToPanel)
        .Method("RemoveFromPanel", &P::RemoveFromPanel)
        .Method("UpdateUISort", [](P& p, bool force) { p.UpdateUISort(force); })
        .Method("checkNeedUpdate", &P::checkNeedUpdate)
        .Method("UpdateSortingOrder", &P::UpdateSortingOrder)
        .Method("SetSortingOrder", &P::SetSortingOrder)
        .Method("CopyValueToAsync", &P::CopyValueToAsync)
        .Method("CopyFromAsync", &P::CopyFromAsync)
        .Field("useRenderQueue", &P::useRenderQueue)
        .Field("useSharedMatrl", &P::useSharedMatrl)
        .Field("checkVisible", &P::checkVisible)
        .Field("root", &P::root)
        .Field("baseOnWindow", &P::baseOnWindow)
        .Property("depth", &P::depth, &P::SetDepth)
        .Property("sortingOrder", &P::sortingOrder, &P::SetSortingOrderValue)
        .Property("target", &P::target, &P::SetTarget)
        .Property("type", &P::type, &P::SetType);
    // These numbers are written out by hand, so a change to the values that type takes must be
    // repeated here.
    SetEnumTable(state, "ParticleLayer.RenderType", {{"NONE", 0}, {"FRONT", 1}, {"BACK", 2}});
}

void BindEffect(engine::LuaState& state) {
    using A = AsyncEffect;
    // The settings are bound as plain fields with no setter, so assigning url does not start
    // anything by itself; Load is a separate call.
    LuaClass<A>(state, "AsyncEffect")
        .Inherits<engine::Behaviour>()
        .Method("Load", &A::Load)
        .Field("onLoadSuccess", &A::onLoadSuccess)
        .Field("url", &A::url)
        .Field("replaceTarget", &A::replaceTarget)
        .Field("parent", &A::parent)
        .Field("mTarget", &A::mTarget)
        .Field("mType", &A::mType)
        .Field("useRenderQueue", &A::useRenderQueue)
        .Field("mDepth", &A::mDepth)
        .Field("useSharedMatrl", &A::useSharedMatrl)
        .Field("mOrder", &A::mOrder)
        .Field("root", &A::root)
        .Field("baseOnWindow", &A::baseOnWindow)
        .Static("OnLoadSuccess", &Delegate<A::OnLoadSuccess>);
}

void BindModel(engine::LuaState& state) {
    using M = AsyncVosselModel;
    // As in AsyncEffect, the fields have no setters, and scripts act on the model through the
    // methods.
    LuaClass<M>(state, "AsyncVosselModel")
        .Inherits<engine::Behaviour>()
        .Method("initiativeLoad", &M::initiativeLoad)
        .Method("setLoaded", &M::setLoaded)
        .Method("getLoaded", &M::getLoaded)
        .Method("Execute", &M::Execute)
        .Method("Recover", &M::Recover)
        .Field("onLoadFinish", &M::onLoadFinish)
        .Field("Url", &M::Url)
        .Field("modelName", &M::modelName)
        .Field("actionName", &M::actionName)
        .Field("wrapMode", &M::wrapMode)
        .Field("m_auto_load", &M::m_auto_load)
        .Static("UpdateDelegate", &Delegate<M::UpdateDelegate>);
}

}  // namespace

void RegisterPlaceholders(engine::LuaState& state) {
    // Scripts instantiate templates that hold them.
    RegisterPlaceholderComponents();
    BindLayering(state);
    BindEffect(state);
    BindModel(state);
}

}  // namespace kez
