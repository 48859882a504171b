/*
 * Turns a label's text and style settings into wrapped, positioned glyph quads. Setters store a
 * value and mark the label; a later query or fill then calls ProcessText through ProcessIfNeeded,
 * while a new text is processed at once. ProcessText applies the case modifier, shapes Arabic
 * text, wraps by the overflow mode and leaves mProcessedText, mCalculatedSize and mScale for
 * measuring, hit testing and drawing. The one mLayout serves them as a shared scratch engine, so
 * OnFill and GetCharacterIndexAtPosition set it up again before use.
 */
#include "ui/toolkit/UILabel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "platform/assets/Font.h"
#include "ui/bidi/BidiInterface.h"
#include "ui/bidi/BidiReference.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez {

// No value counts as empty text. The two characters backslash and n become one line feed, so a
// 4-character a\nb is stored as 3 characters; a backslash before anything else, or at the end, is
// kept.
void UILabel::SetText(std::optional<std::string_view> value) {
    std::string given;
    if (value) {
        given.reserve(value->size());
        for (std::size_t i = 0; i < value->size(); ++i) {
            if ((*value)[i] == '\\' && i + 1 < value->size() && (*value)[i + 1] == 'n') {
                given.push_back('\n');
                ++i;
            } else {
                given.push_back((*value)[i]);
            }
        }
    }
    ApplyText(std::move(given), false);
}

// mRealText keeps the text as given and mText the form to print, so the bold tags can be added or
// dropped later without parsing them out.
void UILabel::ApplyText(std::string given, bool force) {
    std::string shown = (mBoldText && mEncoding) ? "[b]" + given + "[/b]" : given;
    // Without force, equal text costs no new wrap. SetSupportEncoding forces, because the same
    // characters may now be markup or plain text.
    if (!force && shown == mText && given == mRealText) return;
    mText = std::move(shown);
    mRealText = std::move(given);
    MarkAsChanged();
    // Processed now rather than on the next query: the resizing overflow modes change the
    // dimensions, and the collider below must be fitted to the new ones.
    ProcessText();
    if (autoResizeBoxCollider) ResizeCollider();
}

void UILabel::SetBoldText(bool bold) {
    if (bold == mBoldText) return;
    mBoldText = bold;
    // With markup off no tags are added, so the printed text stays equal and ApplyText returns
    // early.
    ApplyText(mRealText, false);
}

void UILabel::SetSupportEncoding(bool on) {
    if (on == mEncoding) return;
    mEncoding = on;
    // The markup is read differently even when the shown text stays.
    ApplyText(mRealText, true);
}

void UILabel::Changed() { MarkAsChanged(); }

void UILabel::MarkAsChanged() {
    // Asks for a new wrap besides the base class's redraw. Setters that leave the line breaks
    // alone, such as those of the effect, call the base version directly and skip the wrap.
    mShouldBeProcessed = true;
    UIWidget::MarkAsChanged();
}

void UILabel::DimensionsChanged() {
    // ProcessText itself resizes the label in two overflow modes; without this test its own
    // SetDimensions would mark the finished text for processing again.
    if (!mProcessing) mShouldBeProcessed = true;
    UIWidget::DimensionsChanged();
}

void UILabel::SetBitmapFont(UIFont* font) {
    if (mFont.get() == font) return;
    // Done while the old font is still set, since material() follows the font.
    RemoveFromPanel();  // another material: another batch
    mFont = font;
    Changed();
}

void UILabel::SetTrueTypeFont(std::shared_ptr<engine::Font> font) {
    if (mTrueTypeFont == font) return;
    RemoveFromPanel();
    mTrueTypeFont = std::move(font);
    Changed();
}

void UILabel::SetFontSize(int size) {
    // A size of at least 1 also keeps ProcessText's division by mFontSize valid.
    size = std::clamp(size, 1, 256);
    if (size == mFontSize) return;
    mFontSize = size;
    Changed();
}

