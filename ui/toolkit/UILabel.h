#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/UIFont.h"
#include "ui/toolkit/UIWidget.h"
#include "ui/toolkit/UiText.h"

namespace engine {
class Font;
}

namespace kez {

// A widget that shows text with the toolkit's markup in a bitmap or dynamic
// font. The text is processed (case modifier, wrapping to the widget's
// rectangle by the overflow mode, printed size) only when something it
// depends on changed, and drawn as glyph quads around the pivot, with an
// optional shadow or outline behind them.
class UILabel : public UIWidget {
public:
    ENGINE_COMPONENT(UILabel)

    enum class Effect { None = 0, Shadow = 1, Outline = 2, Outline8 = 3 };
    // Shrink: smaller until the text fits; Clamp: cut to the rectangle;
    // ResizeFreely: the rectangle takes the text's size; ResizeHeight: the
    // width stays and the height follows the text.
    enum class Overflow { ShrinkContent = 0, ClampContent = 1, ResizeFreely = 2, ResizeHeight = 3 };
    enum class Modifier { None = 0, ToUppercase = 1, ToLowercase = 2 };
    using Run = UiText::Run;

    // The real text: as last set, without the bold markup.
    const std::string& text() const { return mRealText; }
    // No text becomes empty text; every backslash followed by "n" becomes a
    // line break; with `boldText` and the markup on, the shown text is
    // "[b]{0}[/b]". Nothing happens when the shown and the real text are
    // unchanged; otherwise the label processes its text, redraws and fits its
    // collider when the collider follows its size.
    void SetText(std::optional<std::string_view> value);
    // The text processing starts from (the real text, bold-wrapped as above).
    const std::string& shownText() const { return mText; }

    bool boldText() const { return mBoldText; }
    // A change sets the real text again, so the bold markup comes or goes.
    void SetBoldText(bool bold);
    // Whether the text's markup is read (on by default).
    bool supportEncoding() const { return mEncoding; }
    void SetSupportEncoding(bool on);

    // Fonts: an interface font (bitmap or dynamic), else an engine font.
    UIFont* bitmapFont() const { return mFont.get(); }
    void SetBitmapFont(UIFont* font);
    const std::shared_ptr<engine::Font>& trueTypeFont() const { return mTrueTypeFont; }
    void SetTrueTypeFont(std::shared_ptr<engine::Font> font);
    int fontSize() const { return mFontSize; }
    // Clamped to 1..256.
    void SetFontSize(int size);
    // The size the text is drawn at after shrinking.
    int finalFontSize() const;
    UIFontStyle fontStyle() const { return mFontStyle; }
    void SetFontStyle(UIFontStyle style);

    UITextAlignment alignment() const { return mAlignment; }
    void SetAlignment(UITextAlignment a);
    // The alignment the text prints with: Automatic follows the pivot.
    UITextAlignment effectiveAlignment() const;

    Effect effectStyle() const { return mEffectStyle; }
    void SetEffectStyle(Effect e);
    engine::Color effectColor() const { return mEffectColor; }
    void SetEffectColor(engine::Color c);
    engine::Vector2 effectDistance() const { return mEffectDistance; }
    void SetEffectDistance(engine::Vector2 d);

    Overflow overflowMethod() const { return mOverflow; }
    void SetOverflowMethod(Overflow o);
    // With Clamp: text that is cut ends in "...".
    bool overflowEllipsis() const { return mOverflowEllipsis; }
    void SetOverflowEllipsis(bool on);

    int spacingX() const { return mSpacingX; }
    void SetSpacingX(int s);
    int spacingY() const { return mSpacingY; }
    void SetSpacingY(int s);
    // Most lines (0: no limit); a label that is not multi-line has one.
    int maxLineCount() const { return mMaxLineCount; }
    void SetMaxLineCount(int n);
    bool multiLine() const { return mMultiline; }
    void SetMultiLine(bool on);
    UISymbolStyle symbolStyle() const { return mSymbols; }
    void SetSymbolStyle(UISymbolStyle s);
    Modifier modifier() const { return mModifier; }
    void SetModifier(Modifier m);

