/*
 * Hands the window registry to Lua: first the window classes, then a table of functions that
 * forward to UIManager. Script text arrives as optional owned strings, which View lends to the
 * registry for the length of a call, and script functions arrive as std::function objects that are
 * mostly moved on. Every Show result passes through Shown, so a window that could not be built
 * becomes a script error. SetLoadingProgress works on the raw Lua stack instead, because its
 * arguments change meaning with their number.
 */
#include "scripting/UIManagerBinding.h"

#include <functional>
#include <optional>
#include <string>

#include "platform/lua/Lua.h"
#include "startup/UIManager.h"

namespace kez {

namespace {

using M = UIManager;
using Text = std::optional<std::string>;
using Callback = std::function<void()>;

// The result borrows the characters of t, so t must outlive it. The bindings below pass their own
// by-value parameters, which live until the registry call has returned. Nil stays nullopt and ""
// becomes an empty view, so the registry can tell the two apart.
std::optional<std::string_view> View(const Text& t) {
    if (!t) return std::nullopt;
    return std::string_view(*t);
}

// A Show that built nothing: the template is missing or broken.
template <class T>
T* Shown(T* window, std::string_view name) {
    // The Show call has already run when this test is made, so IsOpen sees its outcome. Null with
    // the name open is not a failure and is returned as it is; null with the name closed throws.
    if (window == nullptr && !M::IsOpen(name))
        throw engine::LuaError("UIManager: the window '" + std::string(name) +
                               "' could not be built from its template");
    return window;
}

// SetLoadingProgress(text), (progress, notify) or (progress, step, notify).
int SetLoadingProgress(lua_State* L) {
    // lua_gettop also counts an explicit nil, so (0.5, nil) takes the two-argument branch with
    // notify false. The zero returned by the branches tells Lua that there are no results.
    switch (lua_gettop(L)) {
        case 1:
            // Nil needs its own branch because luaL_checkstring raises an error on it. A lone
            // number is taken as text: SetLoadingProgress(0.5) sets "0.5" and leaves the numeric
            // overloads alone.
            if (lua_isnil(L, 1)) M::SetLoadingProgress(std::nullopt);
            else M::SetLoadingProgress(std::string_view(luaL_checkstring(L, 1)));
            return 0;
        // Lua truth applies to the flag: only nil and false switch it off, so (0.5, 0) notifies.
        case 2: M::SetLoadingProgress(static_cast<float>(luaL_checknumber(L, 1)), lua_toboolean(L, 2) != 0); return 0;
        case 3:
            // The second argument is now a number and no longer the flag, so (0.5, true, true)
            // raises an argument error in luaL_checknumber.
            M::SetLoadingProgress(static_cast<float>(luaL_checknumber(L, 1)),
                                  static_cast<float>(luaL_checknumber(L, 2)), lua_toboolean(L, 3) != 0);
            return 0;
        // luaL_error does not return; the return statement just gives the function its int. A call
        // with no arguments ends here too.
        default: return luaL_error(L, "UIManager.SetLoadingProgress takes 1, 2 or 3 arguments");
    }
}

}  // namespace

void RegisterUIManager(engine::LuaState& state) {
    using engine::Behaviour;
    engine::LuaClass<UIBase>(state, "UIBase")
        .Inherits<Behaviour>()
        .Property("UIName", [](const UIBase& w) { return w.UIName(); })
        .Method("Close", &UIBase::Close);
    engine::LuaClass<UISplash>(state, "UISplash").Inherits<UIBase>();
    engine::LuaClass<UIKoInform>(state, "UIKoInform").Inherits<UIBase>();
    engine::LuaClass<UILoading>(state, "UILoading").Inherits<UIBase>();
    engine::LuaClass<UIAlert>(state, "UIAlert").Inherits<UIBase>();
    engine::LuaClass<UIAccountBanned>(state, "UIAccountBanned").Inherits<UIBase>();
    engine::LuaClass<UIAutoRepairRes>(state, "UIAutoRepairRes").Inherits<UIBase>();
    engine::LuaClass<UIAutoRepair>(state, "UIAutoRepair").Inherits<UIBase>();
    engine::LuaClass<UIUpdateAnnounce>(state, "UIUpdateAnnounce").Inherits<UIBase>();
    engine::LuaClass<UITip>(state, "UITip").Inherits<UIBase>();
    engine::LuaClass<UIPillarbox>(state, "UIPillarbox").Inherits<UIBase>();

    // The name given to Shown must be the one its Show call opens the window under; with another
    // name the check would ask about the wrong window.
    engine::LuaClass<M>(state, "UIManager")
        .Static("ShowSplash",
                [](Callback cb, int frames) { return Shown(M::ShowSplash(std::move(cb), frames), M::SplashName); })
        .Static("ShowKoInform", [](Callback cb) { return Shown(M::ShowKoInform(std::move(cb)), M::KoInformName); })
        .Static("ShowLoading", [] { return Shown(M::ShowLoading(), M::LoadingName); })
        .Static("ShowConfirmAlert",
                [](Text title, Text message, Text yes, std::function<void(bool)> cb) {
                    // The views point into title, message and yes, which stay in place while the
                    // call runs; the callback is moved, as it is not needed afterwards.
                    return Shown(M::ShowConfirmAlert(View(title), View(message), View(yes), std::move(cb)),
                                 M::AlertName);
                })
        .Static("ShowAlert",
                [](Text title, Text message, Text yes, Text no, std::function<void(bool)> cb) {
                    return Shown(M::ShowAlert(View(title), View(message), View(yes), View(no), std::move(cb)),
                                 M::AlertName);
                })
        .Static("ShowBanned",
                [](Text title, Text info, Callback left, Callback right) {
                    return Shown(M::ShowBanned(View(title), View(info), std::move(left), std::move(right)),
                                 M::BannedName);
                })
        .Static("ShowUpdateAnnounce",
                [](std::function<void(engine::GameObject*)> cb) {
                    return Shown(M::ShowUpdateAnnounce(cb), M::UpdateAnnounceName);
                })
        .Static("CloseUpdateAnnounce", &M::CloseUpdateAnnounce)
        .Static("ShowAutoRepair",
                [](Text title, Text message, Text urls, bool inGame, Text playerID, Text logPath, Text buttonText,
                   std::function<void(const std::string&)> cb, Callback btn) {
                    return Shown(M::ShowAutoRepair(View(title), View(message), View(urls), inGame, View(playerID),
                                                   View(logPath), View(buttonText), std::move(cb), std::move(btn)),
                                 M::AutoRepairName);
                })
        .Static("ShowAutoRepairRes",
                [](Text title, Text info, Callback left, Callback right) {
                    return Shown(M::ShowAutoRepairRes(View(title), View(info), std::move(left), std::move(right)),
                                 M::AutoRepairResName);
                })
        .Static("ShowTip", [](Text message) { return Shown(M::ShowTip(View(message)), M::TipName); })
        .Static("ShowPillarbox", [] { return Shown(M::ShowPillarbox(), M::PillarboxName); })
        .Static(
            "Close", [](const std::string& name) { M::Close(name, false); },
            [](const std::string& name, bool esc) { M::Close(name, esc); })
        .Static("CloseAll", &M::CloseAll)
        .Static("IsOpen", [](const std::string& name) { return M::IsOpen(name); })
        .Static("SetLoadingVersion", [](Text t) { M::SetLoadingVersion(View(t)); })
        .Static("SetLoadingMessage", [](Text t) { M::SetLoadingMessage(View(t)); })
        .Static("SetLoadingStatus", [](Text t) { M::SetLoadingStatus(View(t)); })
        .Raw("SetLoadingProgress", &SetLoadingProgress)
        .Static("SetLoadingContactCallback", [](Callback cb) { M::SetLoadingContactCallback(std::move(cb)); })
        .Static("SetLoadingAutoRepairCallback", [](Callback cb) { M::SetLoadingAutoRepairCallback(std::move(cb)); });
}

}  // namespace kez