// The size after shrinking: a size of 40 shrunk to 39 has mScale 0.975 and gives 39 again.
// Rounding is needed because the float product may fall just below the whole number.
int UILabel::finalFontSize() const { return int(std::lround(float(mFontSize) * mScale)); }

void UILabel::SetFontStyle(UIFontStyle style) {
    if (style == mFontStyle) return;
    mFontStyle = style;
    Changed();
}

void UILabel::SetAlignment(UITextAlignment a) {
    if (a == mAlignment) return;
    mAlignment = a;
    Changed();
}

// Automatic follows the pivot's column: a left pivot (x 0) aligns left, a right one (x 1) right,
// others centre.
UITextAlignment UILabel::effectiveAlignment() const {
    if (mAlignment != UITextAlignment::Automatic) return mAlignment;
    const float x = pivotOffset().x;
    return x == 0 ? UITextAlignment::Left : (x == 1 ? UITextAlignment::Right : UITextAlignment::Center);
}

void UILabel::SetEffectStyle(Effect e) {
    if (e == mEffectStyle) return;
    mEffectStyle = e;
    UIWidget::MarkAsChanged();
}

void UILabel::SetEffectColor(engine::Color c) {
    if (c == mEffectColor) return;
    mEffectColor = c;
    // With no effect the colour isn't drawn, so it is stored without a redraw.
    if (mEffectStyle != Effect::None) UIWidget::MarkAsChanged();
}

void UILabel::SetEffectDistance(engine::Vector2 d) {
    if (d == mEffectDistance) return;
    mEffectDistance = d;
    UIWidget::MarkAsChanged();
}

void UILabel::SetOverflowMethod(Overflow o) {
    if (o == mOverflow) return;
    mOverflow = o;
    Changed();
}

void UILabel::SetOverflowEllipsis(bool on) {
    if (on == mOverflowEllipsis) return;
    mOverflowEllipsis = on;
    Changed();
}

void UILabel::SetSpacingX(int s) {
    if (s == mSpacingX) return;
    mSpacingX = s;
    Changed();
}

void UILabel::SetSpacingY(int s) {
    if (s == mSpacingY) return;
    mSpacingY = s;
    Changed();
}

void UILabel::SetMaxLineCount(int n) {
    n = std::max(0, n);
    if (n == mMaxLineCount) return;
    mMaxLineCount = n;
    Changed();
}

void UILabel::SetMultiLine(bool on) {
    if (on == mMultiline) return;
    mMultiline = on;
    Changed();
}

void UILabel::SetSymbolStyle(UISymbolStyle s) {
    if (s == mSymbols) return;
    mSymbols = s;
    Changed();
}

void UILabel::SetModifier(Modifier m) {
    if (m == mModifier) return;
    mModifier = m;
    Changed();
}

const std::string& UILabel::processedText() {
    ProcessIfNeeded();
    return mProcessedText;
}

engine::Vector2 UILabel::printedSize() {
    ProcessIfNeeded();
    return mCalculatedSize;
}

const std::vector<UILabel::Run>& UILabel::runs() {
    ProcessIfNeeded();
    // OnFill leaves its drawing colour in the shared layout, so the tint is set back to the
    // label's own colour before the runs are built.
    mLayout.tint = mColor;
    mLayout.GetRuns(mProcessedText, mRuns);
    return mRuns;
}

// An explicit material wins, then the bitmap font, then the TrueType font. A bitmap font backed by
// a dynamic font uses that font's material.
std::shared_ptr<engine::Material> UILabel::material() const {
    if (mMat) return mMat;
    if (UIFont* f = mFont.get()) return f->isDynamic() && f->dynamicFont ? f->dynamicFont->material : f->material;
    return mTrueTypeFont ? mTrueTypeFont->material : nullptr;
}

