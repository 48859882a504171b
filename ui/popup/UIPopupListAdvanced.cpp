/*
 * Builds a drop-down list of labels under a UI panel, tracks the highlighted row and reports the
 * picked text. Show creates the list object and gives its rows listeners that lead to OnItemClick,
 * which sets the value and then closes the list; TriggerCallbacks tells the outside about a new
 * value. The open list and its owner sit in one state shared by all popups, so Show refuses while
 * a list is up, and CloseSelf does nothing for a popup that is not current. Three parallel vectors
 * hold the items' texts, data and callbacks, matched by index.
 */
#include "ui/popup/UIPopupListAdvanced.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/KEZLog.h"
#include "platform/assets/Font.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Sprite.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "ui/TemplateFields.h"
#include "ui/toolkit/Localization.h"
#include "ui/toolkit/TweenColor.h"
#include "ui/toolkit/TweenPosition.h"
#include "ui/toolkit/TweenScale.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIEventListener.h"
#include "ui/toolkit/UIFont.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIPlaySound.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"
#include "ui/toolkit/UiMath.h"
#include "ui/toolkit/UiTools.h"

namespace kez {
namespace {

constexpr const char* kTag = "UIPopupListAdvanced";
constexpr float kAnimSpeed = 0.15f;
constexpr float kHighlightSpeed = 0.1f;

struct PopupState {
    // The popup that owns the open list, or for a time the one whose callbacks TriggerCallbacks is
    // running.
    engine::Ref<UIPopupListAdvanced> current;
    engine::Ref<engine::GameObject> child;
    // In unscaled time, so a timeScale of 0 does not hold it up. CloseSelf sets it 0.15 s ahead
    // with animation and 0.1 s ahead without.
    float fadeOutComplete = 0;
};

PopupState& S() {
    static PopupState state;
    return state;
}

const bool kResetRegistered = engine::ResetList::Add("UIPopupListAdvanced", [] { S() = PopupState(); });

// Runs one script-facing callback; what it raises is logged and goes no
// further, so that the later callbacks still run.
template <class F>
void RunGuarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        KEZLog::LogException(kTag, e);
    } catch (...) {
        KEZLog::Error(kTag, "a selection callback raised");
    }
}

bool IsInside(const engine::GameObject* go, const engine::GameObject* list) {
    return go && list && go->transform()->IsChildOf(list->transform());
}

// The first match wins, so with duplicate entries the later ones are not found by value; -1 means
// no match.
template <class T>
int IndexOf(const std::vector<T>& list, const T& value) {
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : int(it - list.begin());
}

// Removes entry i of each list that has one.
void RemoveAt(UIPopupListAdvanced& p, int i) {
    if (i < 0) return;
    // The size is tested per list because the vectors may differ in length; one that is too short
    // stays as it is.
    const auto at = std::size_t(i);
    if (at < p.items.size()) p.items.erase(p.items.begin() + i);
    if (at < p.itemData.size()) p.itemData.erase(p.itemData.begin() + i);
    if (at < p.itemCallbacks.size()) p.itemCallbacks.erase(p.itemCallbacks.begin() + i);
}

}  // namespace

UIPopupListAdvanced::UIPopupListAdvanced() { RegisterHandlers(); }

bool UIPopupListAdvanced::RegisterTemplateFields() {
    static const bool registered = [] {
        engine::ComponentRegistry::Register<UIPopupListAdvanced>([](engine::Component& c, const nlohmann::json& f) {
            using namespace template_fields;
            if (!f.is_object()) return;
            auto& p = dynamic_cast<UIPopupListAdvanced&>(c);
            Read(f, "items", p.items);
            // Template items get their own text as data and an empty callback, which keeps the
            // three vectors in step.
            for (const std::string& s : p.items) {
                p.itemData.emplace_back(s);
                p.itemCallbacks.emplace_back();
            }
            if (const auto* ttf = Find(f, "trueTypeFont"))
                p.trueTypeFont = engine::ObjectTemplate::ResolveReference<engine::Font>(*ttf);
            for (auto [key, field] :
                 {std::pair{"background2DSprite", &p.background2DSprite},
                  std::pair{"highlight2DSprite", &p.highlight2DSprite}, std::pair{"label2DSprite", &p.label2DSprite}})
                if (const auto* ref = Find(f, key))
                    *field = engine::ObjectTemplate::ResolveReference<engine::Sprite>(*ref);
            Read(f, "fontSize", p.fontSize);
            ReadEnum(f, "fontStyle", p.fontStyle, 3);
            Read(f, "backgroundSprite", p.backgroundSprite);
            Read(f, "highlightSprite", p.highlightSprite);
            Read(f, "labelSprite", p.labelSprite);
            for (auto [key, field] :
                 {std::pair{"backgroundWidth", &p.backgroundWidth}, std::pair{"backgroundHeight", &p.backgroundHeight},
                  std::pair{"labelSpriteWidth", &p.labelSpriteWidth},
                  std::pair{"labelSpriteHeight", &p.labelSpriteHeight}, std::pair{"highlightWidth", &p.highlightWidth},
                  std::pair{"highlightHeight", &p.highlightHeight}, std::pair{"labelWidth", &p.labelWidth},
                  std::pair{"labelHeight", &p.labelHeight}, std::pair{"overlap", &p.overlap}})
                Read(f, key, *field);
            Read(f, "padding", p.padding);
            ReadEnum(f, "position", p.position, 2);
            ReadEnum(f, "dropListAlignment", p.dropListAlignment, 2);
            Read(f, "gap", p.gap);
            for (auto [key, field] :
                 {std::pair{"separatePanel", &p.separatePanel}, std::pair{"isLocalized", &p.isLocalized},
                  std::pair{"isAnimated", &p.isAnimated}, std::pair{"disableHoverHighlight", &p.disableHoverHighlight},
                  std::pair{"keepValue", &p.keepValue}})
                Read(f, key, *field);
            for (auto [key, field] :
                 {std::pair{"textColor", &p.textColor}, std::pair{"backgroundColor", &p.backgroundColor},
                  std::pair{"highlightColor", &p.highlightColor},
                  std::pair{"highLightTextColor", &p.highLightTextColor}})
                Read(f, key, *field);
            ReadEnum(f, "alignment", p.alignment, 4);
            ReadEnum(f, "textModifier", p.textModifier, 2);
            ReadEnum(f, "openOn", p.openOn, 3);
            ReadEnum(f, "selection", p.selection, 1);
            Read(f, "functionName", p.functionName);
            Read(f, "textScale", p.textScale);
            std::string selected;
            Read(f, "value", selected);
            // Written straight to the field, so no callback runs while the template loads; Start
            // passes it on if keepValue is set. An empty string counts as no selection.
            if (!selected.empty()) p.mSelectedItem = selected;
        });
        return true;
    }();
    return registered;
}

