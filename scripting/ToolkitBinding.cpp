/*
 * Connects scripts to the widget toolkit and its events. A control's event list reaches a script
 * as a shared EventList handle, which the EventDelegate statics resolve with get() on each call,
 * so a handle that outlives its control does nothing. ScriptHandler turns a Lua function into a
 * delegate that carries the function's identity. The classes are bound base first: UIRect,
 * UIWidget, then UILabel and UISprite. Texts mostly come in as optionals, so that nil is accepted
 * where a script has no text.
 */
#include "scripting/ToolkitBinding.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineValues.h"
#include "scripting/ToolkitEventLists.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UIRect.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UIToggle.h"
#include "ui/toolkit/UIWidget.h"
#include "ui/toolkit/UiTools.h"

namespace kez {
namespace {

// label:ApplyOffset(verts, start, considerFlip): the list is the caller's
// and changes in place, as the toolkit's own vertex list does.
int ApplyOffset(lua_State* L) {
    UILabel* label = engine::LuaStack<UILabel*>::Get(L, 1);
    if (label == nullptr) return luaL_error(L, "ApplyOffset: not a label");
    luaL_checktype(L, 2, LUA_TTABLE);
    // A missing start counts as 0 and a negative one is raised to 0, before the cast to an
    // unsigned type could make it huge.
    const auto start = static_cast<std::size_t>(std::max<lua_Integer>(0, luaL_optinteger(L, 3, 0)));
    const bool considerFlip = lua_toboolean(L, 4) != 0;
    const auto count = static_cast<std::size_t>(lua_objlen(L, 2));
    // The whole list is copied, including the entries before `start`, because the label takes the
    // full list together with the index.
    std::vector<engine::Vector3> verts;
    verts.reserve(count);
    for (std::size_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, 2, static_cast<int>(i));
        verts.push_back(engine::LuaStack<engine::Vector3>::Get(L, -1));
        lua_pop(L, 1);
    }
    const engine::Vector2 pivot = label->ApplyOffset(verts, start, considerFlip);
    // Only the entries from `start` on are written back. With start 4 and 8 entries, i runs from 4
    // to 7 and fills the Lua slots 5 to 8; a start at or past the end writes nothing, and the
    // pivot is still returned.
    for (std::size_t i = start; i < count; ++i) {
        engine::LuaStack<engine::Vector3>::Push(L, verts[i]);
        lua_rawseti(L, 2, static_cast<int>(i + 1));
    }
    return engine::LuaStack<engine::Vector2>::Push(L, pivot);
}

void RegisterEventDelegate(engine::LuaState& state) {
    using Handle = std::shared_ptr<EventList>;
    // For a list whose control is gone, Count is 0 and Clear has no effect.
    engine::LuaClass<EventList>(state, "EventDelegate.List")
        .Property("Count", [](const EventList& l) { return l.get() ? int(l.get()->size()) : 0; })
        .Method("Clear", [](EventList& l) {
            if (auto* list = l.get()) list->clear();
        });
    // Add without the flag registers a lasting handler. All the statics test the handle, then the
    // list behind it, so nil or an outlived handle is ignored without an error.
    engine::LuaClass<EventDelegate>(state, "EventDelegate")
        .Static(
            "Add",
            [](Handle l, engine::LuaFunction fn) {
                if (l && l->get() && fn.IsAlive()) EventDelegate::Add(*l->get(), ScriptHandler(fn), false);
            },
            [](Handle l, engine::LuaFunction fn, bool oneShot) {
                if (l && l->get() && fn.IsAlive()) EventDelegate::Add(*l->get(), ScriptHandler(fn), oneShot);
            })
        .Static("Set",
                [](Handle l, engine::LuaFunction fn) {
                    if (!l || !l->get()) return;
                    // Set puts this one handler in the list; a function that is no longer alive
                    // empties the list, whereas Add ignores it.
                    if (fn.IsAlive()) EventDelegate::Set(*l->get(), ScriptHandler(fn));
                    else l->get()->clear();
                })
        .Static("Remove",
                [](Handle l, engine::LuaFunction fn) {
                    // The delegate built here is new, yet it matches the one added earlier because
                    // both carry the same function identity. The script gets false when the list
                    // is gone or the function is not alive.
                    return l && l->get() && fn.IsAlive() && EventDelegate::Remove(*l->get(), ScriptHandler(fn));
                })
        .Static("Execute",
                [](Handle l) {
                    // The list's owner is passed along with the list itself.
                    if (l && l->get()) EventDelegate::Execute(*l->get(), l->owner.get());
                })
        .Static("IsValid", [](Handle l) { return l && l->get() && EventDelegate::IsValid(*l->get()); });
}

}  // namespace

