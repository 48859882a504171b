/*
 * Turns finger strokes into black pixels on a texture and keeps a running count of them. Update
 * maps the touch to pad pixels through FixPosition and hands DrawTex the segment from the previous
 * point; DrawTex paints into colors_, the working copy of the texture, and WriteBack uploads it.
 * Init or Clear must have filled colors_ first, or Paintable turns the stroke down. Strokes stay
 * in the texture until Save or Clear writes its raw data to the file that Init reads.
 */
#include "characters/brush/Brush.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/FileUtils.h"
#include "core/KEZLog.h"
#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/io/AtomicFile.h"

namespace kez {
namespace {

using engine::Vector2;
using engine::Vector3;

constexpr std::string_view kTag = "Brush";
constexpr float kReferenceWidth = 1080;

bool Finite(float v) { return std::isfinite(v); }
bool Finite(Vector2 v) { return Finite(v.x) && Finite(v.y); }
bool Finite(Vector3 v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

bool Refuse(std::string_view what, std::string_view value) {
    KEZLog::Error(kTag, "refused {0} {1}", what, value);
    return false;
}

std::string Text(float v) { return std::to_string(v); }
std::string Text(Vector2 v) { return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")"; }

// The integer range [lo, hi) of a box side: clamped to [0, limit] first, so
// that truncation toward zero stays inside the texture.
void Side(float lo, float hi, float limit, int& from, int& to) {
    from = static_cast<int>(std::clamp(lo, 0.0f, limit));
    to = static_cast<int>(std::clamp(hi, 0.0f, limit));
}

}  // namespace

bool Brush::SetRapid(float radius) {
    if (!Finite(radius)) return Refuse("rapid", Text(radius));
    rapid_ = radius;
    return true;
}

bool Brush::SetStandardSize(Vector2 size) {
    // GetPercent divides by both parts, so neither may be 0.
    if (!Finite(size) || size.x <= 0 || size.y <= 0) return Refuse("standardSize", Text(size));
    standardSize_ = size;
    return true;
}

bool Brush::SetTexSize(Vector2 size) {
    if (!Finite(size) || size.x <= 0 || size.y <= 0) return Refuse("texSize", Text(size));
    texSize_ = size;
    return true;
}

bool Brush::SetOffset(Vector2 offset) {
    if (!Finite(offset)) return Refuse("offset", Text(offset));
    offset_ = offset;
    return true;
}

bool Brush::SetMaxPercent(float share) {
    if (!Finite(share)) return Refuse("maxPercent", Text(share));
    maxPercent_ = share;
    return true;
}

float Brush::GetPercent() const {
    // The default 1080 x 1560 gives 540 x 780 = 421200 pixels, so 210600 black ones make 0.5.
    return static_cast<float>(blackCount_) / ((standardSize_.x * 0.5f) * (standardSize_.y * 0.5f));
}

void Brush::Start() { Init(); }

std::optional<std::vector<std::uint8_t>> Brush::ReadPadFile(std::size_t expected) const {
    std::optional<std::string> full = FileUtils::FileDataPath(kDataFile);
    // Saves killed half-way leave their temporary files beside the pad.
    if (full) engine::AtomicFile::RemoveStaleTemporaries(*full);
    std::error_code ec;
    // With ec the query does not throw; a path that is missing or cannot be examined counts as no
    // directory.
    if (full && std::filesystem::is_directory(*full, ec)) {
        KEZLog::Error(kTag, "ignored {0}: it is a directory", *full);
        return std::nullopt;
    }
    if (!FileUtils::IsFileInData(kDataFile)) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = FileUtils::ReadFileBytesInData(kDataFile);
    // The file has no header, so its length is what tells whether it fits: 540 x 780 in RGBA32
    // without further levels takes 1684800 bytes.
    if (bytes && bytes->size() != expected) {
        KEZLog::Error(kTag, "ignored {0}: it holds {1} bytes, the pad's {2} x {3} {4} texture {5}",
                      full.value_or(std::string(kDataFile)), bytes->size(), tex_->width(), tex_->height(),
                      engine::TextureFormatName(tex_->format()), expected);
        return std::nullopt;
    }
    return bytes;
}

void Brush::Init() {
    // Set first: a call without a texture uses up the single load.
    if (inited_) return;
    inited_ = true;
    if (!tex_) return;
    const std::vector<std::uint8_t>& raw = tex_->GetRawTextureData();
    if (auto bytes = ReadPadFile(raw.size())) texData_ = std::move(bytes);
    // texData_ can already be set here without a file being read: a Save before Init fills it,
    // perhaps from a texture of another size.
    if (texData_ && texData_->size() != raw.size()) {
        KEZLog::Error(kTag, "ignored pad data of {0} bytes for a texture of {1}", texData_->size(), raw.size());
        texData_.reset();
    }
    if (!texData_) texData_ = raw;
    texDataStamp_ = 0;  // loading and applying it moves the stamp on
    tex_->LoadRawTextureData(*texData_);
    tex_->Apply();
    // Read back after the load, so that colors_ and the black count match what the texture now
    // holds. Red alone decides what is black.
    colors_ = tex_->GetPixels();
    for (const engine::Color& c : *colors_)
        if (c.r < 0.5f) ++blackCount_;
}

void Brush::WritePadFile() {
    // Written straight from the texture; texData keeps a copy of it, taken
    // again only when the texels have changed since (a pad saved twice).
    const std::vector<std::uint8_t>& raw = tex_->GetRawTextureData();
    FileUtils::WriteFile(kDataFile, raw);
    if (!texData_ || tex_->texelStamp() != texDataStamp_) {
        texData_ = raw;
        texDataStamp_ = tex_->texelStamp();
    }
}

bool Brush::Writable() const {
    // An unreadable texture has no raw data: writing it would replace the
    // pad's file with nothing.
    if (tex_->isReadable()) return true;
    KEZLog::Error(kTag, "{0} kept: the texture is not readable", std::string(kDataFile));
    return false;
}

void Brush::Save() {
    if (!tex_) {
        KEZLog::Warning(kTag, "nothing to save: the pad has no texture");
        return;
    }
    if (!Writable()) return;
    WritePadFile();
}

void Brush::Clear() {
    if (!tex_ || !Writable()) return;
    // Sized from the current texture, so clearing also makes a pad paintable whose texture was
    // swapped for one of another size.
    colors_.emplace(static_cast<std::size_t>(tex_->width()) * static_cast<std::size_t>(tex_->height()),
                    engine::Color::white());
    tex_->SetPixels(*colors_);
    tex_->Apply();
    WritePadFile();
    blackCount_ = 0;
}

std::optional<Vector3> Brush::FixPosition(Vector2 screen) const {
    const float width = static_cast<float>(engine::Screen::width());
    if (!(width > 0)) return std::nullopt;
    const float k = kReferenceWidth / width;
    const float h = static_cast<float>(engine::Screen::height()) * kReferenceWidth / width;
    // The pad is centred on the screen, then shifted by offset_; taking its corner away leaves a
    // position within the pad. On a 540 x 960 screen k is 2 and h is 1920, so the default corner
    // is (0, 234) and a touch at (270, 480) becomes (540, 726), then pixel (270, 363) after the
    // halving below.
    float x = k * screen.x - (offset_.x + (kReferenceWidth - texSize_.x) / 2);
    float y = k * screen.y - (offset_.y + (h - texSize_.y) / 2);
    x = standardSize_.x * x / texSize_.x;
    y = standardSize_.y * y / texSize_.y;
    return Vector3(x * 0.5f, y * 0.5f, 0);
}

bool Brush::InRange(Vector3 start, Vector3 end, Vector3 pos, float r) {
    const float r2 = r * r;
    const Vector3 segment = end - start;
    const Vector3 d = segment.normalized();
    const Vector3 v = pos - start;
    // t is how far along the segment pos projects. From (0, 0) to (10, 0) with r = 2, pos (4, 1)
    // has t = 4: 16/4 is below 100/4 and the squared distance across, 1/4, is below 1, so it is
    // inside. For a single point d is zero, and the last test alone decides, giving a disc. With r
    // = 0 each comparison fails, since the ratios are infinite or NaN.
    const float t = Vector3::Dot(d, v);
    if (t < 0 && v.sqrMagnitude() / r2 < 1) return true;
    if (t >= 0 && t * t / r2 < segment.sqrMagnitude() / r2 && (v - d * t).sqrMagnitude() / r2 < 1) return true;
    return (pos - end).sqrMagnitude() / r2 < 1;
}

bool Brush::Paintable() {
    // DrawTex indexes colors_ by the texture's current width and height; an equal texel count
    // keeps those indices inside the vector.
    const std::size_t texels = static_cast<std::size_t>(tex_->width()) * static_cast<std::size_t>(tex_->height());
    const char* reason = nullptr;
    if (!colors_) reason = "the pad is not loaded";
    else if (colors_->size() != texels) reason = "the texture is not the size the pad was loaded at";
    else if (!tex_->isReadable()) reason = "the texture is not readable";
    if (!reason) return true;
    if (!unpaintableLogged_) KEZLog::Error(kTag, "nothing painted: {0}", std::string(reason));
    unpaintableLogged_ = true;
    return false;
}

void Brush::DrawTex(Vector3 mouPos, Vector3 lastPos) {
    // The share is checked once per segment, so the last one may carry it past maxPercent_. At the
    // initial maxPercent_ of 0 nothing is painted, since 0 >= 0 holds.
    if (!tex_ || GetPercent() >= maxPercent_) return;
    // The finite test must come before Side, which casts to int: a NaN passes through clamp and
    // its cast is undefined.
    if (!Finite(mouPos) || !Finite(lastPos) || !Paintable()) return;
    const int width = tex_->width();
    int x0, x1, y0, y1;
    // Only the segment's bounding box, widened by the radius, is scanned: x from 100 to 110 with
    // radius 18 gives columns 82 up to 128. The limit is the smaller of the pad's half size and
    // the texture, so neither can push the loop outside the pixels.
    Side(std::min(mouPos.x, lastPos.x) - rapid_, std::max(mouPos.x, lastPos.x) + rapid_,
         std::min(standardSize_.x * 0.5f, static_cast<float>(width)), x0, x1);
    Side(std::min(mouPos.y, lastPos.y) - rapid_, std::max(mouPos.y, lastPos.y) + rapid_,
         std::min(standardSize_.y * 0.5f, static_cast<float>(tex_->height())), y0, y1);
    // Counted against the texture as it was before this segment: each
    // pixel once.
    const engine::TexelImage& before = tex_->image();
    std::vector<engine::Color>& colors = *colors_;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!InRange(lastPos, mouPos, Vector3(static_cast<float>(x), static_cast<float>(y), 0), rapid_)) continue;
            // Pixels blackened by earlier segments read as red 0 and are not counted again where
            // strokes overlap.
            if (before.Read(x, y).r > 0.5f) ++blackCount_;
            colors[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                engine::Color(0, 0, 0, 1);
        }
    }
    WriteBack();
}