void UIPopupListAdvanced::RegisterHandlers() {
    RegisterMessage("OnClick", [](Component& c, const std::any&) { static_cast<UIPopupListAdvanced&>(c).OnClick(); });
    RegisterMessage("OnDoubleClick",
                    [](Component& c, const std::any&) { static_cast<UIPopupListAdvanced&>(c).OnDoubleClick(); });
    RegisterMessage("OnSelect", [](Component& c, const std::any& a) {
        static_cast<UIPopupListAdvanced&>(c).OnSelect(EventArgument(a, false));
    });
    RegisterMessage("OnNavigate", [](Component& c, const std::any& a) {
        static_cast<UIPopupListAdvanced&>(c).OnNavigate(EventArgument(a, engine::KeyCode::None));
    });
    RegisterMessage("OnKey", [](Component& c, const std::any& a) {
        static_cast<UIPopupListAdvanced&>(c).OnKey(EventArgument(a, engine::KeyCode::None));
    });
}

UIPopupListAdvanced* UIPopupListAdvanced::current() { return S().current.get(); }
void UIPopupListAdvanced::SetCurrent(UIPopupListAdvanced* popup) { S().current = popup; }
engine::GameObject* UIPopupListAdvanced::openList() { return S().child.get(); }

bool UIPopupListAdvanced::isOpen() {
    return S().current && (S().child || S().fadeOutComplete > engine::Time::unscaledTime());
}

void UIPopupListAdvanced::Close() {
    if (UIPopupListAdvanced* c = current()) {
        c->CloseSelf();
        // CloseSelf leaves current alone when no list is open, so it is cleared here as well.
        S().current = nullptr;
    }
}

// Stores one kind of font and empties the other two fields, so activeFontSize and isValid do not
// see a stale one. A null font is ignored and keeps the present choice.
void UIPopupListAdvanced::SetAmbigiousFont(std::shared_ptr<engine::Font> f) {
    if (!f) return;
    trueTypeFont = std::move(f);
    bitmapFont = nullptr;
    font = nullptr;
}

void UIPopupListAdvanced::SetAmbigiousFont(UIFont* f) {
    if (!f) return;
    bitmapFont = f;
    trueTypeFont = nullptr;
    font = nullptr;
}

int UIPopupListAdvanced::SelectedIndex() const { return mSelectedItem ? IndexOf(items, *mSelectedItem) : -1; }

// Points into itemData, so adding, removing or clearing items can leave the pointer dangling. It
// is null without a selection, for a text no longer listed, or when itemData is shorter than
// items.
const UIPopupListAdvanced::ItemData* UIPopupListAdvanced::data() const {
    const int i = SelectedIndex();
    return i >= 0 && std::size_t(i) < itemData.size() ? &itemData[std::size_t(i)] : nullptr;
}

// Returned by value, so the callback can change the item lists while it runs.
UIPopupListAdvanced::Callback UIPopupListAdvanced::callback() const {
    const int i = SelectedIndex();
    return i >= 0 && std::size_t(i) < itemCallbacks.size() ? itemCallbacks[std::size_t(i)] : Callback();
}

// A 3D collider decides alone: if it is disabled, the 2D one is not looked at.
bool UIPopupListAdvanced::isColliderEnabled() const {
    if (auto* c = gameObject()->GetComponent<engine::Collider>()) return c->enabled();
    if (auto* c = gameObject()->GetComponent<engine::Collider2D>()) return c->enabled();
    return false;
}

bool UIPopupListAdvanced::isValid() const { return bitmapFont || trueTypeFont; }

