// The toolkit's components as object templates store them: each type
// registers how its serialized fields are read, so that atlases, sprites,
// textures, labels, panels, text inputs and the controls can come from
// resource bundles.

#include "ui/toolkit/ToolkitComponents.h"

#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/assets/Font.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UIButtonMessage.h"
#include "ui/toolkit/UIGrid.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UISlider.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"
#include "ui/toolkit/UIWidget.h"
#include "ui/toolkit/UIWrapContent.h"

namespace kez {
namespace {

using nlohmann::json;

// {"target": {"$node": path}, "relative": r, "absolute": a}; the target is
// the named object's transform.
void ReadAnchor(const json& f, const char* key, UIRect::AnchorPoint& a) {
    // The parts are optional and read separately: a missing or non-numeric relative or absolute
    // leaves that field as it was, and a missing anchor object leaves the whole anchor alone.
    auto it = f.find(key);
    if (it == f.end() || !it->is_object()) return;
    if (auto r = it->find("relative"); r != it->end() && r->is_number()) a.relative = r->get<float>();
    // Any JSON number passes the check and is cut to an int, so 12.7 gives 12.
    if (auto b = it->find("absolute"); b != it->end() && b->is_number()) a.absolute = b->get<int>();
    if (auto t = it->find("target"); t != it->end()) {
        // The callback writes through a reference to the anchor, so the rect that owns it must
        // still exist whenever the callback runs. An object that is not a GameObject, or a null
        // one, clears the target.
        engine::ObjectTemplate::ResolveObjectReference(*t, [&a](engine::Object* o) {
            auto* go = dynamic_cast<engine::GameObject*>(o);
            a.target = go != nullptr ? go->transform() : nullptr;
        });
    }
}

void ReadRect(UIRect& r, const json& f) {
    ReadAnchor(f, "leftAnchor", r.leftAnchor);
    ReadAnchor(f, "rightAnchor", r.rightAnchor);
    ReadAnchor(f, "bottomAnchor", r.bottomAnchor);
    ReadAnchor(f, "topAnchor", r.topAnchor);
    // Only the integers 0 to 2 reach the cast; 3, -1 or a number stored as 1.0 keep the present
    // mode.
    if (auto it = f.find("updateAnchors"); it != f.end() && it->is_number_integer()) {
        const int mode = it->get<int>();
        if (mode >= 0 && mode <= 2) r.updateAnchors = static_cast<UIRect::AnchorUpdate>(mode);
    }
}

void ReadWidget(UIWidget& w, const json& f) {
    ReadRect(w, f);
    // Both sizes go in with one call, so a key the template lacks is filled from the widget's
    // present size: a template with only a width of 120, read into a 100 by 40 widget, passes 120
    // and 40.
    w.SetDimensions(f.value("width", w.width()), f.value("height", w.height()));
    // The range is checked before the cast because static_cast itself would not turn down a number
    // outside 0 to 8.
    if (auto it = f.find("pivot"); it != f.end() && it->is_number_integer()) {
        const int p = it->get<int>();
        if (p >= 0 && p <= 8) w.SetRawPivot(static_cast<UIWidget::Pivot>(p));
    }
    w.SetDepth(f.value("depth", w.depth()));
    // The right-to-left switches, mirrored once the widget starts.
    if (auto it = f.find("isArabicFlip"); it != f.end() && it->is_boolean()) w.isArabicFlip = it->get<bool>();
    if (auto it = f.find("isflipVert"); it != f.end() && it->is_boolean()) w.isflipVert = it->get<bool>();
}

// Reads `key` when it holds a value of the reader's kind; anything else
// leaves the constructor's default (templates come from outside).
template <class V>
bool ReadValue(const json& f, const char* key, V& out) {
    auto it = f.find(key);
    if (it == f.end()) return false;
    // bool is tested first because is_arithmetic_v holds for it too; in the other order a bool
    // field would demand a number and turn down a stored true. A JSON true is likewise no number,
    // so it never ends up in an int field.
    if constexpr (std::is_same_v<V, bool>) {
        if (!it->is_boolean()) return false;
    } else if constexpr (std::is_arithmetic_v<V>) {
        if (!it->is_number()) return false;
    } else {
        if (!it->is_string()) return false;
    }
    // out is written only here, after the kind check, so callers can pass a live field that
    // already holds its default. A fraction read into an int is cut off: 2.9 becomes 2.
    out = it->get<V>();
    return true;
}

// An enum stored as its number, taken only inside [0, count).
template <class E>
bool ReadEnum(const json& f, const char* key, int count, E& out) {
    // Goes through ReadValue as an int, so a missing or non-numeric value fails there and out
    // stays as it was. With a count of 5, 4 is taken and 5 is refused. The counts given by the
    // callers must follow the enums: a new enumerator at the end is refused until its count is
    // raised.
    int v = -1;
    if (!ReadValue(f, key, v) || v < 0 || v >= count) return false;
    out = static_cast<E>(v);
    return true;
}

void ReadLabel(UILabel& l, const json& f) {
    ReadWidget(l, f);
    if (auto it = f.find("trueTypeFont"); it != f.end())
        l.SetTrueTypeFont(engine::ObjectTemplate::ResolveReference<engine::Font>(*it));
    // i and b are reused from field to field. A setter runs only when its own read succeeded, so a
    // value left over from an earlier field is never passed on.
    int i = 0;
    if (ReadValue(f, "fontSize", i)) l.SetFontSize(i);
    if (ReadValue(f, "spacingX", i)) l.SetSpacingX(i);
    if (ReadValue(f, "spacingY", i)) l.SetSpacingY(i);
    if (ReadValue(f, "maxLineCount", i)) l.SetMaxLineCount(i);
    bool b = false;
    if (ReadValue(f, "multiLine", b)) l.SetMultiLine(b);
    if (ReadValue(f, "boldText", b)) l.SetBoldText(b);
    UITextAlignment alignment{};
    if (ReadEnum(f, "alignment", 5, alignment)) l.SetAlignment(alignment);
    UILabel::Overflow overflow{};
    if (ReadEnum(f, "overflowMethod", 4, overflow)) l.SetOverflowMethod(overflow);
    std::string text;
    // The text is set last, when the font, size, spacing and overflow method are already the
    // template's.
    if (ReadValue(f, "text", text)) l.SetText(text);
}

void ReadProgressBar(UIProgressBar& bar, const json& f) {
    // A missing key is passed on as a null JSON value, so the resolver is called either way and an
    // absent reference is left to it.
    engine::ObjectTemplate::ResolveObjectReference(f.value("foregroundWidget", json()), bar.foregroundWidget);
    engine::ObjectTemplate::ResolveObjectReference(f.value("backgroundWidget", json()), bar.backgroundWidget);
    ReadEnum(f, "fillDirection", 4, bar.fillDirection);
    ReadValue(f, "numberOfSteps", bar.numberOfSteps);
    float value = 0;
    // Comes after fillDirection and numberOfSteps, so that Set works with the template's values
    // and not the constructor's.
    if (ReadValue(f, "value", value)) bar.Set(value, false);
}

// [r, g, b, a].
void ReadColor(const json& f, const char* key, engine::Color& out) {
    // A colour is taken whole or not at all: [1, 0.5, 0, 1] is stored, while [1, 0.5, 0] or four
    // entries with a string among them leave the default. The loop checks all four before the
    // first is converted.
    auto it = f.find(key);
    if (it == f.end() || !it->is_array() || it->size() != 4) return;
    for (const json& c : *it)
        if (!c.is_number()) return;
    out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()};
}

template <class T>
void Register(void (*read)(T&, const json&)) {
    // Wraps a typed reader in the registry's untyped signature. The object check here lets the
    // readers look up keys at once, since find on an array or value would not work that way. The
    // cast is to a reference, so a component of another type throws std::bad_cast and is not read
    // as a T.
    engine::ComponentRegistry::Register<T>([read](engine::Component& c, const json& f) {
        if (f.is_object()) read(dynamic_cast<T&>(c), f);
    });
}

}  // namespace

