#pragma once

#include <string>

#include "platform/math/Vector2.h"
#include "platform/math/Vector2Int.h"
#include "platform/scene/Behaviour.h"
#include "ui/popup/UIPopupListAdvanced.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UiText.h"

namespace kez {

// The style presets that window templates carry on interface elements: the
// style number an element uses and the sizes, depths and text settings of
// its kind of control. They only hold values for the scripts and the editor
// tools that made the templates; templates store every field under its name
// (2D vectors as [x, y], enumerations as their numbers).
class KezStyleBase : public engine::Behaviour {
public:
    ENGINE_COMPONENT(KezStyleBase)
    bool IsFirst = true;
    int Style = 0;
};

class KezStyleButton : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleButton)
    engine::Vector2 BtnSize;
    int FontSizeChange = 0;
    int BaseDepth = 0;
};

class KezStyleImageGroup : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleImageGroup)
    engine::Vector2 Size;
    int BaseDepth = 0;
};

class KezStyleInput : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleInput)
    engine::Vector2 Size;
    int CharacterLimit = 0;
    int BaseDepth = 0;
};

class KezStyleLayout : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleLayout)
};

class KezStyleListAnim : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleListAnim)
};

class KezStylePop : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStylePop)
    engine::Vector2 Size;
};

class KezStylePopupList : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStylePopupList)
    engine::Vector2Int BtnSize;
    engine::Vector2Int DropListUnitSize{320, 72};
    engine::Vector2Int DropListLabelSize{312, 32};
    int ItemHeight = 72;
    int DropListHeight = 310;
    int FontSizeChange = 0;
    int BaseDepth = 0;
    int DropListWidth = 320;
    engine::Vector2Int DropLabelPadding{4, 0};
    UIPopupListAdvanced::Position Position = UIPopupListAdvanced::Position::Auto;
    UIPopupListAdvanced::DropListAlignment DropListAlignment = UIPopupListAdvanced::DropListAlignment::Right;
    UITextAlignment TopLabelAlignment = UITextAlignment::Left;
    UITextAlignment DropListLabelAlignment = UITextAlignment::Left;
};

class KezStyleProgressBar : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleProgressBar)
    engine::Vector2 Size;
    int Step = 0;
    int BaseDepth = 0;
};

class KezStyleSlider : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleSlider)
    engine::Vector2 Size;
    int BaseDepth = 0;
};

class KezStyleSpriteColor : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleSpriteColor)
};

class KezStyleText : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleText)
    engine::Vector2 TextSize;
    std::string textStr;
    int FontSizeChange = 0;
    engine::Vector2 FontSpacing;
    UITextAlignment Alignment = UITextAlignment::Automatic;
    UILabel::Overflow Overflow = UILabel::Overflow::ShrinkContent;
    bool OverflowEllipsis = false;
    bool KeepComponentWhenRefresh = false;
};

class KezStyleToggle : public KezStyleBase {
public:
    ENGINE_COMPONENT(KezStyleToggle)
    engine::Vector2 Size;
    int FontSizeChange = 0;
    bool StartingState = false;
    int BaseDepth = 0;
};

// Registers how templates store the presets; once per process, true.
bool RegisterKezStyles();

}  // namespace kez