// The pitch of the rows: a labelSpriteHeight of 40, a labelHeight of 30 and a padding.y of 4 give
// 40 + 8 = 48.
int UIPopupListAdvanced::unitHeight() const { return std::max(labelSpriteHeight, labelHeight) + 2 * padding.y; }

// Shrinks a list that is too tall but does not enlarge a short one: 20 rows of 48 are 960, so a
// height of 720 gives 0.75. The limit is the screen for a separate panel, otherwise the view of a
// panel with an orthographic camera; in other cases the scale stays 1.
float UIPopupListAdvanced::fitScale() const {
    const float rows = float(items.size()) * float(unitHeight());
    if (separatePanel) {
        const float screen = UiTools::screenSize().y;
        return rows > screen ? screen / rows : 1.0f;
    }
    if (UIPanel* p = mPanel.get()) {
        if (engine::Camera* cam = p->anchorCamera(); cam && cam->orthographic) {
            const float h = p->GetViewSize().y;
            return rows > h ? h / rows : 1.0f;
        }
    }
    return 1.0f;
}

int UIPopupListAdvanced::activeFontSize() const {
    return trueTypeFont || !bitmapFont ? labelHeight : bitmapFont->defaultSize();
}

// AnimateScale multiplies this by activeFontSize to get the text height: a bitmap font of default
// size 20 at fontSize 30 gives 20 * 1.5 = 30. With a TrueType font the label height is used at
// scale 1.
float UIPopupListAdvanced::activeFontScale() const {
    if (trueTypeFont || !bitmapFont) return 1.0f;
    const int d = bitmapFont->defaultSize();
    return d > 0 ? float(fontSize) / float(d) : 1.0f;
}

// The selection is kept; Show drops it later if its text is no longer listed.
void UIPopupListAdvanced::Clear() {
    items.clear();
    itemData.clear();
    itemCallbacks.clear();
}

void UIPopupListAdvanced::AddItem(const std::string& text) { AddItem(text, ItemData(text), nullptr); }

void UIPopupListAdvanced::AddItem(const std::string& text, Callback del) { AddItem(text, ItemData(text), del); }

// The three vectors grow together here, since data() and callback() use an index found in items.
void UIPopupListAdvanced::AddItem(const std::string& text, ItemData d, Callback del) {
    items.push_back(text);
    itemData.push_back(std::move(d));
    itemCallbacks.push_back(std::move(del));
}

void UIPopupListAdvanced::RemoveItem(const std::string& text) { RemoveAt(*this, IndexOf(items, text)); }

void UIPopupListAdvanced::RemoveItemByData(const ItemData& d) { RemoveAt(*this, IndexOf(itemData, d)); }

// Looks for the current popup's selection among this popup's items, unlike SelectedIndex, which
// uses this popup's own selection.
int UIPopupListAdvanced::GetCurrentIndex() const {
    const UIPopupListAdvanced* c = current();
    return c && c->mSelectedItem ? IndexOf(items, *c->mSelectedItem) : -1;
}

// Setting the same value again does nothing, and setting no value clears the selection without
// callbacks. Without keepValue the selection is emptied after the callbacks, so setting "A" twice
// in a row notifies twice.
void UIPopupListAdvanced::Set(std::optional<std::string> text, bool notify) {
    if (mSelectedItem == text) return;
    mSelectedItem = std::move(text);
    if (!mSelectedItem) return;
    // The callbacks may destroy the popup, so this reference is tested before the fields are
    // touched again.
    engine::Ref<UIPopupListAdvanced> self(this);
    if (notify) TriggerCallbacks();
    if (self && !keepValue) mSelectedItem.reset();
}

// Runs onSelectionChange, then onChange or else the receiver's named message, then the item's own
// callback. mExecuting stops a callback that changes the value from starting a nested round.
// current points at this popup meanwhile and is put back afterwards.
void UIPopupListAdvanced::TriggerCallbacks() {
    if (mExecuting) return;
    mExecuting = true;
    engine::Ref<UIPopupListAdvanced> self(this);
    engine::Ref<UIPopupListAdvanced> old = S().current;
    S().current = this;
    const std::string selected = mSelectedItem.value_or("");
    // Each step may destroy the control: nothing of it is read afterwards.
    if (onSelectionChange) RunGuarded([&, f = onSelectionChange] { f(selected); });
    if (self) {
        if (EventDelegate::IsValid(onChange)) {
            RunGuarded([&] { EventDelegate::Execute(onChange); });
        } else if (eventReceiver && !functionName.empty()) {
            engine::GameObject* receiver = eventReceiver.get();
            // Copied because the receiver may destroy the popup while the message is still being
            // delivered.
            const std::string name = functionName;
            RunGuarded([&] { receiver->SendMessage(name, selected, engine::SendMessageOptions::DontRequireReceiver); });
        }
    }
    if (self) {
        // Looked up this late, so if an earlier callback changed the selection, the new item's
        // callback runs.
        if (Callback own = callback()) RunGuarded(own);
    }
    S().current = old;
    if (self) mExecuting = false;
}

