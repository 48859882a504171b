#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/Input.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2Int.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/EventDelegate.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UiText.h"

namespace engine {
class Font;
class GameObject;
class Sprite;
}  // namespace engine

namespace kez {

class UIAtlas;
class UIBasicSprite;
class UIFont;
class UIPanel;
class UIWidget;

// The drop-down list: a control on a clickable interface object that, when
// opened, builds a temporary "Drop-down List" object above or below it with a
// background, a movable highlight and one label per item (an item sprite
// behind each), every size fixed by the control's fields. The whole list is
// scaled down when it would not fit the screen or its panel. At most one list
// is open in the process; the chosen item goes to the scripts through the
// control's callbacks.
class UIPopupListAdvanced : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIPopupListAdvanced)

    enum class Position { Auto = 0, Above = 1, Below = 2 };
    enum class DropListAlignment { Center = 0, Left = 1, Right = 2 };
    enum class OpenOn { ClickOrTap = 0, RightClick = 1, DoubleClick = 2, Manual = 3 };
    enum class Selection { OnPress = 0, OnClick = 1 };

    using Callback = std::function<void()>;
    using LegacyEvent = std::function<void(const std::string& selected)>;
    using onActiveChange = std::function<void(bool open)>;

    // An item's data: any value that compares with values of its own type
    // (text, numbers, script values).
    class ItemData {
    public:
        ItemData() = default;
        template <class T>
        ItemData(T value)  // NOLINT: data converts from any comparable value
            : value_(std::move(value)), equals_([](const std::any& a, const std::any& b) {
                  const T* x = std::any_cast<T>(&a);
                  const T* y = std::any_cast<T>(&b);
                  return x && y && *x == *y;
              }) {}
        ItemData(const char* text) : ItemData(std::string(text)) {}  // NOLINT
        const std::any& value() const { return value_; }
        bool has_value() const { return value_.has_value(); }
        bool operator==(const ItemData& other) const {
            if (!value_.has_value() || !other.value_.has_value()) return value_.has_value() == other.value_.has_value();
            return equals_ && equals_(value_, other.value_);
        }

    private:
        std::any value_;
        bool (*equals_)(const std::any&, const std::any&) = nullptr;
    };

    UIPopupListAdvanced();
    UIPopupListAdvanced(const UIPopupListAdvanced& other) = default;

    // Registers how templates store the control (its fields by name, the
    // true-type font and standalone sprites as asset references, enumerations
    // and colours as numbers; not the atlas or bitmap font); once per process.
    static bool RegisterTemplateFields();

    // The drop-down that is open, or whose callbacks are running.
    static UIPopupListAdvanced* current();
    static void SetCurrent(UIPopupListAdvanced* popup);
    // A current drop-down whose list exists or whose closing fade has not ended.
    static bool isOpen();
    // Closes the current drop-down's list.
    static void Close();
    // The "Drop-down List" object of the open drop-down.
    static engine::GameObject* openList();

    // Parallel lists, one entry per item; the scripts may make them differ
    // in length, so every look-up checks its own list.
    std::vector<std::string> items;
    std::vector<ItemData> itemData;
    std::vector<Callback> itemCallbacks;

    // Fonts: a bitmap or dynamic interface font, or an engine font.
    engine::Ref<UIAtlas> atlas;
    engine::Ref<UIFont> bitmapFont;
    std::shared_ptr<engine::Font> trueTypeFont;
    int fontSize = 16;
    UIFontStyle fontStyle = UIFontStyle::Normal;
    // The true-type font when set, else the bitmap font; setting one clears
    // the other.
    void SetAmbigiousFont(std::shared_ptr<engine::Font> font);
    void SetAmbigiousFont(UIFont* font);

    // Atlas sprite names, and standalone sprites used in their place.
    std::string backgroundSprite;
    std::string highlightSprite;
    std::string labelSprite;
    std::shared_ptr<engine::Sprite> background2DSprite;
    std::shared_ptr<engine::Sprite> highlight2DSprite;
    std::shared_ptr<engine::Sprite> label2DSprite;

    // Fixed sizes in interface units (backgroundHeight is the least height).
    int backgroundWidth = 0;
    int backgroundHeight = 0;
    int labelSpriteWidth = 0;
    int labelSpriteHeight = 0;
    int highlightWidth = 0;
    int highlightHeight = 0;
    int labelWidth = 200;
    int labelHeight = 40;
    // Only y is used: above and below every row.
    engine::Vector2Int padding;

    Position position = Position::Auto;
    DropListAlignment dropListAlignment = DropListAlignment::Center;
    // Between the source and the list.
    float gap = 2;
    int overlap = 0;
    bool separatePanel = true;
    engine::Vector3 startingPosition;
    engine::Ref<engine::GameObject> source;

    engine::Color textColor = engine::Color::white();
    engine::Color backgroundColor = engine::Color::white();
    engine::Color highlightColor{225 / 255.0f, 200 / 255.0f, 150 / 255.0f, 1};
    engine::Color highLightTextColor = engine::Color::white();
    UITextAlignment alignment = UITextAlignment::Left;
    UILabel::Modifier textModifier = UILabel::Modifier::None;
    bool isLocalized = false;
    bool isAnimated = true;
    bool disableHoverHighlight = true;

    OpenOn openOn = OpenOn::ClickOrTap;
    Selection selection = Selection::OnPress;
    bool keepValue = false;

    EventDelegate::List onChange;
    // Older templates: a receiver sent `functionName` with the selected text.
    engine::Ref<engine::GameObject> eventReceiver;
    std::string functionName = "OnSelectionChange";
    LegacyEvent onSelectionChange;
    onActiveChange activeChangeDelegate;

    // Older templates' font and text scale, moved to the fields above when
    // the control is enabled.
    engine::Ref<UIFont> font;
    float textScale = 0;

    // The selected text (none when nothing is selected).
    const std::optional<std::string>& value() const { return mSelectedItem; }
    void SetValue(std::optional<std::string> text) { Set(std::move(text), true); }
    // Stores the value when it differs; then, for a value, runs the callbacks
    // when asked and, without keepValue, clears the selection again.
    void Set(std::optional<std::string> text, bool notify);

    // The entries at the selected text's index, or none.
    const ItemData* data() const;
    Callback callback() const;
    bool isColliderEnabled() const;
    bool isValid() const;
    // The row pitch: the taller of label and item sprite plus the padding.
    int unitHeight() const;
    float fitScale() const;
    int activeFontSize() const;
    float activeFontScale() const;

    void Clear();
    void AddItem(const std::string& text);
    void AddItem(const std::string& text, Callback del);
    void AddItem(const std::string& text, ItemData data, Callback del);
    void RemoveItem(const std::string& text);
    void RemoveItemByData(const ItemData& data);
    // The index in this control's items of the current drop-down's value; -1
    // when there is none.
    int GetCurrentIndex() const;

    void Show();
    void CloseSelf();
    // Once per control: with keepValue the stored selection is applied again
    // (notifying), else it is cleared.
    void Start() override;

    // The list being shown (for tests and diagnostics).
    UIWidget* background() const;
    UIWidget* highlight() const;
    const std::vector<engine::Ref<UILabel>>& rowLabels() const { return mLabelList; }
    UILabel* highlightedLabel() const { return mHighlightedLabel.get(); }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void RegisterHandlers();
    void TriggerCallbacks();
    void OnClick();
    void OnDoubleClick();
    void OnSelect(bool isSelected);
    void OnNavigate(engine::KeyCode key);
    void OnKey(engine::KeyCode key);
    void OnItemHover(engine::GameObject* go, bool isOver);
    void OnItemPress(engine::GameObject* go, bool isPressed);
    void OnItemClick(engine::GameObject* go);
    void Highlight(UILabel* label, bool instant);
    engine::Vector3 HighlightPosition() const;
    engine::Routine FollowHighlight();
    engine::Routine CloseIfUnselected();
    // The standalone sprite, else the atlas sprite, as a widget under the
    // parent; null without either.
    UIBasicSprite* AddSpriteWidget(engine::GameObject* parent, const std::shared_ptr<engine::Sprite>& sprite2D,
                                   const std::string& spriteName, int depth) const;
    void AnimateColor(UIWidget& widget) const;
    void AnimatePosition(UIWidget& widget, bool placeAbove, float bottom) const;
    void AnimateScale(UIWidget& widget, bool placeAbove) const;
    void OnLocalize();
    // The index of the selected text in `items`, or -1.
    int SelectedIndex() const;

    std::optional<std::string> mSelectedItem;
    engine::Ref<UIPanel> mPanel;
    engine::Ref<UIWidget> mBackground;
    engine::Ref<UIWidget> mHighlight;
    engine::Ref<UILabel> mHighlightedLabel;
    std::vector<engine::Ref<UILabel>> mLabelList;
    engine::Ref<engine::GameObject> mSelection;
    int mOpenFrame = -1;
    int mLocalizeListener = 0;
    bool mExecuting = false;
    bool mStarted = false;
    bool mTweening = false;
};

}  // namespace kez
