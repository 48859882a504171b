/*
 * Turns a sequence of markup words and tags into lines of a given width. Layout clears the old
 * result, takes a device and runs two passes: the first follows the tags as style state and
 * gathers measured chunks by paragraph, the second moves those chunks into lines and splits text
 * that does not fit. Nested blocks are compiled during the first pass, so the second sees them as
 * chunks of fixed size. Links are recorded in both passes, because splitting replaces chunks.
 * Merging neighbours of one style is a separate step on finished lines.
 */
#include "ui/richtext/DeviceChunkCollection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>

#include "ui/richtext/QsCompiler.h"
#include "ui/richtext/QsEngine.h"
#include "ui/richtext/Utf8.h"

namespace kez::quillset {

std::unordered_set<char32_t>& SharedUnicodeDictionary() {
    static auto* set = new std::unordered_set<char32_t>;  // read by pooled collections until exit
    return *set;
}

namespace {

const std::string kCodeFace = "code";

// Sizes read from markup stay in a range where positions cannot overflow.
constexpr int kMaxMarkupSize = 4096;
// Line tops stop growing here, so that a huge markup cannot overflow them.
constexpr std::int64_t kMaxLineTop = 1 << 29;

// An integer as written in markup: optional white space and sign, digits.
bool TryParseInt(std::string_view text, int& out) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    // from_chars accepts a minus sign but no plus, so the plus is taken off here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must reach the end of the text: "12px" fails, and so does a number too large for
    // int. On failure `out` keeps the caller's value, which callers use as their default.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

int ClampSize(int value, int low) { return std::clamp(value, low, kMaxMarkupSize); }

std::string Upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A missing attribute leaves the caller's value alone, so alignment carries over from the
// surroundings. An unknown horizontal value also keeps it, while an unknown vertical one becomes
// Bottom.
void ReadAlignment(const HtmlChunkTag& tag, TextAlign& align, VertAlign& valign) {
    if (const std::string* value = tag.GetAttr("ALIGN")) {
        const std::string v = Upper(*value);
        if (v == "LEFT") align = TextAlign::Left;
        else if (v == "RIGHT") align = TextAlign::Right;
        else if (v == "CENTER") align = TextAlign::Center;
        else if (v == "JUSTIFY") align = TextAlign::Justify;
        else QsEngine::Log(QsLogLevel::Warning, "Invalid attribute align: '{0}'", *value);
    }
    if (const std::string* value = tag.GetAttr("VALIGN")) {
        const std::string v = Upper(*value);
        if (v == "TOP") valign = VertAlign::Top;
        else if (v == "MIDDLE") valign = VertAlign::Middle;
        else if (v == "BOTTOM") valign = VertAlign::Bottom;
        else {
            QsEngine::Log(QsLogLevel::Warning, "Invalid attribute valign: '{0}'", *value);
            valign = VertAlign::Bottom;
        }
    }
}

// The view points into the tag's own string or into `fallback`, so it must not outlive either.
std::string_view AttrOr(const HtmlChunkTag& tag, std::string_view name, std::string_view fallback) {
    const std::string* value = tag.GetAttr(name);
    return value ? std::string_view(*value) : fallback;
}

// The largest k in [0, maxK] whose width fits `avail`, for widths that grow
// with k; searched from `guess` outwards. `fitWidth` gets the width of the
// result.
template <typename WidthOf>
std::size_t LargestFitting(std::size_t maxK, std::size_t guess, int avail, WidthOf&& widthOf, int& fitWidth) {
    // Throughout, `good` fits (or is 0) and `bad` does not fit (or is maxK + 1). With 10
    // characters of width 7, avail 50 and guess 7, the width 49 fits and 56 does not, so two
    // measurements settle on 7.
    std::size_t good = 0;
    std::size_t bad = maxK + 1;
    fitWidth = 0;
    const auto fits = [&](std::size_t k) {
        const int w = widthOf(k);
        if (w > avail) return false;
        fitWidth = w;
        return true;
    };
    // The guess may be 0 or past the end; the clamp needs maxK to be at least 1.
    guess = std::clamp<std::size_t>(guess, 1, maxK);
    if (fits(guess)) {
        good = guess;
        for (std::size_t step = 1; good + step < bad; step *= 2) {
            if (!fits(good + step)) {
                bad = good + step;
                break;
            }
            good += step;
        }
    } else {
        bad = guess;
        // Steps double on the way down as well. From a guess of 7 where only 3 fit, 6 and 4 are
        // tried and fail, the loop stops with bad = 4, and the halving below tries 2 and then 3.
        for (std::size_t step = 1; bad > step; step *= 2) {
            if (fits(bad - step)) {
                good = bad - step;
                break;
            }
            bad -= step;
        }
    }
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        if (fits(mid)) good = mid;
        else bad = mid;
    }
    return good;  // fitWidth is the width of the last k that fitted: good
}

}  // namespace