void UIPopupListAdvanced::Start() {
    if (mStarted) return;
    mStarted = true;
    if (keepValue) {
        // Moving from an optional leaves it engaged, and Set ignores an equal value, so the field
        // is emptied before the template's value is applied.
        std::optional<std::string> s = std::move(mSelectedItem);
        mSelectedItem.reset();
        SetValue(std::move(s));
    } else {
        mSelectedItem.reset();
    }
}

void UIPopupListAdvanced::OnEnable() {
    // Older templates' fields move to their successors.
    if (EventDelegate::IsValid(onChange)) {
        eventReceiver = nullptr;
        functionName.clear();
    }
    if (UIFont* legacy = font.get()) {
        // A dynamic legacy font hands over its TrueType font and style, replacing what was set; a
        // bitmap one fills bitmapFont only where that is empty.
        if (legacy->isDynamic()) {
            trueTypeFont = legacy->dynamicFont;
            fontStyle = legacy->dynamicFontStyle;
        } else if (!bitmapFont) {
            bitmapFont = legacy;
        }
        font = nullptr;
    }
    if (textScale != 0) {
        // Turns a scale into a size: a default size of 20 at 1.5 gives 30, and 16 is used without
        // a bitmap font. This has to come before the next step, which may empty bitmapFont.
        // Zeroing textScale keeps a later enable from overwriting fontSize.
        fontSize = bitmapFont ? int(std::lround(float(bitmapFont->defaultSize()) * textScale)) : 16;
        textScale = 0;
    }
    if (!trueTypeFont && bitmapFont && bitmapFont->isDynamic()) {
        trueTypeFont = bitmapFont->dynamicFont;
        bitmapFont = nullptr;
    }
    // A nonzero id means already subscribed, so enabling twice adds one listener. The lambda
    // checks its reference, so a call after the popup is gone does nothing.
    if (mLocalizeListener == 0) {
        engine::Ref<UIPopupListAdvanced> self(this);
        mLocalizeListener = Localization::AddListener([self] {
            if (self) self->OnLocalize();
        });
    }
}

void UIPopupListAdvanced::OnDisable() {
    if (mLocalizeListener != 0) {
        Localization::RemoveListener(mLocalizeListener);
        mLocalizeListener = 0;
    }
    CloseSelf();
}

void UIPopupListAdvanced::OnDestroy() { activeChangeDelegate = nullptr; }

void UIPopupListAdvanced::OnLocalize() {
    // The callbacks run though the value is unchanged, with an empty string if nothing is
    // selected.
    if (isLocalized) TriggerCallbacks();
}

UIWidget* UIPopupListAdvanced::background() const { return mBackground.get(); }
UIWidget* UIPopupListAdvanced::highlight() const { return mHighlight.get(); }

void UIPopupListAdvanced::OnClick() {
    // A click arriving in the frame in which Show ran could otherwise press the highlighted row of
    // the list just opened.
    if (mOpenFrame == engine::Time::frameCount()) return;
    if (!S().child) {
        if (openOn == OpenOn::DoubleClick || openOn == OpenOn::Manual) return;
        // Touch id -2 stands for the right mouse button.
        if (openOn == OpenOn::RightClick && UICamera::currentTouchID() != -2) return;
        Show();
    } else if (UILabel* l = mHighlightedLabel.get()) {
        // A click on the popup while the list is open acts as a press on the highlighted row, so
        // it picks only with Selection::OnPress.
        OnItemPress(l->gameObject(), true);
    }
}

void UIPopupListAdvanced::OnDoubleClick() {
    if (openOn == OpenOn::DoubleClick) Show();
}

// Losing the selection closes the list unless it moved to the list or to something inside it. Show
// also calls this when it cannot open.
void UIPopupListAdvanced::OnSelect(bool isSelected) {
    if (isSelected) return;
    engine::GameObject* sel = UICamera::selectedObject();
    engine::GameObject* list = S().child.get();
    if (!sel || !(sel == list || IsInside(sel, list))) CloseSelf();
}

void UIPopupListAdvanced::OnNavigate(engine::KeyCode key) {
    if (!enabled() || current() != this || mLabelList.empty()) return;
    int index = -1;
    for (std::size_t i = 0; i < mLabelList.size(); ++i)
        if (mLabelList[i].get() == mHighlightedLabel.get() && mHighlightedLabel) index = int(i);
    // With no highlighted row the walk starts from row 0, so Down goes to row 1 and Up does
    // nothing.
    if (index < 0) index = 0;
    // The ends keep the row.
    if (key == engine::KeyCode::UpArrow && index > 0) {
        Highlight(mLabelList[std::size_t(index - 1)].get(), false);
    } else if (key == engine::KeyCode::DownArrow && std::size_t(index + 1) < mLabelList.size()) {
        Highlight(mLabelList[std::size_t(index + 1)].get(), false);
    }
}

void UIPopupListAdvanced::OnKey(engine::KeyCode key) {
    if (!enabled() || current() != this) return;
    const UICamera* cam = UICamera::current();
    if (cam && (key == cam->cancelKey0 || key == cam->cancelKey1)) OnSelect(false);
}

void UIPopupListAdvanced::OnItemHover(engine::GameObject* go, bool isOver) {
    if (isOver && !disableHoverHighlight && go) Highlight(go->GetComponent<UILabel>(), false);
}

