/*
 * Adds screen distortion, radial blur and a resizable bloom to the post-process chain. Install
 * registers the three volume components by name, inserts the two drawing steps and sets the bloom
 * pyramid function. In a frame, each step's condition looks at the volume stack, and its render
 * function then records commands that read the source and write the destination. Distortion also
 * depends on a process-wide renderer list, filled from outside through AddRenderer and
 * DeleteRenderer; the list and the component's own switch must both agree before the step runs.
 */
#include "rendering/postprocess/PostProcessAdditions.h"

#include <algorithm>
#include <string_view>

#include "platform/loop/ResetList.h"
#include "platform/render/CommandBuffer.h"
#include "platform/render/RenderingData.h"

namespace kez {

namespace {

using engine::CommandBuffer;
using engine::PostProcessContext;
using engine::RenderTargetIdentifier;

// A function-local static is constructed on first use, so the list exists whatever the order in
// which static initialisers run.
std::vector<engine::Ref<engine::Renderer>>& Renderers() {
    static std::vector<engine::Ref<engine::Renderer>> list;
    return list;
}

const bool kResetRegistered = engine::ResetList::Add("Distortion", [] { Renderers().clear(); });

// N is deduced from the array, so the bound follows the name list. With four names, index 3 gives
// the last and index 4 or -1 an empty name.
template <std::size_t N>
std::string_view NameAt(const std::string_view (&names)[N], int i) {
    return i >= 0 && static_cast<std::size_t>(i) < N ? names[i] : std::string_view();
}

bool NotSceneView(const PostProcessContext& c) { return !c.renderingData.cameraData.isSceneViewCamera; }

bool RenderDistortion(PostProcessContext& c, CommandBuffer& cmd, const RenderTargetIdentifier& source,
                      const RenderTargetIdentifier& dest) {
    static const int info = engine::PropertyToID("distortionInformationTexture");
    static const int onId = engine::PropertyToID("_Distortion_ON");
    static const int powerId = engine::PropertyToID("_DistortionPower");
    static const int normalId = engine::PropertyToID("_DistortionNormalMap");
    cmd.GetTemporaryRT(info, c.descriptor, engine::FilterMode::Bilinear);
    // The information is drawn against the pass's existing depth. The clear below therefore
    // touches only the colour, because clearing depth would destroy contents that belong to the
    // pass.
    cmd.SetRenderTarget(info, c.pass.depthAttachment());
    cmd.ClearRenderTarget(false, true, engine::Color::black());
    auto information = c.pass.GetMaterial("Hidden/Kez/DistortionInformation");
    for (const auto& renderer : Renderers()) {
        if (!renderer) continue;
        const std::shared_ptr<engine::Material> m = renderer->sharedMaterial();
        // A renderer takes part only if its own material has the switch property and it is not
        // zero; being in the list is not enough.
        if (!m || !m->HasProperty(onId) || m->GetFloat(onId) == 0) continue;
        // The draw uses the shared information material instead of the renderer's own, so the
        // renderer's values travel as globals. They are recorded in the command buffer right
        // before its draw, which gives each draw the values set ahead of it.
        if (m->HasProperty(powerId)) cmd.SetGlobalFloat(powerId, m->GetFloat(powerId));
        if (m->HasProperty(normalId))
            if (auto normal = m->GetTexture(normalId)) cmd.SetGlobalTexture(normalId, RenderTargetIdentifier(normal));
        cmd.DrawRenderer(renderer.get(), information, 0);
    }
    cmd.SetGlobalTexture("_DistortionInformationTexture", info);
    cmd.Blit(source, dest, c.pass.GetMaterial("Hidden/Kez/DistortionMerge"));
    cmd.ReleaseTemporaryRT(info);
    return true;
}

bool RenderRadialBlur(PostProcessContext& c, CommandBuffer& cmd, const RenderTargetIdentifier& source,
                      const RenderTargetIdentifier& dest) {
    static const int blurRT = engine::PropertyToID("blurRT");
    // The step's condition requires a RadialBlur in the stack, which is why the pointer is not
    // tested here.
    const RadialBlur& blur = *c.stack.Get<RadialBlur>();
    auto m = c.pass.GetMaterial("Hidden/Kez/RadialBlur");
    engine::RenderTextureDescriptor d = c.descriptor;
    // The temporary target holds only a blurred colour image, so it needs no depth buffer.
    d.depthBufferBits = 0;
    cmd.GetTemporaryRT(blurRT, d, engine::FilterMode::Bilinear);
    const engine::Vector2 centre = blur.center.value();
    cmd.SetGlobalVector("_Center", engine::Vector4(centre.x, centre.y, 0, 0));
    cmd.SetGlobalFloat("_SampleDistance", blur.sampleDistance.value());
    // Pass 0 writes the blurred copy, and pass 1 reads the untouched source together with that
    // copy and writes the destination. The copy must be bound as _BlurTex between the two and
    // released only after the second.
    cmd.Blit(source, blurRT, m, 0);
    cmd.SetGlobalTexture("_BlurTex", blurRT);
    cmd.SetGlobalFloat("_Intensity", blur.intensity.value());
    cmd.Blit(source, dest, m, 1);
    cmd.ReleaseTemporaryRT(blurRT);
    return true;
}

}  // namespace

engine::VolumeParameterBase* Distortion::Parameter(int i) { return i == 0 ? &on : nullptr; }

std::string_view Distortion::ParameterName(int i) const { return i == 0 ? "on" : std::string_view(); }

bool Distortion::IsActive() const {
    if (!active || !on.value()) return false;
    // References to destroyed renderers test false, so a list holding nothing else leaves the step
    // inactive.
    return std::any_of(Renderers().begin(), Renderers().end(), [](const auto& r) { return bool(r); });
}

void Distortion::AddRenderer(engine::Renderer* renderer) {
    if (renderer == nullptr) return;
    auto& list = Renderers();
    // A renderer is stored once however often it is added, so a single DeleteRenderer takes it
    // out.
    if (std::find(list.begin(), list.end(), renderer) == list.end()) list.emplace_back(renderer);
}

void Distortion::DeleteRenderer(engine::Renderer* renderer) {
    auto& list = Renderers();
    // Entries whose renderer has been destroyed are dropped at the same time, which keeps the list
    // from growing with dead references.
    std::erase_if(list, [renderer](const auto& r) { return r.get() == renderer || !r; });
}

const std::vector<engine::Ref<engine::Renderer>>& Distortion::renderers() { return Renderers(); }

engine::VolumeParameterBase* RadialBlur::Parameter(int i) {
    // The order must match the names in ParameterName, since the index is the only link between a
    // value and its name.
    engine::VolumeParameterBase* all[] = {&downSample, &intensity, &center, &sampleDistance};
    return i >= 0 && i < 4 ? all[i] : nullptr;
}

std::string_view RadialBlur::ParameterName(int i) const {
    static const std::string_view names[] = {"downSample", "intensity", "center", "sampleDistance"};
    return NameAt(names, i);
}

namespace {

// The standard bloom's parameter count: the added ones follow.
int BaseParameters(const KezBloom& bloom) {
    // Parameter is not const, but counting changes nothing, hence the cast. The qualified Bloom::
    // call bypasses virtual dispatch; a plain call would enter KezBloom::Parameter, which calls
    // this function again without end.
    auto& b = const_cast<KezBloom&>(bloom);
    int n = 0;
    while (b.Bloom::Parameter(n) != nullptr) ++n;
    return n;
}

}  // namespace

engine::VolumeParameterBase* KezBloom::Parameter(int i) {
    const int base = BaseParameters(*this);
    if (i < base) return Bloom::Parameter(i);
    engine::VolumeParameterBase* extra[] = {&iterations, &resolutionReduction, &luminanceCorrection};
    // The added parameters are numbered from the end of the standard ones. If the base had 6,
    // index 6 would be iterations, 8 luminanceCorrection and 9 null, which ends an enumeration.
    const int k = i - base;
    return k >= 0 && k < 3 ? extra[k] : nullptr;
}

std::string_view KezBloom::ParameterName(int i) const {
    const int base = BaseParameters(*this);
    if (i < base) return Bloom::ParameterName(i);
    static const std::string_view names[] = {"iterations", "resolutionReduction", "luminanceCorrection"};
    return NameAt(names, i - base);
}

engine::BloomPyramid KezBloom::Pyramid(const engine::Bloom& bloom, const engine::RenderTextureDescriptor& d) {
    const auto* kez = dynamic_cast<const KezBloom*>(&bloom);
    if (kez == nullptr) return engine::PostProcessPass::StandardBloomPyramid(bloom, d);
    // Shifting an int by a negative count or by its full width is undefined, so the amount is kept
    // within 0 to 30.
    const int reduction = std::clamp(kez->resolutionReduction.value(), 0, 30);
    engine::BloomPyramid p;
    // With the default reduction of 2, a 1920 x 1080 descriptor gives 480 x 270. The lower bound
    // of 1 keeps a very small target from shifting down to zero.
    p.width = std::max(1, d.width >> reduction);
    p.height = std::max(1, d.height >> reduction);
    // A smaller first level needs fewer steps: the defaults give 4 + 2 - 2 = 4 levels. Over the
    // parameters' ranges the sum runs from 1 + 2 - 3 = 0, raised to 1, up to 6 + 2 - 0 = 8.
    p.levels = std::clamp(kez->iterations.value() + 2 - kez->resolutionReduction.value(), 1, 16);
    p.highQuality = false;
    return p;
}

void PostProcessAdditions::Install() {
    // The static's initialiser runs once per process, so repeated calls to Install do not insert
    // the steps twice.
    static const bool installed = [] {
        engine::VolumeComponentRegistry::Register("Distortion", [] { return std::make_unique<Distortion>(); });
        engine::VolumeComponentRegistry::Register("RadialBlur", [] { return std::make_unique<RadialBlur>(); });
        engine::VolumeComponentRegistry::Register("Bloom", [] { return std::make_unique<KezBloom>(); });
        engine::PostProcessPass::InsertStep({"Distortion",
                                             [](const PostProcessContext& c) {
                                                 const auto* d = c.stack.Get<Distortion>();
                                                 return NotSceneView(c) && d != nullptr && d->IsActive();
                                             },
                                             &RenderDistortion},
                                            "Depth Of Field", false);
        engine::PostProcessPass::InsertStep({"Radial Blur",
                                             [](const PostProcessContext& c) {
                                                 const auto* r = c.stack.Get<RadialBlur>();
                                                 return NotSceneView(c) && r != nullptr && r->IsActive();
                                             },
                                             &RenderRadialBlur},
                                            "Motion Blur", true);
        static const int owner = 0;
        // The static's address identifies the owner of this hook, so it has to outlive the call.
        engine::PostProcessPass::BloomPyramidFor.Install(&owner, &KezBloom::Pyramid);
        return true;
    }();
    (void)installed;
}

}  // namespace kez