void DeviceChunkCollection::Clear() {
    for (DeviceChunkLine* line : Lines) line->Dispose();
    Lines.clear();
    Links.clear();
    // The paragraph records stay in the vector so that their storage serves the next layout; only
    // the count returns to zero. SecondPass empties the lists it has placed, so chunks found here
    // are ones it did not take over.
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        for (DeviceChunk* chunk : paragraphs_[i].chunks) chunk->Dispose();
        paragraphs_[i].chunks.clear();
    }
    paragraphCount_ = 0;
    fontStack_.clear();
    colorStack_.clear();
    // Chunks point to fonts without owning them, so the fonts are let go only after the chunks.
    loadedFonts_.clear();
    heldFont_.reset();
    dir = "ltr";
    device_.reset();
}

// Chunk and entry refer to each other, the chunk by index. Entries must therefore keep their
// positions while chunks still use them.
void DeviceChunkCollection::RecordLink(DeviceChunk* chunk, const std::string& link) {
    chunk->LinkIndex = static_cast<int>(Links.size());
    Links.emplace_back(chunk, link);
}

// The first pass: collects the chunks of each paragraph with its direction
// and alignment, and lays out nested blocks.
class DeviceChunkCollection::FirstPass {
public:
    FirstPass(DeviceChunkCollection& c, const LayoutInput& in) : c_(c), in_(in) {
        // This load comes while font_ is still null, so a device without the default font yields a
        // generic one and font_ is set from here on.
        defaultFont_ = LoadFont(QsEngine::DefaultFontFace, QsEngine::DefaultFontSize, false, false);
        font_ = in.font ? in.font : defaultFont_;
        // A fully transparent black stands for "no colour given".
        color_ = in.color == QsColor::RGBA(0, 0, 0, 0) ? QsEngine::DefaultColor : in.color;
        effectColor_ = QsEngine::DefaultColor;
        id_ = in.id;
        align_ = in.align;
        valign_ = in.valign;
        Current().chunks.clear();
    }

    // Runs to the end of the sequence or to the closing spin of this block;
    // gives the font in force at the end.
    QsFont* Run() {
        const HtmlChunkCollection& chunks = *in_.chunks;
        // A reference to the caller's position: a nested block moves it forward, and the enclosing
        // block goes on just behind the closing spin.
        std::size_t& index = *in_.index;
        while (index < chunks.Count()) {
            HtmlChunk* chunk = chunks[index++];
            if (chunk->IsWord()) {
                Word(static_cast<HtmlChunkWord*>(chunk)->Text);
            } else if (!Tag(*static_cast<HtmlChunkTag*>(chunk))) {
                break;
            }
        }
        // An empty last paragraph is not closed, so a break at the very end adds no blank line:
        // "a" and a break give one paragraph.
        if (!Current().chunks.empty()) CloseParagraph();
        return font_;
    }

private:
    Paragraph& Current() {
        if (c_.paragraphs_.size() <= c_.paragraphCount_) c_.paragraphs_.emplace_back();
        return c_.paragraphs_[c_.paragraphCount_];
    }
    // The paragraph gets the direction and alignment in force when it closes. A tag that changes
    // them for the text after it must close the paragraph first.
    void CloseParagraph() {
        Paragraph& p = Current();
        p.dir = c_.dir;
        p.align = align_;
        p.valign = valign_;
        ++c_.paragraphCount_;
        // Current may grow the vector and move the records, so `p` is not to be used from here on.
        Current().chunks.clear();
    }
    void Append(DeviceChunk* chunk) { Current().chunks.push_back(chunk); }