    // The text as wrapped for the rectangle, with its markup.
    const std::string& processedText();
    // Its size as printed (one line: font size + vertical spacing).
    engine::Vector2 printedSize();
    // The runs of printed characters by colour and style.
    const std::vector<Run>& runs();
    // How often the text was processed.
    int processCount() const { return mProcessCount; }
    // Case modifier, wrap by the overflow mode, printed size. In Arabic mode
    // with `AutoFixArabic` on, the text is stored in logical order and shown
    // in display order: its paragraph level is found (from the text without
    // its markup when the markup is read), its letters shaped and its mark
    // entities replaced; it is wrapped in logical order (right-to-left text
    // by WrapTextR), every span still open at the end of a printed line is
    // closed there and opened again on the next, and then each printed line
    // is converted to display order at the paragraph's level. A conversion
    // error is logged and leaves that line unconverted.
    void ProcessText();
    // The paragraph level chosen when the text was last processed; 0 when
    // the conversion did not run.
    int baseLevel() const { return mBaseLevel; }

    // Convert the text to display order in Arabic mode.
    bool AutoFixArabic = true;
    // The ASCII-run switch of Wrap.
    bool considerEast = true;
    // The ASCII-run switch of the label's own left-to-right wrap.
    bool separateText = false;

    // The rect's step (a label never takes the scale mirror), then, with
    // `isflipVert` on in Arabic mode, once: left and right alignment swap
    // (automatic alignment takes the side opposite its pivot's), and the text
    // is processed again when the alignment changed.
    void StartArabicInit() override;

    // Whether the text fits the label's width and `height` when wrapped
    // (markup read, at the label's font size, left to right with
    // `considerEast` as the ASCII-run switch), with the wrapped text.
    bool Wrap(std::string_view text, std::string& finalText, int height = 1000000);
    // The same, going on from the checkpoint where it holds (texts that
    // differ only near their end, wrapped one after another).
    bool Wrap(std::string_view text, std::string& finalText, int height, UiText::WrapCheckpoint& checkpoint);

    // The byte offset in the processed text of the character at a world
    // point (-1 when on none), or with `precise` off the nearest caret place.
    int GetCharacterIndexAtPosition(engine::Vector3 worldPos, bool precise);

    // Moves the printed vertices from `start` on into the widget's space
    // around its pivot, and gives the pivot offset. With `considerFlip`,
    // `isflipVert` on and Arabic mode on, the vertices are then mirrored
    // horizontally inside the label (x becomes (1 - 2 px) width - x).
    engine::Vector2 ApplyOffset(std::vector<engine::Vector3>& verts, std::size_t start, bool considerFlip = false);

    std::shared_ptr<engine::Material> material() const override;
    void MarkAsChanged() override;
    // Takes the text's size in the resizing modes, then snaps the position.
    void MakePixelPerfect() override;

protected:
    int FillVertexCount() override;
    void OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                std::vector<engine::Color>& cols) override;
    void DimensionsChanged() override;

private:
    void ApplyText(std::string given, bool force);
    // A setting the processing depends on changed.
    void Changed();
    void ProcessIfNeeded() {
        if (mShouldBeProcessed) ProcessText();
    }
    // The layout settings at a font scale.
    void SetUpLayout(float scale);
    bool WrapFrom(std::string_view text, std::string& finalText, int height, UiText::WrapCheckpoint* checkpoint);
    // The case modifier's text.
    std::string ModifiedText() const;
    // The wrapped logical text in display order, line by line at the level.
    std::string DisplayLines(std::string_view wrapped) const;
    // Where the printed text's top left sits in the widget's space.
    engine::Vector2 TextOrigin() const;

    std::string mText;
    std::string mRealText;
    bool mBoldText = false;
    bool mEncoding = true;
    engine::Ref<UIFont> mFont;
    std::shared_ptr<engine::Font> mTrueTypeFont;
    int mFontSize = 16;
    UIFontStyle mFontStyle = UIFontStyle::Normal;
    UITextAlignment mAlignment = UITextAlignment::Automatic;
    Effect mEffectStyle = Effect::None;
    engine::Color mEffectColor = engine::Color::black();
    engine::Vector2 mEffectDistance{1, 1};
    Overflow mOverflow = Overflow::ShrinkContent;
    bool mOverflowEllipsis = false;
    int mSpacingX = 0;
    int mSpacingY = 0;
    int mMaxLineCount = 0;
    bool mMultiline = true;
    UISymbolStyle mSymbols = UISymbolStyle::Normal;
    Modifier mModifier = Modifier::None;

    std::string mProcessedText;
    engine::Vector2 mCalculatedSize;
    float mScale = 1;
    bool mShouldBeProcessed = true;
    bool mProcessing = false;
    int mProcessCount = 0;
    int mBaseLevel = 0;
    UiText mLayout;
    std::vector<Run> mRuns;
};

}  // namespace kez
