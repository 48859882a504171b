#pragma once

#include <memory>
#include <vector>

#include "platform/render/ForwardPasses.h"
#include "platform/render/PostProcessing.h"
#include "platform/render/Renderer.h"

namespace kez {

// Screen distortion: the registered distortion renderers draw their
// information into a full-size target, which the merge step applies.
class Distortion : public engine::VolumeComponent {
public:
    engine::BoolParameter on{false};

    std::string_view TypeName() const override { return "Distortion"; }
    std::unique_ptr<engine::VolumeComponent> Clone() const override { return std::make_unique<Distortion>(*this); }
    engine::VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    // Wanted and at least one renderer registered.
    bool IsActive() const override;

    // The process-wide renderer list; destroyed renderers are skipped.
    static void AddRenderer(engine::Renderer* renderer);
    static void DeleteRenderer(engine::Renderer* renderer);
    static const std::vector<engine::Ref<engine::Renderer>>& renderers();
};

class RadialBlur : public engine::VolumeComponent {
public:
    engine::ClampedIntParameter downSample{1, 1, 3};  // kept in profiles; the step does not read it
    engine::MinFloatParameter intensity{0, 0};
    engine::Vector2Parameter center{engine::Vector2(0, 0)};
    engine::ClampedFloatParameter sampleDistance{1, 0, 100};

    std::string_view TypeName() const override { return "RadialBlur"; }
    std::unique_ptr<engine::VolumeComponent> Clone() const override { return std::make_unique<RadialBlur>(*this); }
    engine::VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    bool IsActive() const override { return active && intensity.value() > 0; }
};

// The pipeline's bloom with the two values that size its pyramid; made
// wherever a profile asks for "Bloom".
class KezBloom : public engine::Bloom {
public:
    engine::ClampedIntParameter iterations{4, 1, 6};
    engine::ClampedIntParameter resolutionReduction{2, 0, 3};
    engine::BoolParameter luminanceCorrection{true};  // kept in profiles; no step reads it

    std::unique_ptr<engine::VolumeComponent> Clone() const override { return std::make_unique<KezBloom>(*this); }
    engine::VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;

    // First level: the descriptor shifted right by resolutionReduction;
    // Clamp(iterations + 2 - resolutionReduction, 1, 16) levels; always the
    // low-quality final filter.
    static engine::BloomPyramid Pyramid(const engine::Bloom& bloom, const engine::RenderTextureDescriptor& descriptor);
};

// Registers the overrides, their steps (distortion first, radial blur after
// motion blur; neither for the scene view) and the bloom pyramid, once.
class PostProcessAdditions {
public:
    static void Install();
};

}  // namespace kez