    // The device's font, asked once per style in a layout.
    QsFont* LoadFont(std::string_view face, int size, bool bold, bool italic) {
        for (const auto& [key, font] : c_.loadedFonts_) {
            if (key.Size == size && key.Bold == bold && key.Italic == italic && key.Face == face) return font.get();
        }
        std::shared_ptr<QsFont> font = c_.device_->LoadFont(std::string(face), size, bold, italic);
        // When the device has no such font, the font in force is kept. It is not stored under the
        // requested key, so the device is asked again next time.
        if (!font && font_) return font_;
        if (!font) font = std::make_shared<QsEngine::GenericFont>(std::string(face), size, bold, italic);
        c_.loadedFonts_.push_back({FontKey{std::string(face), size, bold, italic}, font});
        return font.get();
    }
    // The font, bold, italic and code tags share this stack, and a closing tag takes off the
    // latest entry whatever its name. After opening b and then i, closing b returns to the bold
    // font.
    void PushFont(QsFont* font) {
        c_.fontStack_.push_back(font_);
        font_ = font;
    }
    void PopFont() {
        if (c_.fontStack_.empty()) {
            // A closing tag without an opening one falls back to the default font, not to the font
            // the block was given.
            font_ = defaultFont_;
        } else {
            font_ = c_.fontStack_.back();
            c_.fontStack_.pop_back();
        }
    }

    void Word(std::string& text) {
        DeviceChunkDrawText* chunk = nullptr;
        if (effect_ != DrawTextEffect::None) {
            auto* e = OP<DeviceChunkDrawTextEffect>::Shared().Acquire();
            e->Effect = effect_;
            e->EffectColor = effectColor_;
            e->EffectAmount = effectAmount_;
            chunk = e;
        } else {
            chunk = OP<DeviceChunkDrawText>::Shared().Acquire();
        }
        chunk->Id = id_;
        // Swapping saves a copy but empties the source word, so it is done only when the input
        // says its words may be taken.
        if (in_.wordsMovable) chunk->Text.swap(text);
        else chunk->Text = text;
        chunk->Font = font_;
        chunk->Color = color_;
        chunk->Deco = deco_;
        // True when the decoration differs from that of the text before it in this block: a plain
        // word followed by two underlined ones gives false, true, false. Images in between do not
        // count.
        chunk->DecoStop = hasEarlierText_ && lastTextDeco_ != deco_;
        hasEarlierText_ = true;
        lastTextDeco_ = deco_;
        // Tells that a word came directly before, without a break, paragraph tag, picture or
        // nested block between; merging puts a space there.
        chunk->PrevIsWord = wordFlag_;
        chunk->MeasureSize();
        if (hasLink_) c_.RecordLink(chunk, link_);
        Append(chunk);
        wordFlag_ = true;
    }

    // False when the tag ends this block's sequence.
    bool Tag(const HtmlChunkTag& tag) {
        using Name = HtmlChunkTag::Name;
        const bool opening = !tag.IsClosing;
        switch (tag.TagName()) {
            case Name::Font:
                // A self-closing style tag is skipped, since no closing tag would follow to undo
                // it.
                if (tag.IsSingle) break;
                if (opening) {
                    c_.colorStack_.push_back(color_);
                    int size = font_->Size;
                    // A missing or unreadable size leaves the current font's size in place, and a
                    // size of 0 is raised to 1.
                    if (const std::string* v = tag.GetAttr("size"); v && TryParseInt(*v, size)) {
                        size = ClampSize(size, 1);
                    }
                    PushFont(LoadFont(AttrOr(tag, "face", font_->Face), size, font_->Bold, font_->Italic));
                    color_ = QsColor::Parse(AttrOr(tag, "color", ""), color_);
                } else {
                    PopFont();
                    color_ = c_.colorStack_.empty() ? QsEngine::DefaultColor : c_.colorStack_.back();
                    if (!c_.colorStack_.empty()) c_.colorStack_.pop_back();
                }
                break;
            case Name::B:
            case Name::I:
            case Name::Code:
                if (tag.IsSingle) break;
                if (opening) {
                    // Styles add up: i inside b gives bold italic, and code changes the face but
                    // keeps both.
                    const bool bold = font_->Bold || tag.TagName() == Name::B;
                    const bool italic = font_->Italic || tag.TagName() == Name::I;
                    const std::string& face = tag.TagName() == Name::Code ? kCodeFace : font_->Face;
                    PushFont(LoadFont(face, font_->Size, bold, italic));
                } else {
                    PopFont();
                }
                break;
            case Name::U:
            case Name::S:
            case Name::Strike: {
                if (tag.IsSingle) break;
                const DrawTextDeco bit = tag.TagName() == Name::U ? DrawTextDeco::Underline : DrawTextDeco::Strike;
                // A decoration is one bit, not a count, so a single closing tag ends it however
                // often it was opened.
                deco_ = opening ? deco_ | bit : WithoutDeco(deco_, bit);
                break;
            }
            case Name::A:
                if (tag.IsSingle) break;
                if (opening) {
                    id_ = AttrOr(tag, "id", "");
                    const std::string* href = tag.GetAttr("href");
                    // An anchor without href takes the link colour but records no link.
                    hasLink_ = href != nullptr;
                    link_ = href ? *href : std::string();
                    c_.colorStack_.push_back(color_);
                    color_ = QsEngine::DefaultLinkColor;
                } else {
                    hasLink_ = false;
                    link_.clear();
                    id_.clear();
                    // With an empty stack the colour stays as it is, unlike the closing font tag,
                    // which then returns to the default.
                    if (!c_.colorStack_.empty()) {
                        color_ = c_.colorStack_.back();
                        c_.colorStack_.pop_back();
                    }
                }
                break;
            case Name::Effect:
                if (tag.IsSingle) break;
                if (opening) {
                    Effect(tag);
                } else {
                    effect_ = DrawTextEffect::None;
                }
                break;
            case Name::Img:
                if (!opening) return Unsupported(tag);
                Image(tag);
                break;
            case Name::Br:
                // The paragraph is closed even when empty, and SecondPass makes a line for each
                // paragraph. Two breaks between "a" and "b" thus give three paragraphs, the middle
                // one a blank line.
                CloseParagraph();
                NewProvisionalLine();
                wordFlag_ = false;
                break;
            case Name::P:
                wordFlag_ = false;
                id_.clear();
                if (!opening) break;
                // Closing comes before the new attributes are read, so they do not reach the text
                // before the tag. At the very start there is nothing to close, and no blank line
                // appears. The closing p ends no paragraph; the next opening one or the end of the
                // block does.
                if (!Current().chunks.empty() || c_.paragraphCount_ > 0) CloseParagraph();
                id_ = AttrOr(tag, "id", "");
                c_.dir = AttrOr(tag, "dir", "");
                // Direction returns to left-to-right when the tag names none, whereas alignment
                // carries over from the paragraph before.
                if (c_.dir.empty()) c_.dir = "ltr";
                NewProvisionalLine();
                ReadAlignment(tag, align_, valign_);
                break;
            case Name::Spin:
                if (!opening) return ClosingSpin();
                if (tag.IsSingle) return Unsupported(tag);
                Spin(tag);
                break;
            default: return Unsupported(tag);
        }
        return true;
    }

