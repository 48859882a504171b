/*
 * Blurs textures by drawing them through a chain of shrinking targets and back up through growing
 * ones, all with one shared static material. DoDualFiltering and FilterTexture run Down and then
 * Up on pooled temporaries and copy the result into a readable texture, while MapFogFilter uses
 * two fixed passes and draws into a lasting fog texture. CheckAvailable runs before the drawing
 * and makes sure the material exists. The Setup methods change that same material, so their
 * settings hold for later filters until another call changes them.
 */
#include "rendering/blur/DualFiltering.h"

#include <algorithm>
#include <vector>

#include "core/KEZLog.h"
#include "platform/loop/ResetList.h"
#include "platform/math/Rect.h"
#include "platform/render/Graphics.h"
#include "resources/ResCache.h"
#include "resources/ShaderCache.h"

namespace kez {

namespace {

const bool kResetRegistered = engine::ResetList::Add("DualFiltering", &DualFiltering::Reset);

// A function-local static is built on first use, so it does not depend on the order in which
// static objects are initialized.
std::shared_ptr<engine::RenderTexture>& FogControlSlot() {
    static std::shared_ptr<engine::RenderTexture> texture;
    return texture;
}

// The temporaries of one filter, given back on every way out.
class Temporaries {
public:
    // Down and Up return textures held here, so their result must be read back or drawn elsewhere
    // before this object goes out of scope.
    ~Temporaries() {
        for (const auto& t : held_) engine::RenderTexture::ReleaseTemporary(t);
    }
    std::shared_ptr<engine::RenderTexture> Get(int width, int height, engine::TextureWrapMode wrap,
                                               engine::RenderTextureFormat format = engine::RenderTextureFormat::R8) {
        auto t = engine::RenderTexture::GetTemporary(std::max(1, width), std::max(1, height), 0, format);
        t->wrapMode = wrap;
        t->filterMode = engine::FilterMode::Bilinear;
        held_.push_back(t);
        return t;
    }

private:
    std::vector<std::shared_ptr<engine::RenderTexture>> held_;
};

// Halves the inner size n times (never below 1 x 1), drawing each level with pass 0.
std::shared_ptr<engine::RenderTexture> Down(Temporaries& temps, engine::Texture* source, int n, int padding, int& w,
                                            int& h) {
    // The padding is added again at full width on each level, not halved. A 256-wide source with
    // padding 8 has an inner width of 240, and two steps draw targets of 136 (120 + 16) and 76 (60
    // + 16). w and h are left at the smallest inner size, where Up starts. With n = 0 the result
    // is null.
    std::shared_ptr<engine::RenderTexture> last;
    engine::Texture* previous = source;
    for (int i = 0; i < n; ++i) {
        w = std::max(1, w >> 1);
        h = std::max(1, h >> 1);
        last = temps.Get(w + 2 * padding, h + 2 * padding, source->wrapMode);
        engine::Graphics::Blit(previous, last, DualFiltering::mat.get(), 0);
        previous = last.get();
    }
    return last;
}

// Doubles the inner size n times with pass 1 (the first draws `from` with
// `firstPass`); the last step takes the final size.
std::shared_ptr<engine::RenderTexture> Up(Temporaries& temps, engine::Texture* from, int firstPass, int n, int padding,
                                          int& w, int& h, int finalWidth, int finalHeight,
                                          engine::TextureWrapMode wrap) {
    std::shared_ptr<engine::RenderTexture> last;
    engine::Texture* previous = from;
    for (int i = 0; i < n; ++i) {
        int tw, th;
        // The exact final size is used because halving drops odd pixels: 25 goes down to 12 and 6,
        // and doubling gives only 24. Continuing the 256 example, the steps draw 136 and then 256.
        if (i == n - 1) {
            tw = finalWidth;
            th = finalHeight;
        } else {
            w *= 2;
            h *= 2;
            tw = w + 2 * padding;
            th = h + 2 * padding;
        }
        last = temps.Get(tw, th, wrap);
        engine::Graphics::Blit(previous, last, DualFiltering::mat.get(), i == 0 ? firstPass : 1);
        previous = last.get();
    }
    return last;
}

// Reads the active target into the texture from its origin and applies it.
void ReadBack(engine::Texture2D& into, const std::shared_ptr<engine::RenderTexture>& from) {
    // The area read is the size of the destination, and nothing is scaled to fit. Afterwards no
    // target is active, whatever was active before.
    engine::RenderTexture::SetActive(from);
    into.ReadPixels(engine::Rect(0, 0, static_cast<float>(into.width()), static_cast<float>(into.height())), 0, 0);
    into.Apply();
    engine::RenderTexture::SetActive(nullptr);
}

}  // namespace

std::shared_ptr<engine::Material> DualFiltering::mat;
// The default gives no camera object. Until it is replaced, SetupDualFilteringMaterial passes a
// null holder to the loader.
engine::Seam<engine::GameObject*()> DualFiltering::WorldCameraObject{[]() -> engine::GameObject* { return nullptr; }};

int DualFiltering::EdgeColorPpid() {
    static const int id = engine::Shader::PropertyToID("_EdgeColor");
    return id;
}

std::shared_ptr<engine::Shader> DualFiltering::dualFilteringShader() { return ShaderCache::LoadShader(kShaderName); }

// The same texture is returned on each call until Reset drops it.
const std::shared_ptr<engine::RenderTexture>& DualFiltering::FogControl() {
    std::shared_ptr<engine::RenderTexture>& t = FogControlSlot();
    if (!t) {
        const auto format = engine::RenderTexture::SupportsRenderTextureFormat(engine::RenderTextureFormat::R8)
                                ? engine::RenderTextureFormat::R8
                                : engine::RenderTextureFormat::Default;
        t = std::make_shared<engine::RenderTexture>(256, 256, 0, format);
        t->wrapMode = engine::TextureWrapMode::Clamp;
        t->filterMode = engine::FilterMode::Bilinear;
    }
    return t;
}

// A missing shader is logged but does not fail the call if a material already exists. Otherwise
// the material is created on first use, or moved to the current shader when the cache returns a
// different one.
bool DualFiltering::CheckAvailable() {
    std::shared_ptr<engine::Shader> shader = dualFilteringShader();
    if (!shader) {
        KEZLog::Error("DualFiltering",
                      "Failed to find dual filtering shader, pls make sure it is correctly referenced.");
    } else if (!mat) {
        mat = std::make_shared<engine::Material>(shader);
    } else if (mat->shader != shader) {
        mat->shader = shader;
    }
    if (!mat) KEZLog::Error("DualFiltering", "no dual filtering material either; the texture is left as it was");
    return mat != nullptr;
}

// Filters in place: the result replaces the pixels of tex at its own size. A count of zero or less
// leaves it untouched.
void DualFiltering::DoDualFiltering(engine::Texture2D* tex, int n, int padding) {
    if (tex == nullptr || n <= 0 || !CheckAvailable()) return;
    padding = std::max(padding, 0);
    int w = std::max(1, tex->width() - 2 * padding);
    int h = std::max(1, tex->height() - 2 * padding);
    Temporaries temps;
    std::shared_ptr<engine::RenderTexture> down = Down(temps, tex, n, padding, w, h);
    std::shared_ptr<engine::RenderTexture> up =
        Up(temps, down.get(), 1, n, padding, w, h, tex->width(), tex->height(), tex->wrapMode);
    ReadBack(*tex, up);
}

std::shared_ptr<engine::Texture2D> DualFiltering::FilterTexture(const std::shared_ptr<engine::Texture2D>& tex,
                                                                const std::shared_ptr<engine::Texture2D>& dstTex,
                                                                int downScaling, int upScaling, int padding) {
    if (!tex) return nullptr;
    downScaling = std::max(downScaling, 0);
    upScaling = std::max(upScaling, 0);
    // Equal counts end at the original size, so a readable texture is filtered in place and dstTex
    // is not used. In the other cases the result goes to dstTex or a new texture, and callers must
    // use the returned pointer.
    if (downScaling == upScaling && tex->isReadable()) {
        DoDualFiltering(tex.get(), downScaling, padding);
        return tex;
    }
    if (!CheckAvailable()) return tex;
    padding = std::max(padding, 0);
    int w = std::max(1, tex->width() - 2 * padding);
    int h = std::max(1, tex->height() - 2 * padding);
    Temporaries temps;
    std::shared_ptr<engine::RenderTexture> last = Down(temps, tex.get(), downScaling, padding, w, h);
    if (upScaling > 0) {
        // Without down steps there is no smaller level to start from, so Up draws the source
        // itself, with pass 0 for its first step.
        engine::Texture* from = last ? static_cast<engine::Texture*>(last.get()) : tex.get();
        last = Up(temps, from, downScaling == 0 ? 0 : 1, upScaling, padding, w, h, tex->width(), tex->height(),
                  tex->wrapMode);
    }
    if (!last) return tex;  // no step at all
    std::shared_ptr<engine::Texture2D> result = dstTex;
    // The new texture takes the size of the last level. With 2 steps down, none up and no padding,
    // a 256-wide source gives 64.
    if (!result)
        result = std::make_shared<engine::Texture2D>(last->width(), last->height(), engine::TextureFormat::R8, false);
    ReadBack(*result, last);
    return result;
}

std::shared_ptr<engine::RenderTexture> DualFiltering::MapFogFilter(engine::Texture* tex) {
    const std::shared_ptr<engine::RenderTexture>& control = FogControl();
    // Without a source or a material the caller still gets the fog texture, with whatever it held
    // before.
    if (tex == nullptr || !CheckAvailable()) return control;
    Temporaries temps;
    std::shared_ptr<engine::RenderTexture> half =
        temps.Get(128, 128, engine::TextureWrapMode::Clamp, engine::RenderTextureFormat::Default);
    // The source is first drawn into a 128 x 128 temporary, then from there into the fog texture,
    // so the second pass never reads the target it writes.
    engine::Graphics::Blit(tex, half, mat.get(), 2);
    engine::Graphics::Blit(half.get(), control, mat.get(), 3);
    return control;
}

// Does nothing without a material, whereas SetupCloudMat creates one if it can.
void DualFiltering::SetupNewbieFogMat() {
    if (!mat) return;
    mat->SetColor(EdgeColorPpid(), engine::Color::white());
    mat->DisableKeyword("_REPEAT");
    mat->DisableKeyword("_NO_EDGE_PRESERVE");
}

// Sets the same colour and keywords as SetupNewbieFogMat, so whichever ran last decides how the
// next filter looks.
void DualFiltering::SetupCloudMat() {
    if (!CheckAvailable()) return;
    mat->SetColor(EdgeColorPpid(), engine::Color::black());
    mat->DisableKeyword("_REPEAT");
    mat->EnableKeyword("_NO_EDGE_PRESERVE");
}

void DualFiltering::SetupDualFilteringMaterial(const std::string& path) {
    engine::GameObject* holder = WorldCameraObject();
    // The old material is replaced even when loading fails. The next CheckAvailable then builds a
    // plain one from the shader, if that loads.
    mat = ResCache::LoadInstanceMaterial(holder, path);
    if (!mat) KEZLog::Warning("DualFiltering", "the material \"{0}\" did not load onto the world camera", path);
}

void DualFiltering::EnsureMaterial() {
    // A material already made by CheckAvailable counts too, so the stored one is loaded only if
    // this runs before it or after Reset.
    if (!mat) SetupDualFilteringMaterial(kMaterialPath);
}

// Drops only the references held here. The next use builds both again, while callers that still
// hold the old texture or material keep theirs.
void DualFiltering::Reset() {
    mat.reset();
    FogControlSlot().reset();
}

}  // namespace kez
