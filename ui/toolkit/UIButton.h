#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/EventDelegate.h"
#include "ui/toolkit/UIButtonColor.h"

namespace kez {

class UILabel;
class UISprite;

// A clickable button: a click while it is enabled runs its click list (with
// the button as `current`). The system's operations address its caption
// (the label on the child "button_label") and its icon (the sprite on the
// child "button_sprite").
class UIButton : public UIButtonColor {
public:
    ENGINE_COMPONENT(UIButton)

    UIButton();
    UIButton(const UIButton& other) = default;

    // The button whose click list is running.
    static UIButton* current();

    EventDelegate::List onClick;
    // Sprites bound through SetSprite take their pixel size.
    bool pixelSnap = false;

    // The caption's text (through the label's text setter); with `style`, a
    // shadow of (0, 0, 0, 0.9) at (-2, 2). Nothing without a caption.
    void SetText(std::optional<std::string_view> text, bool style);
    // Enables the icon and binds the sprite of the atlas asset
    // "Atlases/{atlas}/{atlas}" to it. Nothing without an icon.
    void SetSprite(const std::string& atlasName, const std::string& spriteName);
    void HideSprite();
    UILabel* GetLabel() const;
    UISprite* GetSprite() const;
    // Only on a change of `isEnabled`: the 3D collider, else the 2D collider,
    // switched (and every button on the object shows Normal or Disabled at
    // once), else this component.
    void SetEnabled(bool value);

protected:
    void OnDestroy() override;

private:
    void OnClick();
};

}  // namespace kez