    static bool Unsupported(const HtmlChunkTag& tag) {
        QsEngine::Log(QsLogLevel::Error, "Unsupported html tag {0}", (tag.IsClosing ? "/" : "") + tag.Tag);
        return true;
    }

    // An unknown name keeps the effect in force, though its amount and colour can still be changed
    // by the attributes. Without a name the effect is an outline.
    void Effect(const HtmlChunkTag& tag) {
        const std::string_view effectName = AttrOr(tag, "name", "outline");
        if (effectName == "shadow") {
            effect_ = DrawTextEffect::Shadow, effectColor_ = QsColor::RGBA(0, 0, 0, 80), effectAmount_ = 1;
        } else if (effectName == "outline") {
            effect_ = DrawTextEffect::Outline, effectColor_ = QsColor::RGBA(255, 255, 255, 80), effectAmount_ = 1;
        }
        if (const std::string* amount = tag.GetAttr("amount")) {
            int value = 0;
            if (TryParseInt(*amount, value)) {
                effectAmount_ = std::clamp(value, -kMaxMarkupSize, kMaxMarkupSize);
            } else {
                QsEngine::Log(QsLogLevel::Error, "Invalid numeric value: {0}", *amount);
            }
        }
        if (const std::string* color = tag.GetAttr("color")) effectColor_ = QsColor::Parse(*color);
    }

    // Gives -1 for a missing or unreadable number; Image treats negative sizes as not given.
    static int IntAttr(const HtmlChunkTag& tag, std::string_view name) {
        int value = -1;
        const std::string* text = tag.GetAttr(name);
        if (!text || !TryParseInt(*text, value)) return -1;
        return value;
    }

    void Image(const HtmlChunkTag& tag) {
        const int width = IntAttr(tag, "width");
        const int height = IntAttr(tag, "height");
        auto image = c_.device_->LoadImage(std::string(AttrOr(tag, "src", "")), IntAttr(tag, "fps"));
        if (!image) image = std::make_shared<QsEngine::GenericImage>();
        auto* chunk = OP<DeviceChunkDrawImage>::Shared().Acquire();
        chunk->Image = std::move(image);
        chunk->MeasureSize();
        // A given size replaces the picture's own, so this has to follow MeasureSize. A width of 0
        // counts as given, while -5 keeps the measured width.
        if (width >= 0) chunk->Rect.Width = ClampSize(width, 0);
        if (height >= 0) chunk->Rect.Height = ClampSize(height, 0);
        // Pictures and nested blocks need the font too: its space width is used when they are
        // tried on the provisional line.
        chunk->Font = font_;
        chunk->Id = AttrOr(tag, "id", "");
        if (hasLink_) c_.RecordLink(chunk, link_);
        Append(chunk);
        TryOnProvisionalLine(*chunk);
        wordFlag_ = false;
    }

