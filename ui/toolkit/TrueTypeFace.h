#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {
class Font;
}

namespace kez {

// The style a glyph is drawn in (the scripts' numbers).
enum class UIFontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// Metrics of one glyph of a dynamic font at one pixel size, in pixels: the
// pen advance (whole pixels, as the engine's character info gives it) and
// the glyph's box around the pen with y up from the baseline.
struct FaceGlyph {
    int advance = 0;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// A TrueType or OpenType face read from a dynamic font's bytes (FreeType).
// Metrics are unhinted outlines scaled to the size, so they depend on the
// font file alone. Bold is emboldened from the outline (it widens the
// advance); italic slants it (the advance stays).
class TrueTypeFace {
public:
    ~TrueTypeFace();
    TrueTypeFace(const TrueTypeFace&) = delete;
    TrueTypeFace& operator=(const TrueTypeFace&) = delete;

    // The face of these bytes, or null with the reason when they hold no face.
    static std::shared_ptr<TrueTypeFace> Load(std::vector<std::uint8_t> bytes, std::string* error = nullptr);
    // The face of an engine font's bytes, read once per font and kept until
    // the loop's reset; null for a font without usable bytes (reported once).
    static std::shared_ptr<TrueTypeFace> Of(const engine::Font& font);

    // The glyph of a code point, or null when the face has none.
    const FaceGlyph* Glyph(char32_t ch, int size, UIFontStyle style);
    // Distance from the top of a line to the baseline at a size.
    float Ascent(int size);
    const std::string& familyName() const { return family_; }
    // Unique for the process, never reused by another face.
    std::uint64_t serial() const { return serial_; }

    static void Reset();

private:
    TrueTypeFace() = default;
    bool SetSize(int size);

    std::vector<std::uint8_t> bytes_;
    std::uint64_t serial_ = 0;
    void* face_ = nullptr;  // FT_Face
    int size_ = -1;
    std::string family_;
    struct Cached {
        bool present = false;
        FaceGlyph glyph;
    };
    std::unordered_map<std::uint64_t, Cached> glyphs_;
    std::unordered_map<int, float> ascents_;
};

}  // namespace kez