void UIPopupListAdvanced::OnItemPress(engine::GameObject* go, bool isPressed) {
    if (isPressed && selection == Selection::OnPress) OnItemClick(go);
}

// Picks a row: highlight, value, sounds, close, in that order. The text comes from the listener's
// parameter rather than the label, whose text may be translated; without a string there, the
// optional stays empty and stands for no selection.
void UIPopupListAdvanced::OnItemClick(engine::GameObject* go) {
    if (!go) return;
    engine::Ref<engine::GameObject> row(go);
    Highlight(go->GetComponent<UILabel>(), true);
    std::optional<std::string> text;
    if (auto* listener = go->GetComponent<UIEventListener>())
        if (const auto* s = std::any_cast<std::string>(&listener->parameter)) text = *s;
    engine::Ref<UIPopupListAdvanced> self(this);
    SetValue(text);
    // A callback that destroyed the control or its list ends the choice.
    if (!self || !S().child || !row) return;
    for (UIPlaySound* sound : gameObject()->GetComponents<UIPlaySound>())
        if (sound->trigger == UIPlaySound::Trigger::OnClick) UiTools::PlaySound(sound->audioClip, sound->volume, 1);
    CloseSelf();
}

// The highlight and the rows are children of the same list object, so a row's local position fits
// the highlight unchanged. If either is missing, the origin is returned.
engine::Vector3 UIPopupListAdvanced::HighlightPosition() const {
    if (!mHighlightedLabel || !mHighlight) return {};
    return mHighlightedLabel->transform()->localPosition();
}

// Restores the previous row before marking the new one, so passing the same label again leaves it
// highlighted. A null label clears the mark and sends the highlight to the origin.
void UIPopupListAdvanced::Highlight(UILabel* label, bool instant) {
    if (!mHighlight) return;
    if (UILabel* previous = mHighlightedLabel.get()) {
        previous->SetColor(textColor);
        for (engine::Transform* c : previous->transform()->children()) c->SetLocalScale(engine::Vector3::one());
    }
    mHighlightedLabel = label;
    if (label) {
        label->SetColor(highLightTextColor);
        // The item sprite hides behind the highlight.
        for (engine::Transform* c : label->transform()->children()) c->SetLocalScale({0.001f, 0.001f, 0.001f});
    }
    // Read after mHighlightedLabel is set, because HighlightPosition works from that field.
    const engine::Vector3 target = HighlightPosition();
    if (instant || !isAnimated) {
        mHighlight->transform()->SetLocalPosition(target);
        return;
    }
    if (TweenPosition* tp = TweenPosition::Begin(mHighlight->gameObject(), kHighlightSpeed, target))
        tp->method = UITweener::Method::EaseOut;
    // One follower is enough: a running one reads the new row on its next frame.
    if (!mTweening) {
        mTweening = true;
        StartCoroutine("FollowHighlight", FollowHighlight());
    }
}

// Re-aims the running tween each frame, since rows may still be sliding in the opening animation
// and the highlighted row may change. The colour is set again after the first frame because a
// row's own opening fade writes it too. The loop ends when the tween is disabled or gone, or when
// no row is highlighted.
engine::Routine UIPopupListAdvanced::FollowHighlight() {
    engine::Ref<UIWidget> highlightWidget = mHighlight;
    engine::Ref<TweenPosition> tp = highlightWidget ? highlightWidget->GetComponent<TweenPosition>() : nullptr;
    for (int frame = 0; tp && tp->enabled() && mHighlightedLabel; ++frame) {
        tp->to = HighlightPosition();
        if (frame > 0) mHighlightedLabel->SetColor(highLightTextColor);
        co_await engine::NextFrame();
    }
    mTweening = false;
}

// Show may select a hovered object instead of the popup, so the selection is polled each frame.
// The list stays open while the selected object equals mSelection or lies within the list, and
// closes otherwise.
engine::Routine UIPopupListAdvanced::CloseIfUnselected() {
    for (;;) {
        co_await engine::NextFrame();
        engine::GameObject* sel = UICamera::selectedObject();
        if (sel == mSelection.get()) continue;
        engine::GameObject* list = S().child.get();
        if (!sel || !(sel == list || IsInside(sel, list))) {
            CloseSelf();
            co_return;
        }
    }
}

// A 2D sprite wins over the atlas. With neither, the result is null and Show stops building at
// that point.
UIBasicSprite* UIPopupListAdvanced::AddSpriteWidget(engine::GameObject* parent,
                                                    const std::shared_ptr<engine::Sprite>& sprite2D,
                                                    const std::string& spriteName, int depth) const {
    if (sprite2D) {
        UI2DSprite* s = UiTools::AddWidget<UI2DSprite>(parent, depth);
        s->SetSprite2D(sprite2D);
        return s;
    }
    if (atlas) return UiTools::AddSprite(parent, atlas.get(), spriteName, depth);
    return nullptr;
}

// The present colour is the goal of the fade, so colours must be set before this is called.
void UIPopupListAdvanced::AnimateColor(UIWidget& widget) const {
    const engine::Color c = widget.color();
    widget.SetColor({c.r, c.g, c.b, 0});
    if (TweenColor* t = TweenColor::Begin(widget.gameObject(), kAnimSpeed, c)) t->method = UITweener::Method::EaseOut;
}