void ReadWrapContentFields(UIWrapContent& list, const json& f) {
    // Checked again here, since lists built on this one call the function directly and not through
    // Register.
    if (!f.is_object()) return;
    ReadValue(f, "itemSize", list.itemSize);
    ReadValue(f, "cullContent", list.cullContent);
    ReadValue(f, "minIndex", list.minIndex);
    ReadValue(f, "maxIndex", list.maxIndex);
    ReadValue(f, "hideInactive", list.hideInactive);
    ReadValue(f, "startDo", list.startDo);
}

void ReadInputFields(UIInput& input, const json& f) {
    if (!f.is_object()) return;
    if (auto it = f.find("label"); it != f.end()) engine::ObjectTemplate::ResolveObjectReference(*it, input.label);
    // For the three enums a number out of range counts as missing, and the input keeps its
    // default.
    ReadEnum(f, "inputType", 3, input.inputType);
    ReadEnum(f, "onReturnKey", 3, input.onReturnKey);
    ReadEnum(f, "validation", 7, input.validation);
    ReadValue(f, "keyboardType", input.keyboardType);
    ReadValue(f, "hideInput", input.hideInput);
    ReadValue(f, "isSupportArabic", input.isSupportArabic);
    ReadValue(f, "selectAllTextOnFocus", input.selectAllTextOnFocus);
    ReadValue(f, "submitOnUnselect", input.submitOnUnselect);
    ReadValue(f, "characterLimit", input.characterLimit);
    ReadValue(f, "savedAs", input.savedAs);
    ReadColor(f, "activeTextColor", input.activeTextColor);
    ReadColor(f, "caretColor", input.caretColor);
    ReadColor(f, "selectionColor", input.selectionColor);
    std::string value;
    // The stored value goes in last, so that Set runs with the template's validation, input type
    // and character limit in place.
    if (ReadValue(f, "value", value)) input.Set(value, false);
}