    void Spin(const HtmlChunkTag& tag) {
        if (in_.depth >= kMaxSpinDepth) {
            QsEngine::Log(QsLogLevel::Warning, "spin nested deeper than {0} is laid out in its enclosing block",
                          kMaxSpinDepth);
            // The content flows on in this block, so the matching closing tag must be swallowed;
            // the count lets ClosingSpin tell it from the tag that ends the block.
            ++ignoredSpins_;
            return;
        }
        int width = 0;
        if (const std::string* text = tag.GetAttr("width"); !text || !TryParseInt(*text, width)) width = 0;
        // Without a width the block takes what pictures and blocks have left on the provisional
        // line; words are not counted there. In a block of 300 with a picture of 100 and spaces of
        // 5, that is 300 - 105 - 5 = 190.
        if (width == 0) width = provisional_.exists ? ProvisionalAvail() - font_->WhiteSize() : in_.width;
        width = std::min(width, in_.width);
        if (width <= 0) {
            QsEngine::Log(QsLogLevel::Warning, "spin width is not given");
            ++ignoredSpins_;
            return;
        }
        id_ = AttrOr(tag, "id", "");
        TextAlign align = align_;
        VertAlign valign = valign_;
        ReadAlignment(tag, align, valign);
        auto* chunk = OP<DeviceChunkDrawCompiled>::Shared().Acquire();
        // The copy keeps the pointers to the sequence and the position, so the nested compile
        // reads on from the word or tag after this one.
        LayoutInput nested = in_;
        nested.width = width;
        nested.lineGap = c_.lineGap;
        nested.id = id_;
        nested.font = font_;
        nested.heldFont.reset();
        nested.color = color_;
        nested.align = align;
        nested.valign = valign;
        nested.depth = in_.depth + 1;
        nested.device = c_.device_;
        // This consumes everything up to the closing spin, and the chunk has a size to measure
        // only afterwards.
        chunk->compiled->CompileChunks(nested);
        chunk->MeasureSize();
        chunk->Font = font_;
        if (hasLink_) c_.RecordLink(chunk, link_);
        Append(chunk);
        TryOnProvisionalLine(*chunk);
        wordFlag_ = false;
    }

    // Closes an ignored spin first, then ends the nested block by returning false. At the
    // outermost level a stray closing tag is logged and skipped.
    bool ClosingSpin() {
        if (ignoredSpins_ > 0) {
            --ignoredSpins_;
            return true;
        }
        if (in_.depth > 0) return false;
        QsEngine::Log(QsLogLevel::Warning, "Ignoring closing spin without an open block");
        return true;
    }

    void NewProvisionalLine() { provisional_ = ProvisionalLine{true, true, 0, 0}; }
    int ProvisionalAvail() const {
        if (provisional_.empty) return in_.width;
        // Extents are 64-bit sums, so the remainder is held at INT_MIN before it is narrowed.
        return static_cast<int>(
            std::max<std::int64_t>(INT_MIN, in_.width - (provisional_.extent + provisional_.lastWhite)));
    }
    void TryOnProvisionalLine(const DeviceChunk& chunk) {
        if (!provisional_.exists) NewProvisionalLine();
        const std::int64_t w = chunk.Rect.Width;
        const int white = chunk.Font ? chunk.Font->WhiteSize() : 0;
        // A chunk that does not fit starts the line over. At width 300, an extent of 200 plus a
        // space of 5 and a chunk of 120 makes 325, so the extent becomes 120.
        if (!provisional_.empty && provisional_.extent + provisional_.lastWhite + w <= in_.width) {
            provisional_.extent += provisional_.lastWhite + w;
        } else {
            provisional_.extent = w;
        }
        provisional_.empty = false;
        provisional_.lastWhite = white;
    }

