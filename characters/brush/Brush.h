#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/assets/Texture.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// A scratch pad: the first finger rubs a disc-shaped brush over the pad's
// texture, every pixel under it turns black, and drawing stops once the
// black share reaches `maxPercent`. The pad keeps its pixels in the data file
// "Tmp/tex_brush" (the texture's raw data, no header), written only by Save
// and Clear.
//
// Layout is in reference units of a screen 1080 units wide; the texture is
// half the pad's reference size in pixels (540 x 780 by default).
class Brush : public engine::Behaviour {
public:
    ENGINE_COMPONENT(Brush)
    static constexpr std::string_view kDataFile = "Tmp/tex_brush";

    // Loads the pad once: the data file when it holds exactly the texture's
    // raw data, else the texture as it is. Also runs when the component starts.
    void Init();
    // Writes the texture's raw data to the data file.
    void Save();
    // Every pixel white, written to the data file; nothing black any more.
    void Clear();
    // blackCount over the texture's reference pixel count.
    float GetPercent() const;

    // The settings. A setter refuses (with a line in the log, keeping the
    // old value) a value that is not finite, and sizes with a part <= 0.
    float rapid() const { return rapid_; }
    bool SetRapid(float radius);
    const std::shared_ptr<engine::Texture2D>& tex() const { return tex_; }
    void SetTex(std::shared_ptr<engine::Texture2D> texture) { tex_ = std::move(texture); }
    engine::Vector2 standardSize() const { return standardSize_; }
    bool SetStandardSize(engine::Vector2 size);
    engine::Vector2 texSize() const { return texSize_; }
    bool SetTexSize(engine::Vector2 size);
    engine::Vector2 offset() const { return offset_; }
    bool SetOffset(engine::Vector2 offset);
    float maxPercent() const { return maxPercent_; }
    bool SetMaxPercent(float share);

    // The state of the pad.
    engine::Vector3 mousePos() const { return mousePos_; }
    engine::Vector3 lastPos() const { return lastPos_; }
    bool drawOver() const { return drawOver_; }
    int blackCount() const { return blackCount_; }
    bool inited() const { return inited_; }
    const std::optional<std::vector<engine::Color>>& colors() const { return colors_; }
    const std::optional<std::vector<std::uint8_t>>& texData() const { return texData_; }

    // The pad position (texture pixels, z = 0) of a screen point; none while
    // the screen has no width.
    std::optional<engine::Vector3> FixPosition(engine::Vector2 screen) const;
    // Blackens the capsule from lastPos to mouPos inside the texture and
    // writes the pixels back.
    void DrawTex(engine::Vector3 mouPos, engine::Vector3 lastPos);
    // Whether pos lies in the capsule of radius r from start to end.
    static bool InRange(engine::Vector3 start, engine::Vector3 end, engine::Vector3 pos, float r);

protected:
    void Start() override;
    void Update() override;

private:
    // The data file's bytes when they fit the texture; none (with a line
    // naming the file and the reason) for a file that does not. Temporary
    // files of killed saves beside it are removed.
    std::optional<std::vector<std::uint8_t>> ReadPadFile(std::size_t expected) const;
    // The texture's raw data to the data file, kept in texData.
    void WritePadFile();
    // False (logged) when the texture has no raw data to write.
    bool Writable() const;
    // False (logged once) when the pixels cannot be painted.
    bool Paintable();
    // colors into the texture, applied.
    void WriteBack();

    float rapid_ = 18;
    std::shared_ptr<engine::Texture2D> tex_;
    engine::Vector2 standardSize_{1080, 1560};
    engine::Vector2 texSize_{1080, 1560};
    engine::Vector2 offset_{0, 54};
    engine::Vector3 mousePos_;
    engine::Vector3 lastPos_;
    bool drawOver_ = true;
    std::optional<std::vector<engine::Color>> colors_;
    int blackCount_ = 0;
    std::optional<std::vector<std::uint8_t>> texData_;
    // The texture's texel stamp when texData was last taken from it.
    std::uint64_t texDataStamp_ = 0;
    bool inited_ = false;
    float maxPercent_ = 0;
    bool unpaintableLogged_ = false;
    // The raw data that WriteBack hands the texture, kept between frames.
    std::vector<std::uint8_t> rawBuffer_;
};

}  // namespace kez