bool RegisterToolkitComponents() {
    // The initialiser of a function-local static runs once, even with several threads calling, so
    // the types are registered on the first call and later calls just return true.
    static const bool registered = [] {
        engine::ComponentRegistry::Register<UIWidget>([](engine::Component& c, const json& f) {
            if (f.is_object()) ReadWidget(dynamic_cast<UIWidget&>(c), f);
        });
        engine::ComponentRegistry::Register<UISprite>([](engine::Component& c, const json& f) {
            if (!f.is_object()) return;
            auto& s = dynamic_cast<UISprite&>(c);
            ReadWidget(s, f);
            // Read after the shared widget fields, so the sprite name is set on a widget that
            // already has its size, pivot and depth.
            if (auto it = f.find("spriteName"); it != f.end() && it->is_string())
                s.SetSpriteName(it->get<std::string>());
        });
        engine::ComponentRegistry::Register<UITexture>([](engine::Component& c, const json& f) {
            if (!f.is_object()) return;
            auto& t = dynamic_cast<UITexture&>(c);
            ReadWidget(t, f);
            if (auto it = f.find("mainTexture"); it != f.end())
                t.SetMainTexture(engine::ObjectTemplate::ResolveReference<engine::Texture>(*it));
        });
        engine::ComponentRegistry::Register<UIAtlas>([](engine::Component& c, const json& f) {
            if (!f.is_object()) return;
            auto& a = dynamic_cast<UIAtlas&>(c);
            // A material is assigned whenever its key is present, whatever the reference resolves
            // to; without the key the atlas keeps the one it has.
            if (auto it = f.find("spriteMaterial"); it != f.end())
                a.spriteMaterial = engine::ObjectTemplate::ResolveReference<engine::Material>(*it);
            if (auto it = f.find("zOffMaterial"); it != f.end())
                a.zOffMaterial = engine::ObjectTemplate::ResolveReference<engine::Material>(*it);
            a.pixelSize = f.value("pixelSize", a.pixelSize);
            // A stored array replaces the atlas's sprites, so an empty one clears them. Without an
            // array the present sprites stay.
            if (auto it = f.find("sprites"); it != f.end() && it->is_array()) {
                a.ClearSprites();
                for (const json& s : *it) {
                    // A malformed entry is dropped alone; the sprites after it are still read.
                    if (!s.is_object()) continue;
                    UISpriteData d;
                    d.name = s.value("name", d.name);
                    // Missing numbers count as 0: an entry with x 4, y 8 and width 16 gets the
                    // rectangle 4, 8, 16, 0.
                    d.SetRect(s.value("x", 0), s.value("y", 0), s.value("width", 0), s.value("height", 0));
                    a.AddSprite(std::move(d));
                }
            }
        });
        Register<UILabel>(&ReadLabel);
        // A panel shares only the anchor fields with the widgets, hence ReadRect and not
        // ReadWidget; its depth is read separately.
        Register<UIPanel>(+[](UIPanel& p, const json& f) {
            ReadRect(p, f);
            int depth = 0;
            if (ReadValue(f, "depth", depth)) p.SetDepth(depth);
        });
        Register<UIButton>(+[](UIButton& b, const json& f) { ReadValue(f, "pixelSnap", b.pixelSnap); });
        Register<UIButtonMessage>(+[](UIButtonMessage& m, const json& f) {
            // As with the progress bar's widgets, a missing target reaches the resolver as null.
            engine::ObjectTemplate::ResolveObjectReference(f.value("target", json()), m.target);
            ReadValue(f, "functionName", m.functionName);
            ReadEnum(f, "trigger", 6, m.trigger);
            ReadValue(f, "includeChildren", m.includeChildren);
        });
        Register<UIProgressBar>(&ReadProgressBar);
        // The lambda is needed because a reader taking UIProgressBar& does not convert to a
        // function pointer taking UISlider&. A slider adds no stored fields of its own.
        Register<UISlider>(+[](UISlider& s, const json& f) { ReadProgressBar(s, f); });
        Register<UIInput>(&ReadInputFields);
        Register<UIGrid>(+[](UIGrid& g, const json& f) {
            ReadEnum(f, "arrangement", 2, g.arrangement);
            ReadEnum(f, "sorting", 5, g.sorting);
            // The count of 9 admits 0 to 8, the same range ReadWidget accepts for a widget's
            // pivot.
            ReadEnum(f, "pivot", 9, g.pivot);
            ReadValue(f, "maxPerLine", g.maxPerLine);
            ReadValue(f, "cellWidth", g.cellWidth);
            ReadValue(f, "cellHeight", g.cellHeight);
            ReadValue(f, "hideInactive", g.hideInactive);
        });
        Register<UIWrapContent>(&ReadWrapContentFields);
        return true;
    }();
    return registered;
}

}  // namespace kez