// Slides the widget to where it stands now, from y 0 or, when the list opens upward, from bottom.
// Widgets must therefore have their final place first.
void UIPopupListAdvanced::AnimatePosition(UIWidget& widget, bool placeAbove, float bottom) const {
    engine::Transform* t = widget.transform();
    const engine::Vector3 target = t->localPosition();
    t->SetLocalPosition({target.x, placeAbove ? bottom : 0.0f, target.z});
    if (TweenPosition* tp = TweenPosition::Begin(widget.gameObject(), kAnimSpeed, target))
        tp->method = UITweener::Method::EaseOut;
}

// Starts the background about one text line high and grows it to full size. With scale 1, a text
// height of 30 and a widget height of 240, the y scale runs from 0.125 to 1. The top pivot makes
// it grow downward, so above the source it also starts at pos.y - 210, which holds its bottom edge
// at pos.y - 240.
void UIPopupListAdvanced::AnimateScale(UIWidget& widget, bool placeAbove) const {
    engine::Transform* t = widget.transform();
    const float scale = fitScale();
    const float h0 = scale * float(activeFontSize()) * activeFontScale();
    const float height = float(std::max(widget.height(), 1));
    t->SetLocalScale({scale, h0 / height, scale});
    if (TweenScale* ts = TweenScale::Begin(widget.gameObject(), kAnimSpeed, engine::Vector3::one()))
        ts->method = UITweener::Method::EaseOut;
    if (placeAbove) {
        const engine::Vector3 pos = t->localPosition();
        t->SetLocalPosition({pos.x, h0 + (pos.y - scale * height), pos.z});
        if (TweenPosition* tp = TweenPosition::Begin(widget.gameObject(), kAnimSpeed, pos))
            tp->method = UITweener::Method::EaseOut;
    }
}