    DeviceChunkCollection& c_;
    const LayoutInput& in_;
    QsFont* defaultFont_ = nullptr;
    QsFont* font_ = nullptr;
    QsColor color_;
    DrawTextEffect effect_ = DrawTextEffect::None;
    QsColor effectColor_;
    int effectAmount_ = 1;
    DrawTextDeco deco_ = DrawTextDeco::None;
    DrawTextDeco lastTextDeco_ = DrawTextDeco::None;
    bool hasEarlierText_ = false;
    bool hasLink_ = false;
    std::string link_;
    std::string id_;
    TextAlign align_;
    VertAlign valign_;
    bool wordFlag_ = false;
    int ignoredSpins_ = 0;
    ProvisionalLine provisional_;
};

void DeviceChunkCollection::Layout(const LayoutInput& input) {
    // Clear also resets the device, held font and direction, so it has to come before they are set
    // below.
    Clear();
    lineGap = input.lineGap;
    dir = "ltr";
    width_ = input.width;
    // One device per top-level compile; nested blocks share it, so nothing
    // releases the fonts and pictures the outer layout still holds.
    if (input.device) {
        device_ = input.device;
    } else {
        device_ = QsEngine::MakeDevice();
        QsEngine::RegisterDevice(device_);
    }
    heldFont_ = input.heldFont;
    // The first pass ends before the second starts, and its last font gives the height of new
    // lines until some text has been placed.
    SecondPass(FirstPass(*this, input).Run());
}

// Finishes the previous line and starts the next below it. The new top uses the previous line's
// height, so nothing may be added to that line afterwards: top 40, height 20 and gap 3 give 63.
DeviceChunkLine* DeviceChunkCollection::NewLine(DeviceChunkLine* previous, const Paragraph& paragraph,
                                                const QsFont* font) {
    if (previous) {
        previous->AlignHorizontally(previous->Align);
        previous->AlignVertically(previous->VAlign);
    }
    DeviceChunkLine* line = OP<DeviceChunkLine>::Shared().Acquire();
    line->Y = previous ? static_cast<int>(std::min<std::int64_t>(
                             kMaxLineTop, std::int64_t{previous->Y} + previous->Height + lineGap))
                       : 0;
    line->MaxWidth = width_;
    line->Dir = paragraph.dir;
    line->Align = paragraph.align;
    line->VAlign = paragraph.valign;
    // Starting with the font's line spacing gives an empty paragraph the height of a text line.
    line->Height = font ? font->LineSpacing() : 0;
    Lines.push_back(line);
    return line;
}

void DeviceChunkCollection::SecondPass(const QsFont* endFont) {
    previousLinks_.clear();
    // The first pass's links move aside and Links is built anew for the chunks that end up in
    // lines. previousLinks_ does not change during the pass, so pointers to its strings stay
    // valid.
    std::swap(previousLinks_, Links);
    bool spacing = false;
    const QsFont* lineFont = endFont;
    DeviceChunkLine* line = nullptr;
    for (std::size_t p = 0; p < paragraphCount_; ++p) {
        Paragraph& paragraph = paragraphs_[p];
        dir = paragraph.dir;
        line = NewLine(line, paragraph, lineFont);
        const bool rtl = line->IsRtl();
        const std::size_t n = paragraph.chunks.size();
        for (std::size_t i = 0; i < n; ++i) {
            // A right-to-left paragraph is taken from its last chunk to its first.
            DeviceChunk*& slot = paragraph.chunks[rtl ? n - 1 - i : i];
            // The paragraph gives the chunk up here; from now on it either goes into a line or is
            // disposed.
            DeviceChunk* chunk = std::exchange(slot, nullptr);
            const std::string* link =
                chunk->LinkIndex >= 0 ? &previousLinks_[static_cast<std::size_t>(chunk->LinkIndex)].second : nullptr;
            // The index belongs to the old list and must not be used with the new one.
            chunk->LinkIndex = -1;
            const auto kind = chunk->GetKind();
            if (kind == DeviceChunk::Kind::Text || kind == DeviceChunk::Kind::TextEffect) {
                PlaceText(static_cast<DeviceChunkDrawText*>(chunk), link, paragraph, line, spacing, lineFont);
                continue;
            }
            // A picture or nested block cannot be split, so it gets a second try on a new line. If
            // that fails as well, it is logged and dropped, and the new line stays.
            if (!line->AddChunk(chunk, spacing)) {
                line->IsFull = true;
                line = NewLine(line, paragraph, lineFont);
                if (!line->AddChunk(chunk, spacing)) {
                    QsEngine::Log(QsLogLevel::Error,
                                  kind == DeviceChunk::Kind::Image
                                      ? "Could not fit image into line. Image is too big: {0}"
                                      : "Could not fit spin into line. Word is too big: {0}",
                                  chunk->Rect.ToString());
                    chunk->Dispose();
                    continue;
                }
            }
            if (link) RecordLink(chunk, *link);
        }
        paragraph.chunks.clear();
    }
    // NewLine aligns a line only when another follows, so the last one is aligned here.
    if (line) {
        line->AlignHorizontally(line->Align);
        line->AlignVertically(line->VAlign);
    }
    paragraphCount_ = 0;
    previousLinks_.clear();
}

