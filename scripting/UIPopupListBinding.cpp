/*
 * Binds the drop-down list and its style presets to Lua. Two LuaStack specialisations carry the
 * values that have no single Lua type: item data, which may be text or a script value, and a font,
 * which may be an engine font or an interface font. Enumerations cross as plain integers, checked
 * against a highest value on the way in, and tables of named numbers are published for some of
 * them. BindPopup builds the class in one long chain and then adds the enumeration properties to
 * the same binding object.
 */
#include "scripting/UIPopupListBinding.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/Font.h"
#include "platform/assets/Sprite.h"
#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineValues.h"
#include "scripting/EnumTable.h"
#include "scripting/ToolkitEventLists.h"
#include "ui/popup/UIPopupListAdvanced.h"
#include "ui/styles/KezStyle.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UIFont.h"

namespace kez {
namespace {

using P = UIPopupListAdvanced;
using Text = std::optional<std::string>;
using SpritePtr = std::shared_ptr<engine::Sprite>;

// The font a script hands the control: an engine font or an interface font.
struct AmbigiousFont {
    // Get below fills at most one of these two members, and both stay null for nil. This one
    // shares ownership of the font, while the interface font is a plain pointer that keeps nothing
    // alive.
    std::shared_ptr<engine::Font> trueType;
    UIFont* bitmap = nullptr;
};

// Publishes an enumeration field as an integer property. The lambdas capture the member pointer
// and the limit by value, so they stay valid after this function has returned.
template <class E>
void EnumProperty(engine::LuaClass<P>& cls, const char* name, E P::*field, int last) {
    cls.Property(
        name, [field](const P& p) { return static_cast<int>(p.*field); },
        [field, last](P& p, int v) {
            // A number outside 0 to last is dropped without an error and the field keeps its
            // value. With last = 2, a script can store 2, while 3 and -1 change nothing.
            if (v >= 0 && v <= last) p.*field = static_cast<E>(v);
        });
}

}  // namespace
}  // namespace kez

namespace engine {

// An item's data from a script value: text stays text (so that it equals the
// data AddItem(text) gives), anything else is the script value itself.
template <>
struct LuaStack<kez::UIPopupListAdvanced::ItemData> {
    using D = kez::UIPopupListAdvanced::ItemData;
    static constexpr bool kNative = true;
    // Every value passes, because Get has an answer for each kind: default data, text or a
    // reference. The check therefore cannot tell one overload from another by this argument.
    static bool Check(lua_State*, int) { return true; }
    static D Get(lua_State* L, int i) {
        // Nil and a missing argument give default-constructed data, not a reference to nil.
        if (lua_isnoneornil(L, i)) return {};
        // lua_type is used because lua_isstring also accepts numbers: the script value 5 would
        // turn into the text "5" and no longer be kept as the number the script gave.
        if (lua_type(L, i) == LUA_TSTRING) return D(LuaStack<std::string>::Get(L, i));
        return D(LuaStack<LuaRef>::Get(L, i));
    }
    static int Push(lua_State* L, const D& d) {
        // The pointer form of any_cast yields null on a type mismatch instead of throwing, so the
        // held type can be tried step by step: text first, then a script reference.
        if (const auto* s = std::any_cast<std::string>(&d.value())) return LuaStack<std::string>::Push(L, *s);
        // A reference that is no longer alive is not pushed; it falls through to nil.
        if (const auto* r = std::any_cast<LuaRef>(&d.value()); r && r->IsAlive()) return LuaStack<LuaRef>::Push(L, *r);
        // Data of another C++ type has no script form and also reads as nil. One value is pushed
        // on every path, as the caller is told by the returned count.
        lua_pushnil(L);
        return 1;
    }
};

template <>
struct LuaStack<kez::AmbigiousFont> {
    static constexpr bool kNative = true;
    static bool Check(lua_State* L, int i) {
        return LuaStack<std::shared_ptr<Font>>::Check(L, i) || LuaStack<kez::UIFont*>::Check(L, i);
    }
    static kez::AmbigiousFont Get(lua_State* L, int i) {
        kez::AmbigiousFont f;
        if (lua_isnoneornil(L, i)) return f;
        // An interface font is recognised first; what is left is read as an engine font, so Check
        // must have accepted the value before Get is called.
        if (LuaStack<kez::UIFont*>::Check(L, i)) f.bitmap = LuaStack<kez::UIFont*>::Get(L, i);
        else f.trueType = LuaStack<std::shared_ptr<Font>>::Get(L, i);
        return f;
    }
    static int Push(lua_State* L, const kez::AmbigiousFont& f) {
        // The engine font wins when both members are set, as can happen with the pair read from
        // the control. With neither set, a null UIFont is pushed.
        if (f.trueType) return LuaStack<std::shared_ptr<Font>>::Push(L, f.trueType);
        return LuaStack<kez::UIFont*>::Push(L, f.bitmap);
    }
};

}  // namespace engine

