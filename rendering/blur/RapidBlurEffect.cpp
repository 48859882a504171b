/*
 * Blurs a single frame on request and then freezes the scene behind it. Enabling sets startBlur;
 * the next rendered frame that has a source, a shader and a material is blurred into the
 * destination, clears the flag and switches the listed cameras off. Frames without a pending blur
 * are copied through unchanged, and disabling switches the cameras on again.
 */
#include "rendering/blur/RapidBlurEffect.h"

#include <algorithm>
#include <cmath>

#include "platform/app/SystemInfo.h"
#include "platform/render/Graphics.h"
#include "platform/scene/ComponentRegistry.h"
#include "resources/ShaderCache.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<RapidBlurEffect>();
    return true;
}();

}  // namespace

const std::shared_ptr<engine::Material>& RapidBlurEffect::CurMaterial() {
    // Built once and kept, so assigning another CurShader later does not change an existing
    // material. The result is null while there is no shader.
    if (!material_ && CurShader) {
        material_ = std::make_shared<engine::Material>(CurShader);
        material_->hideFlags = engine::HideFlags::HideAndDontSave;
    }
    return material_;
}

void RapidBlurEffect::Start() {
    CurShader = ShaderCache::LoadShader(ShaderName);
    if (!engine::SystemInfo::supportsImageEffects()) SetEnabled(false);
}

void RapidBlurEffect::OnEnable() { startBlur = true; }

void RapidBlurEffect::OnDisable() { SetCamerasEnabled(true); }

void RapidBlurEffect::OnRenderImage(const std::shared_ptr<engine::RenderTexture>& source,
                                    const std::shared_ptr<engine::RenderTexture>& destination) {
    // Copying through leaves startBlur set, so a blur asked for before the shader is loaded is
    // still done on a later frame.
    if (!startBlur || !CurShader || !source || !CurMaterial()) {
        engine::Graphics::Blit(source.get(), destination);
        return;
    }
    engine::Material& material = *material_;
    // A negative shift counts as none; the blurred size is at least 1 x 1.
    const int shift = std::clamp(DownSampleNum, 0, 30);
    // Scales the spread down with the image: a shift of 2 gives m = 1 / 4, so a spread of 3
    // becomes 0.75.
    const float m = 1.0f / std::ldexp(1.0f, shift);
    material.SetFloat("_DownSampleValue", BlurSpreadSize * m);
    source->filterMode = engine::FilterMode::Bilinear;
    const int w = std::max(1, source->width() >> shift);
    const int h = std::max(1, source->height() >> shift);
    auto a = engine::RenderTexture::GetTemporary(w, h, 0, source->format());
    auto b = engine::RenderTexture::GetTemporary(w, h, 0, source->format());
    a->filterMode = engine::FilterMode::Bilinear;
    engine::Graphics::Blit(source.get(), a, &material, 0);
    for (int i = 0; i < BlurIterations; ++i) {
        // The offset grows by one each round, for example 0.75 and then 1.75.
        material.SetFloat("_DownSampleValue", BlurSpreadSize * m + static_cast<float>(i));
        // Pass 1 goes from a to b and pass 2 back again, so a holds the result after any number of
        // rounds, even none.
        engine::Graphics::Blit(a.get(), b, &material, 1);
        engine::Graphics::Blit(b.get(), a, &material, 2);
    }
    std::shared_ptr<engine::RenderTexture> result = a;
    if (needMask) {
        material.SetTexture("_BlurMaskTex", BlurMask);
        material.SetTexture("_SourceTexture", source);
        // The masked image goes to b, since a is being read.
        engine::Graphics::Blit(a.get(), b, &material, 3);
        result = b;
    }
    engine::Graphics::Blit(result.get(), destination);
    startBlur = false;
    SetCamerasEnabled(false);
    engine::RenderTexture::ReleaseTemporary(a);
    engine::RenderTexture::ReleaseTemporary(b);
}

bool RapidBlurEffect::AddCamera(engine::Camera* camera) {
    if (camera == nullptr) return false;
    if (std::find(Cameras.begin(), Cameras.end(), camera) != Cameras.end()) return false;
    Cameras.emplace_back(camera);
    // Brings a late camera into line with the rest: on while the effect is disabled, off once the
    // frame is frozen. While a blur is pending it is left alone, as finishing the blur switches it
    // off.
    if (!enabled()) camera->SetEnabled(true);
    else if (!startBlur) camera->SetEnabled(false);
    return true;
}

bool RapidBlurEffect::RemoveCamera(engine::Camera* camera) {
    auto it = std::find(Cameras.begin(), Cameras.end(), camera);
    if (camera == nullptr || it == Cameras.end()) return false;
    // The camera keeps its current enabled state, and later switches no longer reach it.
    Cameras.erase(it);
    return true;
}

void RapidBlurEffect::SetCamerasEnabled(bool enabled) {
    for (const auto& camera : Cameras)
        if (camera) camera->SetEnabled(enabled);
}

void RapidBlurEffect::SetCameraTargetTexture(const std::shared_ptr<engine::RenderTexture>& texture) {
    for (const auto& camera : Cameras)
        if (camera) camera->targetTexture = texture;
}

}  // namespace kez
