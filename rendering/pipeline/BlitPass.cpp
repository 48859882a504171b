/*
 * Draws a reduced image through the composite material, blurs it back and forth between two
 * temporary targets and copies it into a lasting half-screen texture. Configure must come first,
 * because its descriptor gives the temporaries their size, and FrameCleanup must follow to release
 * them. The material and the result texture are made on first need and reused, while the
 * temporaries are taken anew on each run.
 */
#include "rendering/pipeline/BlitPass.h"

#include <algorithm>
#include <cmath>

#include "platform/app/Screen.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/RenderPipelineAsset.h"
#include "resources/ShaderCache.h"

namespace kez {

namespace {

const int kDownSampleValue = engine::PropertyToID("_DownSampleValue");
const int kBlurMaskTex = engine::PropertyToID("_BlurMaskTex");
const int kSourceTex = engine::PropertyToID("_SourceTex");
const int kRenderBuffer = engine::PropertyToID("renderBuffer");
const int kTempBuffer = engine::PropertyToID("tempBuffer");

// A shift past the int's width is undefined; 30 already gives 1 x 1.
constexpr int kMaxDownSample = 30;

}  // namespace

BlitPass::BlitPass(engine::RenderPassEvent event, int downSampleNum, float blurSpreadSize, int blurIterations,
                   bool needMaskOn)
    : ScriptableRenderPass("BlitPass"),
      CurShader(ShaderCache::LoadShader(ShaderName)),
      DownSampleNum(downSampleNum),
      BlurSpreadSize(blurSpreadSize),
      BlurIterations(blurIterations),
      needMask(needMaskOn) {
    renderPassEvent = event;
}

BlitPass::~BlitPass() {
    if (resultRT) resultRT->Release();
}

const std::shared_ptr<engine::RenderTexture>& BlitPass::GetResult() {
    if (!resultRT) {
        // Halved with a floor of one pixel: a 1920 x 1080 screen gives 960 x 540. The size is not
        // revisited once the texture exists.
        const int w = std::max(1, engine::Screen::width() / 2), h = std::max(1, engine::Screen::height() / 2);
        resultRT = std::make_shared<engine::RenderTexture>(w, h, 24, engine::RenderTextureFormat::ARGB32);
        resultRT->SetName("ScreenShot");
        resultRT->Create();
        // The identifier is made together with the texture, which is why Execute calls GetResult
        // before it blits to resultId.
        resultId = engine::RenderTargetIdentifier(std::static_pointer_cast<engine::Texture>(resultRT));
    }
    return resultRT;
}

void BlitPass::Configure(engine::CommandBuffer&, const engine::RenderTextureDescriptor& cameraTextureDescriptor) {
    descriptor = cameraTextureDescriptor;
}

const char* BlitPass::Missing() const {
    auto asset = engine::GraphicsSettings::renderPipelineAsset();
    if (!asset || !dynamic_cast<engine::ForwardRenderer*>(asset->scriptableRenderer()))
        return "the pipeline's default renderer is not the forward renderer";
    if (!CurShader) return "its blur shader \"NF/Mobile RapidBlur\" is missing";
    if (!Mat4CombineTex) return "it has no composite material";
    return nullptr;
}

void BlitPass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData&) {
    if (const char* missing = Missing()) {
        // Comparing pointers is enough, as Missing returns string literals. A different reason is
        // logged anew, and so is the same one after a run that got through.
        if (refused_ != missing) engine::Debug::LogError(std::string("BlitPass: nothing drawn: ") + missing);
        refused_ = missing;
        return;
    }
    refused_ = nullptr;
    if (!CurMaterial) {
        CurMaterial = std::make_shared<engine::Material>(CurShader);
        CurMaterial->SetName(CurShader->shaderName);
        CurMaterial->hideFlags = engine::HideFlags::HideAndDontSave;
    }
    GetResult();
    const int shift = std::clamp(DownSampleNum, 0, kMaxDownSample);
    // With DownSampleNum 2 the shift is 2 and m is 0.25, so a 1920 x 1080 descriptor gives 480 x
    // 270 and a spread of 3 becomes 0.75.
    const float m = 1.0f / float(1 << shift);
    const int w = std::max(1, descriptor.width >> shift), h = std::max(1, descriptor.height >> shift);

    engine::CommandBuffer* cmd = engine::CommandBufferPool::Get("Custom Blit Pass");
    // Each step runs before the next sets the material's spread, so that
    // every blur draw sees its own iteration's value.
    auto run = [&] {
        context.ExecuteCommandBuffer(*cmd);
        cmd->Clear();
    };
    CurMaterial->SetFloat(kDownSampleValue, BlurSpreadSize * m);
    cmd->GetTemporaryRT(kRenderBuffer, w, h, 0, engine::FilterMode::Bilinear);
    cmd->GetTemporaryRT(kTempBuffer, w, h, 0, engine::FilterMode::Bilinear);
    // Tells FrameCleanup that there are temporaries to release; a refused run never gets here.
    held_ = true;
    cmd->Blit(std::shared_ptr<engine::Texture>(engine::Texture2D::whiteTexture()), kRenderBuffer, Mat4CombineTex, 0);
    run();
    for (int i = 0; i < BlurIterations; ++i) {
        // The spread widens by 1 per iteration: 0.75, then 1.75 for a spread of 3 at m 0.25.
        // Passes 1 and 2 go out and back, so the image ends in kRenderBuffer again; zero
        // iterations leave it unblurred.
        CurMaterial->SetFloat(kDownSampleValue, BlurSpreadSize * m + float(i));
        cmd->Blit(kRenderBuffer, kTempBuffer, CurMaterial, 1);
        cmd->Blit(kTempBuffer, kRenderBuffer, CurMaterial, 2);
        run();
    }
    if (needMask) {
        CurMaterial->SetTexture(kBlurMaskTex, BlurMask);
        cmd->Blit(kRenderBuffer, kTempBuffer, CurMaterial, 3);
    }
    cmd->SetGlobalTexture(kSourceTex, kRenderBuffer);
    cmd->Blit(kRenderBuffer, resultId, CurMaterial, 4);
    // The recorded commands have to be executed before the buffer goes back to the pool.
    run();
    engine::CommandBufferPool::Release(cmd);
}

void BlitPass::FrameCleanup(engine::CommandBuffer& cmd) {
    if (!held_) return;
    cmd.ReleaseTemporaryRT(kRenderBuffer);
    cmd.ReleaseTemporaryRT(kTempBuffer);
    held_ = false;
}

}  // namespace kez