namespace kez {
namespace {

void BindPopup(engine::LuaState& state) {
    P::RegisterTemplateFields();
    engine::LuaClass<engine::Font>(state, "Font").Inherits<engine::Object>();
    engine::LuaClass<UIFont>(state, "UIFont").Inherits<engine::Component>();

    // The binding is kept in a named variable because the EnumProperty calls after the chain go on
    // adding to it.
    engine::LuaClass<P> cls(state, "UIPopupListAdvanced");
    cls.Inherits<engine::Behaviour>()
        .Method("Show", &P::Show)
        .Method("CloseSelf", &P::CloseSelf)
        .Static("Close", [] { P::Close(); })
        .Method("Set", [](P& p, Text v, bool notify) { p.Set(std::move(v), notify); })
        .Method("Clear", &P::Clear)
        .Method(
            "AddItem", [](P& p, Text text) { p.AddItem(text.value_or("")); },
            [](P& p, Text text, P::Callback del) { p.AddItem(text.value_or(""), std::move(del)); },
            [](P& p, Text text, P::ItemData data, P::Callback del) {
                // Nil text becomes "" in the AddItem overloads and in RemoveItem alike, so an item
                // added with nil can be removed with nil.
                p.AddItem(text.value_or(""), std::move(data), std::move(del));
            })
        .Method("RemoveItem", [](P& p, Text text) { p.RemoveItem(text.value_or("")); })
        .Method("RemoveItemByData", [](P& p, P::ItemData data) { p.RemoveItemByData(data); })
        .Method("GetCurrentIndex", &P::GetCurrentIndex)
        .Method("Start", [](P& p) { p.Start(); })
        .StaticProperty(
            "current", [] { return P::current(); }, [](P* p) { P::SetCurrent(p); })
        .StaticProperty("isOpen", [] { return P::isOpen(); })
        // A delegate from a script function: the function itself.
        .Static("onActiveChange", [](P::onActiveChange fn) { return fn; })
        .Field("atlas", &P::atlas)
        .Field("bitmapFont", &P::bitmapFont)
        .Field("trueTypeFont", &P::trueTypeFont)
        .Field("fontSize", &P::fontSize)
        .Property(
            "fontStyle", [](const P& p) { return static_cast<int>(p.fontStyle); },
            [](P& p, int v) {
                // The same rule as in EnumProperty: 0 to 3 are stored, and 4 or -1 leaves the
                // style as it was.
                if (v >= 0 && v <= 3) p.fontStyle = static_cast<UIFontStyle>(v);
            })
        .Property(
            "ambigiousFont",
            [](const P& p) {
                // Both fonts are copied out as they stand; the choice between them is made when
                // the value is pushed.
                return AmbigiousFont{p.trueTypeFont, p.bitmapFont.get()};
            },
            [](P& p, AmbigiousFont f) {
                // The control has one setter per font kind, chosen here. Nil leaves both members
                // null and so takes the second branch, which hands the control a null UIFont.
                if (f.trueType) p.SetAmbigiousFont(std::move(f.trueType));
                else p.SetAmbigiousFont(f.bitmap);
            })
        .Field("backgroundSprite", &P::backgroundSprite)
        .Field("highlightSprite", &P::highlightSprite)
        .Field("labelSprite", &P::labelSprite)
        .Field("background2DSprite", &P::background2DSprite)
        .Field("highlight2DSprite", &P::highlight2DSprite)
        .Field("label2DSprite", &P::label2DSprite)
        .Field("overlap", &P::overlap)
        .Field("separatePanel", &P::separatePanel)
        .Field("startingPosition", &P::startingPosition)
        .Field("source", &P::source)
        .Field("items", &P::items)
        .Field("itemData", &P::itemData)
        .Field("itemCallbacks", &P::itemCallbacks)
        .Field("textColor", &P::textColor)
        .Field("backgroundColor", &P::backgroundColor)
        .Field("highlightColor", &P::highlightColor)
        .Field("highLightTextColor", &P::highLightTextColor)
        .Field("isAnimated", &P::isAnimated)
        .Field("isLocalized", &P::isLocalized)
        .Field("disableHoverHighlight", &P::disableHoverHighlight)
        .Field("keepValue", &P::keepValue)
        .Property("onChange", ListOf(&P::onChange))
        .Field("activeChangeDelegate", &P::activeChangeDelegate)
        .Field("backgroundWidth", &P::backgroundWidth)
        .Field("backgroundHeight", &P::backgroundHeight)
        .Field("labelSpriteWidth", &P::labelSpriteWidth)
        .Field("labelSpriteHeight", &P::labelSpriteHeight)
        .Field("highlightWidth", &P::highlightWidth)
        .Field("highlightHeight", &P::highlightHeight)
        .Field("labelWidth", &P::labelWidth)
        .Field("labelHeight", &P::labelHeight)
        .Property(
            "padding", [](const P& p) { return engine::Vector2(float(p.padding.x), float(p.padding.y)); },
            [](P& p, engine::Vector2 v) {
                // Padding is kept in whole units, and lround rounds halves away from zero: (2.5,
                // -2.5) is stored as {3, -3}, and the script then reads back (3, -3), not what it
                // wrote.
                p.padding = {int(std::lround(v.x)), int(std::lround(v.y))};
            })
        .Property(
            "value", [](const P& p) { return p.value(); }, [](P& p, Text v) { p.SetValue(std::move(v)); })
        .Property("data", [](const P& p) { return p.data() ? std::optional<P::ItemData>(*p.data()) : std::nullopt; })
        .Property("callback", [](const P& p) { return p.callback(); })
        .Property("isColliderEnabled", &P::isColliderEnabled);
    // The last argument is the highest number accepted, not a count. It has to follow the
    // enumeration: if a value were added without raising it, scripts setting that value would be
    // ignored.
    EnumProperty(cls, "position", &P::position, 2);
    EnumProperty(cls, "dropListAlignment", &P::dropListAlignment, 2);
    EnumProperty(cls, "selection", &P::selection, 1);
    EnumProperty(cls, "openOn", &P::openOn, 3);
    // The alignment and textModifier properties get no table here, so scripts write their numbers
    // directly: 0 to 4 and 0 to 2.
    EnumProperty(cls, "alignment", &P::alignment, 4);
    EnumProperty(cls, "textModifier", &P::textModifier, 2);
    // The setters cast these numbers straight to the C++ enumerations, so a table entry and its
    // enumerator must keep the same value. Here Below is 2, which matches the limit given for
    // position.
    SetEnumTable(state, "UIPopupListAdvanced.Position", {{"Auto", 0}, {"Above", 1}, {"Below", 2}});
    SetEnumTable(state, "UIPopupListAdvanced.DropListAlignment", {{"Center", 0}, {"Left", 1}, {"Right", 2}});
    SetEnumTable(state, "UIPopupListAdvanced.OpenOn",
                 {{"ClickOrTap", 0}, {"RightClick", 1}, {"DoubleClick", 2}, {"Manual", 3}});
    SetEnumTable(state, "UIPopupListAdvanced.Selection", {{"OnPress", 0}, {"OnClick", 1}});
}

void BindStyles(engine::LuaState& state) {
    RegisterKezStyles();
    engine::LuaClass<KezStyleBase>(state, "KezStyleBase")
        .Inherits<engine::Behaviour>()
        .Field("IsFirst", &KezStyleBase::IsFirst)
        .Field("Style", &KezStyleBase::Style);
    engine::LuaClass<KezStyleLayout>(state, "KezStyleLayout").Inherits<KezStyleBase>();
    engine::LuaClass<KezStylePop>(state, "KezStylePop").Inherits<KezStyleBase>().Field("Size", &KezStylePop::Size);
    // The other presets have no binding of their own: the scripts reach
    // them as KezStyleBase.
}

}  // namespace

void RegisterUIPopupList(engine::LuaState& state) {
    BindPopup(state);
    BindStyles(state);
}

}  // namespace kez