void UILabel::SetUpLayout(float scale) {
    UiText& t = mLayout;
    t.fontSize = mFontSize;
    t.fontScale = scale;
    t.fontStyle = mFontStyle;
    t.bitmapFont = mFont.get();
    // A bitmap font takes precedence: the layout gets one font source, even when both are set.
    t.dynamicFont = mFont ? nullptr : mTrueTypeFont;
    t.encoding = mEncoding;
    t.symbolStyle = mSymbols;
    t.alignment = effectiveAlignment();
    t.spacingX = float(mSpacingX);
    t.spacingY = float(mSpacingY);
    // A single-line label ignores mMaxLineCount.
    t.maxLines = mMultiline ? mMaxLineCount : 1;
    t.tint = mColor;
    t.regionWidth = mWidth;
    t.regionHeight = mHeight;
    // A huge region stands for no limit: ResizeFreely has none in either direction, ResizeHeight
    // still wraps at the label's width. Callers that place glyphs put the real width back
    // afterwards.
    if (mOverflow == Overflow::ResizeFreely) t.regionWidth = 1000000;
    if (mOverflow == Overflow::ResizeFreely || mOverflow == Overflow::ResizeHeight) t.regionHeight = 1000000;
}

std::string UILabel::ModifiedText() const {
    std::string s = mText;
    const bool upper = mModifier == Modifier::ToUppercase;
    for (std::size_t i = 0; i < s.size();) {
        // Markup keeps its spelling ("[b]" is not "[B]").
        if (const std::size_t n = mEncoding ? UiText::ParseSymbol(s, i) : 0) {
            i += n;
            continue;
        }
        // ASCII letters alone change; bytes of multi-byte UTF-8 characters lie outside both ranges
        // and pass through whole.
        char& c = s[i++];
        if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

namespace {

// Text that converts to itself at level 0: ASCII without mark entities.
bool IsPlainLeftToRight(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c != '&' && (unsigned char)c < 0x80; });
}

// The spans the markup opens, as the label's conversion carries them from
// one printed line to the next: colours (closed by "[-]"), "[b]", "[i]",
// "[u]", "[s]", "[c]", "[sub]" and "[sup]". A link is not carried: its
// opening tag is ordinary text to the conversion.
class OpenSpans {
public:
    // Updates the open spans from one line's tags. ParseSymbol gives the length of the tag at i,
    // or 0 for ordinary text.
    void Read(std::string_view line) {
        for (std::size_t i = 0; i < line.size();) {
            const std::size_t n = UiText::ParseSymbol(line, i);
            if (n == 0) {
                ++i;
                continue;
            }
            Apply(line.substr(i, n));
            i += n;
        }
    }
    // Reopens in the order of opening; Close runs backwards, so the spans stay nested.
    void Open(std::string& out) const {
        for (const std::string& t : open_) out += t;
    }
    void Close(std::string& out) const {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) out += Closing(*it);
    }
    bool empty() const { return open_.empty(); }

private:
    // Told by length: six or eight characters between the brackets. The other carried tags are
    // shorter.
    static bool IsColor(std::string_view t) { return t.size() == 8 || t.size() == 10; }
    static std::string Closing(const std::string& t) {
        if (IsColor(t)) return "[-]";
        // From "[b]", substr(1) is "b]", which gives "[/b]".
        return "[/" + t.substr(1);
    }
    void Apply(std::string_view tag) {
        if (tag.starts_with("[url=") || tag == "[/url]") return;
        if (tag == "[-]") {
            Remove([](const std::string& t) { return IsColor(t); });
        } else if (tag[1] == '/') {
            const std::string opening = "[" + std::string(tag.substr(2));
            Remove([&](const std::string& t) { return t == opening; });
        } else {
            open_.emplace_back(tag);
        }
    }
    template <typename Match>
    void Remove(Match match) {
        // The innermost match goes first. A closing tag with no opening one changes nothing.
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (!match(*it)) continue;
            // A reverse iterator's base() points one past its element, hence the next() before it.
            open_.erase(std::next(it).base());
            return;
        }
    }
    std::vector<std::string> open_;
};

}  // namespace