// Puts one text chunk into the current line, either whole or cut into pieces over several lines.
// `line`, `spacing` and `lineFont` are references because the caller goes on from where this text
// ended. A chunk placed whole is handed to the line itself; a split one is replaced by new pieces
// and disposed.
void DeviceChunkCollection::PlaceText(DeviceChunkDrawText* chunk, const std::string* link, const Paragraph& paragraph,
                                      DeviceChunkLine*& line, bool& spacing, const QsFont*& lineFont) {
    const std::string& text = chunk->Text;
    const QsFont& font = *chunk->Font;
    const bool rtl = line->IsRtl();
    // Most chunks fit where they stand and are placed whole, as they are.
    if (chunk->Rect.Width <= line->AvailWidth(&font) && line->AddChunk(chunk, spacing)) {
        if (link) RecordLink(chunk, *link);
        spacing = true;
        lineFont = chunk->Font;
        return;
    }
    // Where each character starts (a stray continuation byte stays with the
    // character before it), and the end.
    boundaries_.resize(text.size() + 2);
    std::size_t n = 0;
    // Entry 0 is set even for an empty text, which then counts as one character with start and end
    // both 0; the two extra places in the vector cover that case.
    boundaries_[n++] = 0;
    for (std::size_t pos = 1; pos < text.size(); ++pos) {
        boundaries_[n] = pos;
        // The position is always written but kept only when the byte starts a character. For the
        // bytes 61 C3 A9 the starts are 0 and 1, n is 2, and the end is 3.
        n += (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
    }
    boundaries_[n] = text.size();
    const auto& b = boundaries_;
    // The average character width, used only to guess where to cut: 120 over 10 characters is 12,
    // so 50 units of room suggest 4.
    const double advance = n > 0 ? static_cast<double>(chunk->Rect.Width) / static_cast<double>(n) : 0.0;
    const auto codeAt = [&](std::size_t i) { return DecodeUtf8(text, b[i]).code; };
    std::size_t lo = 0;
    std::size_t hi = n;
    bool wholeMeasured = true;  // chunk->Rect.Width is the width of [lo, hi)
    // [lo, hi) is the text not yet placed. Left-to-right lines take pieces from its front,
    // right-to-left ones from its back.
    while (lo < hi) {
        const std::size_t count = hi - lo;
        const int avail = line->AvailWidth(&font);
        const bool lineEmpty = line->Chunks.empty();
        const auto piece = [&](std::size_t k) {
            return rtl ? std::string_view(text).substr(b[hi - k], b[hi] - b[hi - k])
                       : std::string_view(text).substr(b[lo], b[lo + k] - b[lo]);
        };
        std::size_t k = count;
        int width = chunk->Rect.Width;
        // The known width spares a measurement until the first piece is cut off; after that it no
        // longer describes the rest.
        if (!wholeMeasured || width > avail) {
            const std::size_t guess =
                advance > 0 ? static_cast<std::size_t>(std::max(0.0, static_cast<double>(avail) / advance)) : count;
            k = LargestFitting(
                count, guess, avail, [&](std::size_t j) { return font.Measure(piece(j)).Width; }, width);
            if (k < count) {
                // A piece that cannot start here, or that would split a run of
                // kept-together characters, starts on a new line instead.
                bool moveOn = k == 0;
                // Looks at the first character beyond the cut. If it is a kept one, the cut moves
                // back to just after the last character in the piece that is not. With two
                // ordinary characters, then three kept ones, and room for 4, the piece shrinks to
                // 2 and the run stays whole.
                if (k > 0 && IsKept(codeAt(rtl ? hi - k - 1 : lo + k))) {
                    std::size_t keep = 0;
                    if (rtl) {
                        for (std::size_t i = hi - k; i < hi; ++i) {
                            if (!IsKept(codeAt(i))) {
                                keep = hi - i;
                                break;
                            }
                        }
                    } else {
                        for (std::size_t i = lo + k; i-- > lo;) {
                            if (!IsKept(codeAt(i))) {
                                keep = i - lo + 1;
                                break;
                            }
                        }
                    }
                    if (keep > 0 && keep != k) {
                        k = keep;
                        width = font.Measure(piece(k)).Width;
                    } else if (keep == 0) {
                        moveOn = true;
                    }
                }
                // Moving on is tried only from a line that holds something. On an empty line the
                // run is split after all, which keeps this loop from adding lines forever.
                if (moveOn && !lineEmpty) {
                    line = NewLine(line, paragraph, lineFont);
                    continue;
                }
                if (k == 0) {
                    k = 1;  // wider than the whole line: it overflows alone
                    width = font.Measure(piece(1)).Width;
                }
            }
        }
        // Each piece is a new chunk with the same style, and further down each gets its own link
        // entry.
        DeviceChunkDrawText* part = chunk->NewPiece();
        part->Text.assign(piece(k));
        part->Rect.Width = width;
        part->Rect.Height = font.LineSpacing();
        if (!line->AddChunk(part, spacing, /*force=*/true)) {
            line = NewLine(line, paragraph, lineFont);
            line->AddChunk(part, spacing, true);
        }
        if (link) RecordLink(part, *link);
        spacing = true;
        lineFont = chunk->Font;
        if (rtl) hi -= k;
        else lo += k;
        wholeMeasured = false;
        // Whatever remains did not fit, so it starts on a new line.
        if (lo < hi) line = NewLine(line, paragraph, lineFont);
    }
    // `text` refers to a member of this chunk, so the chunk can go only after the last piece is
    // copied.
    chunk->Dispose();
}

// Packs each line's chunks in place: `kept` is the last chunk that stays, and each later one
// either joins it or moves up behind it.
void DeviceChunkCollection::MergeSameTextChunks() {
    for (DeviceChunkLine* line : Lines) {
        auto& chunks = line->Chunks;
        if (chunks.size() < 2) continue;
        const bool rtl = line->IsRtl();
        std::size_t kept = 0;
        for (std::size_t i = 1; i < chunks.size(); ++i) {
            DeviceChunk* prevChunk = chunks[kept];
            DeviceChunk* curChunk = chunks[i];
            const bool textPair =
                prevChunk->GetKind() == curChunk->GetKind() && (curChunk->GetKind() == DeviceChunk::Kind::Text ||
                                                                curChunk->GetKind() == DeviceChunk::Kind::TextEffect);
            if (textPair) {
                auto* prev = static_cast<DeviceChunkDrawText*>(prevChunk);
                auto* cur = static_cast<DeviceChunkDrawText*>(curChunk);
                const std::string* prevLink = LinkOf(*prev);
                const std::string* curLink = LinkOf(*cur);
                // Links are compared by their text, so neighbouring anchors with the same target
                // can merge. A chunk with a link does not merge with one without.
                const bool sameLink = prevLink && curLink ? *prevLink == *curLink : prevLink == curLink;
                // The merged chunk keeps the previous one's DecoStop, so a pair where only the
                // later chunk has it set stays separate.
                if (sameLink && prev->SameStyle(*cur) && !(!prev->DecoStop && cur->DecoStop)) {
                    // The gap between the two belongs to the later word in
                    // markup order: the current one, or in a right-to-left
                    // line the previous one.
                    const bool gap = rtl ? prev->PrevIsWord : cur->PrevIsWord;
                    if (rtl) {
                        prev->Text = cur->Text + (gap ? " " : "") + prev->Text;
                        // In a right-to-left line the current chunk supplies the left edge and the
                        // beginning of the text, so its position and PrevIsWord replace the
                        // previous ones.
                        prev->Rect.X = cur->Rect.X;
                        prev->PrevIsWord = cur->PrevIsWord;
                    } else {
                        if (gap) prev->Text += ' ';
                        prev->Text += cur->Text;
                    }
                    // Widths add up with one ordinary space when there is a gap: 30 and 20 with a
                    // space of 5 give 55.
                    prev->Rect.Width += (gap ? prev->Font->WhiteSize() : 0) + cur->Rect.Width;
                    // The merged chunk ends where the current one did.
                    prev->ExtraSpace = cur->ExtraSpace;
                    // The entry stays with a null chunk instead of being erased, so that the
                    // indices held by other chunks remain right.
                    if (cur->LinkIndex >= 0) Links[static_cast<std::size_t>(cur->LinkIndex)].first = nullptr;
                    cur->Dispose();
                    continue;
                }
            }
            chunks[++kept] = curChunk;
        }
        // Cuts off the tail, whose pointers have by now moved up or been disposed.
        chunks.resize(kept + 1);
    }
}

}  // namespace kez::quillset