void Brush::WriteBack() {
    // RGBA32, the pad's format, is converted here in one pass into a buffer
    // kept between frames; the texture takes it with one copy. Levels below
    // 0 are remade by Apply.
    if (tex_->format() != engine::TextureFormat::RGBA32) {
        tex_->SetPixels(*colors_);
    } else {
        const std::vector<std::uint8_t>& raw = tex_->GetRawTextureData();
        // Copying the whole raw data gives the buffer its full length, further levels included;
        // the loop below overwrites just the four bytes of each entry in colors_.
        if (rawBuffer_.size() != raw.size()) rawBuffer_ = raw;
        std::uint8_t* out = rawBuffer_.data();
        for (const engine::Color& c : *colors_) {
            const engine::Color32 texel(c);
            out[0] = texel.r;
            out[1] = texel.g;
            out[2] = texel.b;
            out[3] = texel.a;
            out += 4;
        }
        tex_->LoadRawTextureData(rawBuffer_);
    }
    tex_->Apply();
}

void Brush::Update() {
    if (engine::Input::touchCount() < 1) return;
    const engine::Touch touch = engine::Input::GetTouch(0);
    if (touch.phase == engine::TouchPhase::Began || touch.phase == engine::TouchPhase::Moved) {
        std::optional<Vector3> at = FixPosition(touch.position);
        // drawOver_ is left as it was, so a stroke that could not start yet still starts fresh at
        // its first valid point.
        if (!at) return;
        mousePos_ = *at;
        // A new stroke begins with both ends on the same point, which paints a disc; otherwise a
        // line would run from where the previous stroke ended.
        if (drawOver_) {
            lastPos_ = mousePos_;
            drawOver_ = false;
        }
        DrawTex(mousePos_, lastPos_);
        lastPos_ = mousePos_;
    } else if (touch.phase == engine::TouchPhase::Ended) {
        // The finger's last position is not painted here; only the next stroke is cut off from
        // this one.
        drawOver_ = true;
    }
}

}  // namespace kez