// Converts wrapped logical-order text to display order, each line by itself. With markup, a line
// must be complete alone: "[b]ab" and "cd[/b]" on two lines become "[b]ab[/b]" and "[b]cd[/b]".
std::string UILabel::DisplayLines(std::string_view wrapped) const {
    std::string out, line;
    out.reserve(wrapped.size() + wrapped.size() / 4 + 8);
    OpenSpans spans;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
        const std::string_view printed = wrapped.substr(start, end - start);
        if (mEncoding) {
            line.clear();
            spans.Open(line);
            line += printed;
            // Read after Open and before Close: the line starts with the spans left by earlier
            // lines and ends by closing those still open after its own tags.
            spans.Read(printed);
            spans.Close(line);
            Bidi::BidiInterface::AppendShapedLineDisplay(line, mBaseLevel, true, out);
        } else {
            Bidi::BidiInterface::AppendShapedLineDisplay(printed, mBaseLevel, false, out);
        }
        // Tested after converting, so the last line is included, even an empty one after a final
        // line feed.
        if (end == wrapped.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

void UILabel::ProcessText() {
    ++mProcessCount;
    // Cleared first, so the queries made from here on don't start the processing again.
    mShouldBeProcessed = false;
    mProcessing = true;
    mScale = 1;
    const std::string modified = mModifier == Modifier::None ? std::string() : ModifiedText();
    const std::string& printed = mModifier == Modifier::None ? mText : modified;
    mBaseLevel = 0;
    // Right to left: shaped and wrapped in logical order, so that the lines
    // follow each other in reading order and a "..." cuts off the end;
    // converted line by line afterwards.
    const bool convert = AutoFixArabic && ToolkitHooks::Get().IsArabic() && !IsPlainLeftToRight(printed);
    std::string shaped;
    if (convert) mBaseLevel = Bidi::BidiReference::ShapeForLines(printed, mEncoding, shaped);
    const std::string& toWrap = convert ? shaped : printed;
    const auto wrap = [&](bool ellipsis) {
        // mBaseLevel is 0 for unconverted text and may be 0 for converted text too; any other
        // level takes the right-to-left wrap.
        if (mBaseLevel != 0) return mLayout.WrapTextR(toWrap, mProcessedText, ellipsis, &mCalculatedSize);
        return mLayout.WrapText(toWrap, mProcessedText, ellipsis, &mCalculatedSize, separateText);
    };
    SetUpLayout(1);
    if (!mLayout.hasFont()) {
        // Nothing to measure with: the text stands as it is.
        mProcessedText = convert ? DisplayLines(toWrap) : toWrap;
        // Returning here skips the resize below, so a resizing label without a font keeps its
        // dimensions instead of shrinking to zero.
        mCalculatedSize = {};
        mProcessing = false;
        return;
    }
    switch (mOverflow) {
        case Overflow::ShrinkContent: {
            // One size smaller at a time, down to size 1 (cut there if need be).
            for (int size = mFontSize; size >= 1; --size) {
                mScale = float(size) / float(mFontSize);
                SetUpLayout(mScale);
                // Stops at the first size that fits. If none does, the result and mScale of size 1
                // remain.
                if (wrap(false)) break;
            }
            break;
        }
        case Overflow::ClampContent: wrap(mOverflowEllipsis); break;
        case Overflow::ResizeFreely:
        case Overflow::ResizeHeight: wrap(false); break;
    }
    // Must follow the wrap: the line breaks are chosen in reading order, and reordering the whole
    // text first would put its end on the first line.
    if (convert) mProcessedText = DisplayLines(mProcessedText);
    // Rounded up, so a measured width of 50.2 gives 51 and the text still fits.
    if (mOverflow == Overflow::ResizeFreely)
        SetDimensions(int(std::ceil(mCalculatedSize.x)), int(std::ceil(mCalculatedSize.y)));
    else if (mOverflow == Overflow::ResizeHeight) SetDimensions(mWidth, int(std::ceil(mCalculatedSize.y)));
    mProcessing = false;
}

bool UILabel::Wrap(std::string_view text, std::string& finalText, int height) {
    return WrapFrom(text, finalText, height, nullptr);
}

bool UILabel::Wrap(std::string_view text, std::string& finalText, int height, UiText::WrapCheckpoint& checkpoint) {
    return WrapFrom(text, finalText, height, &checkpoint);
}

// Wraps any text with this label's font and width, at full scale and with markup on, leaving
// mProcessedText alone. The given height replaces the overflow mode's.
bool UILabel::WrapFrom(std::string_view text, std::string& finalText, int height, UiText::WrapCheckpoint* checkpoint) {
    SetUpLayout(1);
    mLayout.encoding = true;
    mLayout.regionWidth = mWidth;
    mLayout.regionHeight = height;
    if (!mLayout.hasFont()) {
        // Without a font the text is handed back unwrapped, and false reports that no fit was
        // established.
        finalText.assign(text);
        return false;
    }
    if (checkpoint) return mLayout.WrapText(text, finalText, considerEast, *checkpoint);
    return mLayout.WrapText(text, finalText, false, nullptr, considerEast);
}

void UILabel::StartArabicInit() {
    // A label never takes the rect's scale mirror.
    isArabicInitDone = true;
    // The swap runs at most once, as a second would undo it. Outside Arabic isFlipVertDone stays
    // unset, so a later call can still do it.
    if (!isflipVert || isFlipVertDone || !ToolkitHooks::Get().IsArabic()) return;
    isFlipVertDone = true;
    UITextAlignment a = mAlignment;
    switch (mAlignment) {
        case UITextAlignment::Left: a = UITextAlignment::Right; break;
        case UITextAlignment::Right: a = UITextAlignment::Left; break;
        // Automatic on a left pivot would read as left, so its mirror image is an explicit right
        // alignment. Centred pivots stay automatic.
        case UITextAlignment::Automatic:
            switch (mPivot) {
                case Pivot::TopLeft:
                case Pivot::Left:
                case Pivot::BottomLeft: a = UITextAlignment::Right; break;
                case Pivot::TopRight:
                case Pivot::Right:
                case Pivot::BottomRight: a = UITextAlignment::Left; break;
                default: break;
            }
            break;
        default: break;
    }
    if (a == mAlignment) return;
    mAlignment = a;
    MarkAsChanged();
    ProcessText();
}

engine::Vector2 UILabel::TextOrigin() const {
    const engine::Vector2 po = pivotOffset();
    // The rectangle's top left corner relative to the pivot, which is the local origin.
    float x = -po.x * float(mWidth);
    float y = (1.0f - po.y) * float(mHeight);
    // Text shorter or taller than the rectangle sits by the pivot's row.
    const float spare = float(mHeight) - mCalculatedSize.y;
    // For height 40 and text 30 on a centred pivot, y starts at 20 and drops by half the spare 10
    // to 15. Taller text has negative spare and starts above the top edge. A top pivot needs no
    // shift.
    if (po.y == 0.5f) y -= spare * 0.5f;
    else if (po.y == 0.0f) y -= spare;
    // Whole units keep the glyphs from starting between two local units.
    return {std::nearbyint(x), std::nearbyint(y)};
}

engine::Vector2 UILabel::ApplyOffset(std::vector<engine::Vector3>& verts, std::size_t start, bool considerFlip) {
    const engine::Vector2 o = TextOrigin();
    const engine::Vector2 po = pivotOffset();
    const bool mirror = considerFlip && isflipVert && ToolkitHooks::Get().IsArabic();
    // The sum of the rectangle's left and right edges, so axis - x mirrors within it: with a left
    // pivot and width 100, x 10 becomes 90.
    const float axis = (1 - 2 * po.x) * float(mWidth);
    for (std::size_t i = start; i < verts.size(); ++i) {
        verts[i].x += o.x;
        verts[i].y += o.y;
        if (mirror) verts[i].x = axis - verts[i].x;
    }
    return po;
}

// The index refers to mProcessedText, with its wrapping and conversion, not to the text as set.
int UILabel::GetCharacterIndexAtPosition(engine::Vector3 worldPos, bool precise) {
    ProcessIfNeeded();
    const engine::Vector3 local = transform()->InverseTransformPoint(worldPos);
    const engine::Vector2 o = TextOrigin();
    SetUpLayout(mScale);
    // Undoes ResizeFreely's huge width, so the lines are placed as OnFill places them.
    mLayout.regionWidth = mWidth;
    const engine::Vector2 p(local.x - o.x, local.y - o.y);
    return precise ? mLayout.GetExactCharacterIndex(mProcessedText, p)
                   : mLayout.GetApproximateCharacterIndex(mProcessedText, p);
}

void UILabel::MakePixelPerfect() {
    // The base class must see the dimensions the overflow mode settles on, so pending text is
    // processed first.
    ProcessIfNeeded();
    UIWidget::MakePixelPerfect();
}

namespace {

// The offsets of the effect's copies of the glyphs.
int EffectOffsets(UILabel::Effect e, engine::Vector2 d, std::array<engine::Vector2, 8>& out) {
    switch (e) {
        case UILabel::Effect::None: return 0;
        case UILabel::Effect::Shadow: out[0] = {d.x, -d.y}; return 1;
        case UILabel::Effect::Outline:
            out = {engine::Vector2{d.x, -d.y}, {-d.x, d.y}, {d.x, d.y}, {-d.x, -d.y}};
            return 4;
        case UILabel::Effect::Outline8:
            out = {engine::Vector2{d.x, -d.y},
                   {-d.x, d.y},
                   {d.x, d.y},
                   {-d.x, -d.y},
                   {-d.x, 0},
                   {d.x, 0},
                   {0, d.y},
                   {0, -d.y}};
            return 8;
    }
    return 0;
}

}  // namespace

int UILabel::FillVertexCount() {
    ProcessIfNeeded();
    if (!mLayout.hasFont()) return 0;
    std::array<engine::Vector2, 8> offsets;
    // Four vertices a quad, for the text and each copy: 10 quads with Outline make 10 * 4 * 5 =
    // 200. EffectOffsets serves here and in OnFill, which keeps the two counts in step.
    return mLayout.CountQuads(mProcessedText) * 4 * (1 + EffectOffsets(mEffectStyle, mEffectDistance, offsets));
}

void UILabel::OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                     std::vector<engine::Color>& cols) {
    ProcessIfNeeded();
    SetUpLayout(mScale);
    if (!mLayout.hasFont()) return;
    mLayout.regionWidth = mWidth;
    mLayout.tint = drawingColor();
    // The buffers may already hold vertices; the offset, copies and rotation below touch those
    // from here on.
    const std::size_t start = verts.size();
    mLayout.Print(mProcessedText, verts, uvs, cols);
    ApplyOffset(verts, start);
    std::array<engine::Vector2, 8> offsets;
    const int copies = EffectOffsets(mEffectStyle, mEffectDistance, offsets);
    if (copies == 0) return;
    // The copies go first, so that the text draws over them.
    const std::size_t n = verts.size() - start;
    for (int k = 0; k < copies; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            // Taken by value, since push_back may reallocate verts.
            const engine::Vector3 v = verts[start + i];
            verts.push_back({v.x + offsets[std::size_t(k)].x, v.y + offsets[std::size_t(k)].y, v.z});
            uvs.push_back(uvs[start + i]);
            engine::Color c = mEffectColor;
            // Copies fade with the text: an effect alpha of 0.8 on a glyph at 0.5 gives 0.4.
            c.a *= cols[start + i].a;
            cols.push_back(c);
        }
    }
    const auto mid = std::ptrdiff_t(start + n);
    // Moves the first n vertices behind the copies: 8 text vertices and 8 shadow ones end up
    // shadow first. The three arrays turn by the same amount, or positions would lose their own
    // uvs and colours.
    std::rotate(verts.begin() + std::ptrdiff_t(start), verts.begin() + mid, verts.end());
    std::rotate(uvs.begin() + std::ptrdiff_t(start), uvs.begin() + mid, uvs.end());
    std::rotate(cols.begin() + std::ptrdiff_t(start), cols.begin() + mid, cols.end());
}

}  // namespace kez
