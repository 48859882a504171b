/*
 * Adds the user interface helpers to the scripts' KEZUtils class by forwarding to KEZUIUtils. The
 * wrappers adapt what Lua passes: event list handles become plain list pointers, script functions
 * become handlers, and absent texts become empty strings or empty optionals. Function references
 * are tested for life before use, so a dead one turns the call into a no-op.
 */
#include "scripting/KEZUIUtilsBinding.h"

#include <memory>
#include <optional>
#include <string>

#include "core/KEZUtils.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/ToolkitEventLists.h"
#include "ui/KEZUIUtils.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UISlider.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"

namespace kez {

void RegisterKEZUIUtils(engine::LuaState& state) {
    using U = KEZUIUtils;
    using engine::GameObject;
    using Handle = std::shared_ptr<EventList>;
    using Text = std::optional<std::string>;
    // An empty handle gives a null list, which is passed on to KEZUIUtils instead of being
    // rejected here.
    const auto listOf = [](const Handle& l) { return l ? l->get() : nullptr; };
    // Adds no members of its own; what scripts can use on a slider comes from UIProgressBar.
    engine::LuaClass<UISlider>(state, "UISlider").Inherits<UIProgressBar>();
    engine::LuaClass<KEZUtils>(state, "KEZUtils")
        .Static(
            "AddEventDelegate",
            [listOf](Handle l, engine::LuaFunction fn) {
                // Without the third argument the handler is not one-shot and stays in the list
                // after it has run.
                if (fn.IsAlive()) U::AddEventDelegate(listOf(l), ScriptHandler(fn), false);
            },
            [listOf](Handle l, engine::LuaFunction fn, bool oneShot) {
                if (fn.IsAlive()) U::AddEventDelegate(listOf(l), ScriptHandler(fn), oneShot);
            })
        .Static("RemoveEventDelegate",
                [listOf](Handle l, engine::LuaFunction fn) {
                    // Wraps fn in a new handler just for the lookup, so the match has to rest on
                    // the script function inside it and not on the handler object that was added.
                    if (fn.IsAlive()) U::RemoveEventDelegate(listOf(l), ScriptHandler(fn));
                })
        .Static("AddUISliderDragFinish",
                [](UISlider* slider, engine::LuaFunction fn) {
                    if (!fn.IsAlive()) return;
                    // The closure keeps its own copy of fn and tests it again on every drag,
                    // because the script state may be gone by then although the slider still
                    // exists. The result of Invoke is ignored.
                    U::AddUISliderDragFinish(slider, [fn] {
                        if (fn.IsAlive()) fn.Invoke();
                    });
                })
        .Static("SetTargetMinPanel", [](GameObject* go, int depth) { U::SetTargetMinPanel(go, depth); })
        .Static("GetMaxTargetDepth",
                [](GameObject* go, bool includeInactive) { return U::GetMaxTargetDepth(go, includeInactive); })
        .Static("GetPanelDepthMaxMin",
                [](GameObject* go, bool maxDepth, bool includeInactive) {
                    return U::GetPanelDepthMaxMin(go, maxDepth, includeInactive);
                })
        .Static("GetParentPanelDepthMaxMin",
                [](GameObject* go, bool maxDepth, bool includeInactive) {
                    return U::GetParentPanelDepthMaxMin(go, maxDepth, includeInactive);
                })
        .Static("SetHeadIcon",
                [](UISprite* sprite, Text path, Text name, bool useZoff) {
                    U::SetHeadIcon(sprite, path.value_or(""), name.value_or(""), useZoff);
                })
        .Static("SetHeadTexture", [](UITexture* texture, Text path,
                                     Text name) { U::SetHeadTexture(texture, path.value_or(""), name.value_or("")); })
        .Static("ResetAndUpdateAllAnchors",
                [](GameObject* root, bool includeInactive) { U::ResetAndUpdateAllAnchors(root, includeInactive); })
        .Static("CutTextWithEllipsis", [](UILabel* label, Text text, Text suffix) {
            // Unlike the head icon calls, an absent text stays an empty optional here, leaving its
            // treatment to KEZUIUtils. The views point into the parameters text and suffix, so
            // they are valid only until this call returns.
            U::CutTextWithEllipsis(label, text ? std::optional<std::string_view>(*text) : std::nullopt,
                                   suffix ? std::optional<std::string_view>(*suffix) : std::nullopt);
        });
}

}  // namespace kez
