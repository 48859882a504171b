#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "ui/richtext/QsDevice.h"

namespace engine {
class Font;
class GameObject;
class Transform;
}  // namespace engine

namespace kez {

class UIWidget;

// A rich-text font over the toolkit's labels: every face and size measures
// and draws with the one shared dynamic font.
class ToolkitFont : public quillset::QsFont {
public:
    static constexpr const char* kFontPath = "Fonts/Common/Sansation_Regular";

    using QsFont::QsFont;

    int LineSpacing() const override { return Size; }
    // The printed width of one space at this size, measured once.
    int WhiteSize() const override;
    quillset::QsSize Measure(std::string_view text) const override;
    void Draw(const std::string& id, const quillset::QsRect& rect, quillset::QsColor color, const std::string& text,
              bool isEffect, quillset::DrawTextEffect effect, quillset::QsColor effectColor, int effectAmount,
              const std::string* linkText, const std::any& userData) override;

    // The shared dynamic font, loaded on first use and kept for the run;
    // null (logged once) when it cannot be loaded.
    static std::shared_ptr<engine::Font> SharedFont();

private:
    mutable int whiteSize_ = -1;
};

// What the drawing device's labels and sprites share.
namespace richtext_draw {

// The root transform carried as drawing user data, or null with the error
// logged.
engine::Transform* RootOf(const std::any& userData);
// A child of the root, on its layer, at a local position with unit scale.
engine::GameObject* MakeChild(engine::Transform* root, const std::string& name, float x, float y, float z);
// A zero y scale becomes 1.
void UnflattenY(engine::GameObject* go);
// In Arabic mode, the widget is marked for mirroring when the root's view
// asks for it.
void MarkArabicFlip(UIWidget& widget, engine::Transform* root);
// Makes the widget clickable: a trigger collider of its size, the link text,
// a colour tint and the click message to the root.
void MakeLink(UIWidget& widget, int width, int height, const std::string& linkText, engine::Transform* root);
// "HH:MM:SS.mmm" of the local time now.
std::string ClockText();

}  // namespace richtext_draw

}  // namespace kez