// A script function as a handler: the function itself is what identifies it,
// so that the same function is added once and can be removed.
EventDelegate ScriptHandler(const engine::LuaFunction& fn) {
    // Without a Lua state there is nothing to identify, and an empty delegate is returned.
    lua_State* L = fn.StateL();
    if (!L) return EventDelegate();
    fn.Push(L);
    // The address is the same for every reference to one function. Two closures made from the same
    // source text differ, so a script that writes the function out again in Remove will not match
    // the one it added; it has to keep the function in a variable.
    const void* identity = lua_topointer(L, -1);
    lua_pop(L, 1);
    // The delegate holds its own copy of fn and tests it at each call, since the function may have
    // gone between adding the handler and the event.
    return EventDelegate(identity, {}, [fn] {
        if (fn.IsAlive()) fn.Invoke();
    });
}

// The event lists come first because the controls' onClick, onChange and onSubmit properties hand
// them out. Within the widgets each base precedes the classes that inherit from it.
void RegisterToolkit(engine::LuaState& state) {
    RegisterEventDelegate(state);
    using engine::Behaviour;
    using Text = std::optional<std::string>;
    engine::LuaClass<UIRect>(state, "UIRect")
        .Inherits<Behaviour>()
        .Property(
            "alpha", [](const UIRect& r) { return r.alpha(); }, [](UIRect& r, float a) { r.SetAlpha(a); })
        .Field("isArabicFlip", &UIRect::isArabicFlip)
        .Method("StartArabicInit", &UIRect::StartArabicInit);
    // Width, height and depth run their setters on assignment; the stencil and flip members are
    // written directly, with no setter called.
    engine::LuaClass<UIWidget>(state, "UIWidget")
        .Inherits<UIRect>()
        .Property("width", &UIWidget::width, &UIWidget::SetWidth)
        .Property("height", &UIWidget::height, &UIWidget::SetHeight)
        .Property("depth", &UIWidget::depth, &UIWidget::SetDepth)
        .Field("mStencilClip", &UIWidget::mStencilClip)
        .Field("mStencilClear", &UIWidget::mStencilClear)
        .Field("isflipVert", &UIWidget::isflipVert);
    // A nil text reaches SetText as an empty optional and is not turned into "" here, unlike the
    // sprite name below. ApplyOffset is bound raw because it has to write into the caller's own
    // table.
    engine::LuaClass<UILabel>(state, "UILabel")
        .Inherits<UIWidget>()
        .Property(
            "text", [](const UILabel& l) { return l.text(); }, [](UILabel& l, Text t) { l.SetText(t); })
        .Property("boldText", &UILabel::boldText, &UILabel::SetBoldText)
        .Field("AutoFixArabic", &UILabel::AutoFixArabic)
        .Field("considerEast", &UILabel::considerEast)
        .Field("separateText", &UILabel::separateText)
        .Property("baseLevel", &UILabel::baseLevel)
        .Method("ProcessText", &UILabel::ProcessText)
        .Raw("ApplyOffset", &ApplyOffset);
    // Assigning nil sets the empty name.
    engine::LuaClass<UISprite>(state, "UISprite")
        .Inherits<UIWidget>()
        .Property(
            "spriteName", [](const UISprite& s) { return s.spriteName(); },
            [](UISprite& s, Text name) { s.SetSpriteName(name.value_or("")); });

    // SetText passes nil on to the button as an absent text, while SetSprite replaces a nil atlas
    // or sprite with the empty text.
    engine::LuaClass<UIButton>(state, "UIButton")
        .Inherits<Behaviour>()
        .Method("SetText", [](UIButton& b, Text text, bool style) { b.SetText(text, style); })
        .Method("SetSprite",
                [](UIButton& b, Text atlas, Text sprite) { b.SetSprite(atlas.value_or(""), sprite.value_or("")); })
        .Method("HideSprite", &UIButton::HideSprite)
        .Method("GetLabel", &UIButton::GetLabel)
        .Method("GetSprite", &UIButton::GetSprite)
        .Method("SetEnabled", [](UIButton& b, bool value) { b.SetEnabled(value); })
        .Property("isEnabled", [](const UIButton& b) { return b.isEnabled(); })
        .Property("onClick", ListOf(&UIButton::onClick));
    // Assigning value is the same as Set(v, true). A script that wants to move the bar without
    // asking for a notification calls Set(v, false).
    engine::LuaClass<UIProgressBar>(state, "UIProgressBar")
        .Inherits<Behaviour>()
        .Property(
            "value", [](const UIProgressBar& p) { return p.value(); },
            [](UIProgressBar& p, float v) { p.Set(v, true); })
        .Method("Set", [](UIProgressBar& p, float v, bool notify) { p.Set(v, notify); })
        .Property("onChange", ListOf(&UIProgressBar::onChange));
    // Assigning value passes true for the second argument of Set, as on the progress bar, but
    // there is no script method here for a change with false.
    engine::LuaClass<UIToggle>(state, "UIToggle")
        .Inherits<Behaviour>()
        .Property(
            "value", [](const UIToggle& t) { return t.value(); }, [](UIToggle& t, bool v) { t.Set(v, true); })
        .Property("onChange", ListOf(&UIToggle::onChange));
    // Assigning value equals Set(text, true). In Set and SetForce a missing notify counts as true,
    // so a quiet change needs an explicit false. Nil texts become "" in value, Set, SetForce,
    // Validate and defaultText. Reading onValidate gives only whether a validator is set, not the
    // function. The cursor and the selection ends go through setters, most of the settings are
    // plain fields.
    engine::LuaClass<UIInput>(state, "UIInput")
        .Inherits<Behaviour>()
        .Property(
            "value", [](const UIInput& i) { return i.value(); },
            [](UIInput& i, Text v) { i.Set(v.value_or(""), true); })
        .Property(
            "isSelected", [](const UIInput& i) { return i.isSelected(); }, [](UIInput& i, bool v) { i.SetSelected(v); })
        .Method("RemoveFocus", &UIInput::RemoveFocus)
        .Property("onSubmit", ListOf(&UIInput::onSubmit))
        .Property("onChange", ListOf(&UIInput::onChange))
        .Method("Set",
                [](UIInput& i, Text v, std::optional<bool> notify) { i.Set(v.value_or(""), notify.value_or(true)); })
        .Method("SetForce", [](UIInput& i, Text v,
                               std::optional<bool> notify) { i.SetForce(v.value_or(""), notify.value_or(true)); })
        .Method("Validate", [](const UIInput& i, Text v) { return i.Validate(v.value_or("")); })
        .Method("OnApplicationFocus", &UIInput::OnApplicationFocus)
        .Method("OnApplicationPause", [](UIInput& i, bool paused) { i.OnApplicationPause(paused); })
        .Method("SelectAll", &UIInput::SelectAll)
        .Method("Submit", &UIInput::Submit)
        .Method("UpdateLabel", &UIInput::UpdateLabel)
        .Method("SaveValue", &UIInput::SaveValue)
        .Method("LoadValue", &UIInput::LoadValue)
        .StaticProperty("current", [] { return UIInput::current(); })
        .StaticProperty("selection", [] { return UIInput::selection(); })
        .Field("label", &UIInput::label)
        .Field("inputType", &UIInput::inputType)
        .Field("onReturnKey", &UIInput::onReturnKey)
        .Field("keyboardType", &UIInput::keyboardType)
        .Field("hideInput", &UIInput::hideInput)
        .Field("isSupportArabic", &UIInput::isSupportArabic)
        .Field("selectAllTextOnFocus", &UIInput::selectAllTextOnFocus)
        .Field("submitOnUnselect", &UIInput::submitOnUnselect)
        .Field("validation", &UIInput::validation)
        .Field("characterLimit", &UIInput::characterLimit)
        .Field("savedAs", &UIInput::savedAs)
        .Field("activeTextColor", &UIInput::activeTextColor)
        .Field("caretColor", &UIInput::caretColor)
        .Field("selectionColor", &UIInput::selectionColor)
        .Field("onUpArrow", &UIInput::onUpArrow)
        .Field("onDownArrow", &UIInput::onDownArrow)
        .Property(
            "onValidate", [](const UIInput& i) { return static_cast<bool>(i.onValidate); },
            [](UIInput& i, std::function<int(std::string, int, int)> fn) {
                // An empty function removes the validator. Wrapping it instead would leave a set
                // validator that throws when the input calls it.
                if (!fn) {
                    i.onValidate = nullptr;
                    return;
                }
                // Characters cross as their code point numbers.
                i.onValidate = [fn](const std::string& text, int index, char32_t added) {
                    // The script may answer with another character: it gets 97 for 'a' and can
                    // return 65 to give 'A'. Zero and negative results both become the null
                    // character, so a negative number is never cast to a huge code point.
                    const int c = fn(text, index, static_cast<int>(added));
                    return c > 0 ? static_cast<char32_t>(c) : U'\0';
                };
            })
        .Property(
            "defaultText", [](UIInput& i) { return i.defaultText(); },
            [](UIInput& i, Text v) { i.SetDefaultText(v.value_or("")); })
        .Property(
            "defaultColor", [](UIInput& i) { return i.defaultColor(); },
            [](UIInput& i, engine::Color c) { i.SetDefaultColor(c); })
        .Property(
            "cursorPosition", [](const UIInput& i) { return i.cursorPosition(); },
            [](UIInput& i, int v) { i.SetCursorPosition(v); })
        .Property(
            "selectionStart", [](const UIInput& i) { return i.selectionStart(); },
            [](UIInput& i, int v) { i.SetSelectionStart(v); })
        .Property(
            "selectionEnd", [](const UIInput& i) { return i.selectionEnd(); },
            [](UIInput& i, int v) { i.SetSelectionEnd(v); })
        .Property("inputShouldBeHidden", [](const UIInput& i) { return i.inputShouldBeHidden(); });

    // Everything here is static, so scripts use the class itself and need no camera instance. Of
    // the properties only selectedObject can be assigned, and that goes through SetSelectedObject.
    engine::LuaClass<UICamera>(state, "UICamera")
        .Inherits<Behaviour>()
        .StaticProperty("hoveredObject", [] { return UICamera::hoveredObject(); })
        .StaticProperty(
            "selectedObject", [] { return UICamera::selectedObject(); },
            [](engine::GameObject* go) { UICamera::SetSelectedObject(go); })
        .StaticProperty("currentTouchID", [] { return UICamera::currentTouchID(); })
        .Static("IsPressed", [](engine::GameObject* go) { return UICamera::IsPressed(go); });
    engine::LuaClass<UiTools>(state, "UiTools").Static("SetUICameraOnClickDelegate", [](engine::LuaFunction fn) {
        // A function that is not alive clears the delegate, which is how a script takes its click
        // handler off again.
        if (!fn.IsAlive()) {
            UiTools::SetUICameraOnClickDelegate(nullptr);
            return;
        }
        // The lambda owns the function and tests it on each click, so a click after the function
        // has gone does nothing. The clicked object is passed to the script as its only argument.
        UiTools::SetUICameraOnClickDelegate([fn = std::move(fn)](engine::GameObject* clicked) {
            if (fn.IsAlive()) fn.Invoke(clicked);
        });
    });
}

}  // namespace kez