void UIPopupListAdvanced::Show() {
    // S().child is shared, so a list opened by another popup blocks this one too.
    if (!enabled() || !gameObject()->activeInHierarchy() || S().child || !isValid() || items.empty()) {
        OnSelect(false);
        return;
    }
    mLabelList.clear();
    StopCoroutine("CloseIfUnselected");

    engine::GameObject* hovered = UICamera::hoveredObject();
    UICamera::SetSelectedObject(hovered ? hovered : gameObject());
    // CloseIfUnselected compares later selections with this object, so what was really selected is
    // read back.
    mSelection = UICamera::selectedObject();
    source = mSelection;
    if (!source) {
        KEZLog::Error(kTag, "Popup list needs a source object...");
        return;
    }
    mOpenFrame = engine::Time::frameCount();
    if (!mPanel) mPanel = UIPanel::Find(transform(), false);
    UIPanel* panel = mPanel.get();
    if (!panel) return;

    engine::GameObject* child = engine::GameObject::Create("Drop-down List");
    child->SetLayer(gameObject()->layer());
    // Registered before the widgets exist, so CloseSelf can remove the list even where building
    // stops at a missing sprite.
    S().child = child;
    if (separatePanel) {
        // The body matches the kind of collider on the popup, as do the row boxes added further
        // down. Being kinematic, it is not moved by gravity or forces.
        if (gameObject()->GetComponent<engine::Collider>()) {
            child->AddComponent<engine::Rigidbody>()->isKinematic = true;
        } else if (gameObject()->GetComponent<engine::Collider2D>()) {
            child->AddComponent<engine::Rigidbody2D>()->SetIsKinematic(true);
        }
        UIPanel* own = child->AddComponent<UIPanel>();
        own->SetDepth(1000000);
        own->SetSortingOrder(panel->sortingOrder());
    }
    S().current = this;
    if (activeChangeDelegate) RunGuarded([f = activeChangeDelegate] { f(true); });

    engine::Transform* panelTrans = panel->transform();
    engine::Transform* t = child->transform();
    // Parented to the source panel first, so the bounds, scale and position below share its space;
    // the move to finalParent comes last.
    t->SetParent(panelTrans, false);
    engine::Transform* finalParent = panelTrans;
    if (separatePanel) {
        UIRoot* root = UIRoot::Find(panel->gameObject());
        if (!root && !UIRoot::list().empty()) root = UIRoot::list().front();
        if (root) finalParent = root->transform();
    }

    // The source's bounds in the panel's space.
    engine::Bounds bounds;
    // When opened manually for another object, the list goes to the last pointer position with
    // empty bounds, or to the panel's origin without an anchor camera.
    if (openOn == OpenOn::Manual && mSelection.get() != gameObject()) {
        engine::Vector3 local;
        if (engine::Camera* cam = panel->anchorCamera()) {
            const engine::Vector2 p = UICamera::lastEventPosition();
            local = panelTrans->InverseTransformPoint(cam->ScreenToWorldPoint({p.x, p.y, 0}));
        }
        t->SetLocalPosition(local);
        bounds = engine::Bounds(local, engine::Vector3::zero());
    } else {
        bounds = UiMath::CalculateRelativeWidgetBounds(*panelTrans, *transform(), false);
        // Bottom centre of the source: x from -50 to 150 gives 50. The place is provisional, but
        // its world position feeds the test for opening upward.
        t->SetLocalPosition({(bounds.min().x + bounds.max().x) / 2, bounds.min().y, 0});
    }
    startingPosition = t->position();

    StartCoroutine("CloseIfUnselected", CloseIfUnselected());
    const float scale = fitScale();
    t->SetLocalRotation(engine::Quaternion::identity());
    t->SetLocalScale({scale, scale, scale});

    // Inside the source panel the list starts above the present widgets; a panel of its own can
    // start from 0.
    const int depth = separatePanel ? 0 : UiTools::CalculateNextDepth(panel->gameObject());
    UIBasicSprite* bg = AddSpriteWidget(child, background2DSprite, backgroundSprite, depth);
    if (!bg) return;
    mBackground = bg;

    bool placeAbove = position == Position::Above;
    // Auto opens upward when the source lies in the lower half of the view, and downward if no
    // camera is found.
    if (position == Position::Auto) {
        if (UICamera* cam = UICamera::FindCameraForLayer(mSelection->layer()); cam && cam->cachedCamera())
            placeAbove = cam->cachedCamera()->WorldToViewportPoint(startingPosition).y < 0.5f;
    }
    bg->SetRawPivot(UIWidget::Pivot::Top);
    bg->SetColor(backgroundColor);
    bg->transform()->SetLocalPosition({0, placeAbove ? float(-overlap) : float(overlap), 0});

    UIBasicSprite* hl = AddSpriteWidget(child, highlight2DSprite, highlightSprite, depth + 1);
    if (!hl) return;
    mHighlight = hl;
    hl->SetRawPivot(UIWidget::Pivot::Center);
    hl->SetColor(highlightColor);

    // A selection no longer among the items is dropped without callbacks, so the first row is
    // highlighted instead.
    if (mSelectedItem && IndexOf(items, *mSelectedItem) < 0) mSelectedItem.reset();
    const int pitch = unitHeight();
    // Centre of the first row: a pitch of 48 without overlap gives -24, then -72 and -120. sum
    // gathers the total, 144 for three rows.
    int y = (-pitch) / 2 - overlap;
    int sum = 0;
    engine::Ref<UIPopupListAdvanced> self(this);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& s = items[i];
        // Text lies three steps over the background, above the highlight and the row sprite, which
        // share the depth one step up.
        UILabel* label = UiTools::AddWidget<UILabel>(child, bg->depth() + 3);
        label->gameObject()->SetName(std::to_string(i));
        label->SetRawPivot(UIWidget::Pivot::Center);
        label->SetBitmapFont(bitmapFont.get());
        label->SetTrueTypeFont(trueTypeFont);
        label->SetFontSize(fontSize);
        label->SetFontStyle(fontStyle);
        label->SetDimensions(std::min(backgroundWidth, labelWidth), labelHeight);
        label->SetText(isLocalized ? Localization::Get(s) : s);
        label->SetModifier(textModifier);
        label->SetColor(textColor);
        label->transform()->SetLocalPosition({0, float(y), -1});
        label->SetOverflowMethod(UILabel::Overflow::ShrinkContent);
        label->SetAlignment(alignment);
        label->SetSymbolStyle(UISymbolStyle::Colored);
        mLabelList.emplace_back(label);

        UIEventListener* listener = UIEventListener::Get(label->gameObject());
        // The untranslated item text is stored, so the picked value can be found in items again.
        listener->parameter = s;
        listener->onHover.Add([self](engine::GameObject* go, bool over) {
            if (self) self->OnItemHover(go, over);
        });
        listener->onPress.Add([self](engine::GameObject* go, bool pressed) {
            if (self) self->OnItemPress(go, pressed);
        });
        listener->onClick.Add([self](engine::GameObject* go) {
            if (self) self->OnItemClick(go);
        });

        UIBasicSprite* item = AddSpriteWidget(label->gameObject(), label2DSprite, labelSprite, bg->depth() + 1);
        if (!item) return;
        item->SetRawPivot(UIWidget::Pivot::Center);
        item->SetDimensions(std::min(backgroundWidth, labelSpriteWidth), labelSpriteHeight);

        // Has to follow the creation of the row sprite, because Highlight shrinks the label's
        // children. With duplicates of the selected text, the last one ends up highlighted.
        if ((mSelectedItem && *mSelectedItem == s) || (i == 0 && !mSelectedItem)) Highlight(label, true);
        y -= pitch;
        sum += pitch;
    }

    const bool uses2D =
        !gameObject()->GetComponent<engine::Collider>() && gameObject()->GetComponent<engine::Collider2D>();
    const float colliderW = float(std::max(labelSpriteWidth, labelWidth));
    const float colliderH = float(std::max(labelSpriteHeight, labelHeight));
    for (const auto& ref : mLabelList) {
        UILabel* label = ref.get();
        // Turned off so the label does not resize the box set here, which covers the larger of
        // sprite and label but not the padding between rows.
        label->autoResizeBoxCollider = false;
        if (uses2D) {
            auto* box = label->gameObject()->AddComponent<engine::BoxCollider2D>();
            box->offset = engine::Vector2::zero();
            box->size = {colliderW, colliderH};
        } else {
            auto* box = label->gameObject()->AddComponent<engine::BoxCollider>();
            box->SetCenter(engine::Vector3::zero());
            box->SetSize({colliderW, colliderH, 1});
        }
    }

    // Three rows of 48 need 144, which wins over a backgroundHeight of 100. The size must be set
    // before AnimateScale and the placement, which read it.
    bg->SetDimensions(backgroundWidth, int(std::nearbyint(std::max(float(sum), float(backgroundHeight)))));
    hl->SetDimensions(highlightWidth, highlightHeight);

    if (isAnimated) {
        AnimateColor(*bg);
        const float ts = engine::Time::timeScale();
        // At a timeScale above 0 but below 0.1 the background fades in alone; rows and highlight
        // stand in place at once.
        if (ts == 0 || ts >= 0.1f) {
            const float bottom = float(y + labelHeight);
            AnimateColor(*hl);
            AnimatePosition(*hl, placeAbove, bottom);
            for (const auto& label : mLabelList) {
                AnimateColor(*label);
                AnimatePosition(*label, placeAbove, bottom);
            }
            AnimateScale(*bg, placeAbove);
        }
    }

    // Placement against the source.
    const float H = float(bg->height()) * scale;
    const float W = float(bg->width()) * scale;
    const engine::Vector3 bmin = bounds.min();
    const engine::Vector3 bmax = bounds.max();
    // With a source from y 0 to 40 and an H of 144, the list spans 40 to 184 above it or -144 to 0
    // below it.
    const float top = placeAbove ? bmax.y + H : bmin.y;
    const float bottomEdge = placeAbove ? bmax.y : bmin.y - H;
    float left = 0;
    float right = 0;
    switch (dropListAlignment) {
        case DropListAlignment::Right:
            right = bmax.x;
            left = right - W;
            break;
        case DropListAlignment::Left:
            left = bmin.x;
            right = left + W;
            break;
        case DropListAlignment::Center:
            // A source from -50 to 50 and a W of 200 give left = -50 - 50 = -100 and right = 100.
            left = bmin.x - (W - (bmax.x - bmin.x)) / 2;
            right = left + W;
            break;
    }
    // The list's origin is its top centre, matching the background's top pivot; a positive gap
    // pushes it away from the source either way.
    engine::Vector3 pos((left + right) / 2, placeAbove ? top + gap : top - gap, bmin.z);

    // Kept on screen by the top-most panel above the source panel.
    UIPanel* topPanel = panel;
    while (UIPanel* up = topPanel->parentPanel()) topPanel = up;
    const float adjustment = UIRoot::GetPixelSizeAdjustment(panel->gameObject());
    const auto toTop = [&](float x, float yy) {
        const engine::Vector3 p =
            topPanel->transform()->InverseTransformPoint(panelTrans->TransformPoint({x, yy, 0})) / adjustment;
        return engine::Vector2(p.x, p.y);
    };
    pos = pos + topPanel->CalculateConstrainOffset(toTop(left, bottomEdge), toTop(right, top));
    // Whole coordinates keep text and sprites from blurring at fractional positions.
    pos.x = std::nearbyint(pos.x);
    pos.y = std::nearbyint(pos.y);
    t->SetLocalPosition(pos);
    // Done after the placement and with the world pose kept, so the new parent does not shift the
    // list.
    t->SetParent(finalParent, true);
}

// Needs an open list with this popup as its owner, so a repeated call does nothing.
void UIPopupListAdvanced::CloseSelf() {
    engine::GameObject* child = S().child.get();
    if (!child || current() != this) return;
    StopCoroutine("CloseIfUnselected");
    mSelection = nullptr;
    mLabelList.clear();
    const float now = engine::Time::unscaledTime();
    if (isAnimated) {
        for (UIWidget* w : child->GetComponentsInChildren<UIWidget>()) {
            const engine::Color c = w->color();
            if (TweenColor* t = TweenColor::Begin(w->gameObject(), kAnimSpeed, {c.r, c.g, c.b, 0}))
                t->method = UITweener::Method::EaseOut;
        }
        if (mBackground) mBackground->gameObject()->SetActive(false);
        // Colliders go off at once, so the fading rows take no clicks in the 0.15 s before the
        // object is destroyed.
        for (auto* c : child->GetComponentsInChildren<engine::Collider>(true)) c->SetEnabled(false);
        for (auto* c : child->GetComponentsInChildren<engine::Collider2D>(true)) c->SetEnabled(false);
        engine::Object::Destroy(child, kAnimSpeed);
        S().fadeOutComplete = now + std::max(0.1f, kAnimSpeed);
    } else {
        engine::Object::Destroy(child);
        S().fadeOutComplete = now + 0.1f;
    }
    // The delegate still finds this popup as current and may destroy it, so the fields are cleared
    // only if it survived; the shared state is cleared in both cases.
    engine::Ref<UIPopupListAdvanced> self(this);
    if (activeChangeDelegate) RunGuarded([f = activeChangeDelegate] { f(false); });
    if (self) {
        mBackground = nullptr;
        mHighlight = nullptr;
    }
    // Cleared while the old object may still be fading, so a new list can open without waiting for
    // it.
    S().child = nullptr;
    S().current = nullptr;
}

}  // namespace kez
