#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/Material.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/math/Vector4.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

enum class ModelType { HighModel = 0, LowModelCPUSkinned = 1, LowModelGPUSkinned = 2 };

// The height-directional dissolve of a character's materials: a keyword
// switches it into the shader, the per-material values describe its look and
// every frame the renderer's bounds and the colour with its alpha are sent
// again. A GPU-skinned model leaves material handling to its player: it gets
// its one material through SetupVosselMaterial.
class CharaDissolveController : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CharaDissolveController)
    CharaDissolveController() = default;
    // A copy takes the settings, not the materials being driven.
    CharaDissolveController(const CharaDissolveController& other);
    ~CharaDissolveController() override = default;

    ModelType modelType = ModelType::LowModelGPUSkinned;
    bool EnableDissolve = true;
    engine::Vector3 Direction{0, 1, 0};
    engine::Color DissolveColor{0, 1, 1, 1};
    std::shared_ptr<engine::Texture> DissolveTex;
    engine::Vector2 Tiling{1, 1};
    float DissolveRange = 0.05f;
    float Alpha = 1;
    float HeightFactor = 0.8f;
    engine::Vector3 Center;
    engine::Vector3 Extend;
    bool Distorn = true;
    float DistornIntensity = 2;
    float DistornLeading = 0.05f;
    bool DebugMode = false;

    void OnValidate();
    void SetupVosselMaterial(std::shared_ptr<engine::Material> mat);
    void AutoMeasureExtend();
    void EnableDebugHeight();
    void DisableDebugHeight();
    void UpdatePerRendererParams();
    void UpdatePerFrameParams();

    const std::vector<std::shared_ptr<engine::Material>>& Materials() const { return _mats; }
    // The colour sent last, its alpha being Alpha.
    engine::Color SentColor() const { return _dissolveColor; }

    // Fields: modelType (0, 1, 2), EnableDissolve, Direction, DissolveColor,
    // DissolveTex (asset reference), Tiling, DissolveRange, Alpha,
    // HeightFactor, Center, Extend, Distorn, DistornIntensity,
    // DistornLeading, DebugMode.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    bool FindRenderer();
    bool RefreshMaterials();
    void SetKeyword(bool on);
    bool HandlesMaterials() const { return modelType != ModelType::LowModelGPUSkinned; }

    // Where a driven material keeps the values sent every frame (colour,
    // centre, inverse extent); none for a missing or unloaded material.
    struct FrameTarget {
        engine::Vector4* values[3];
    };
    void TakeFrameTargets();
    std::span<const FrameTarget> FrameTargets() const;

    engine::Renderer* RendererForFrame();

    // What a frame reads comes first, together.
    // The renderer as _renderer last gave it: good while no handle was
    // cleared since (ObjectLife::clears), so a frame need not follow it.
    engine::Renderer* _rendererSeen = nullptr;
    std::uint64_t _rendererSeenAt = 0;
    engine::Color _dissolveColor{0, 0, 0, 0};
    // The targets are taken again after _mats changes or any pinned values
    // moved (PinnedLayout); _mats keeps their materials alive. The first few
    // live here, beside the rest of a frame's reads; more go to _farTargets.
    std::uint64_t _frameTargetsEpoch = 0;
    std::uint32_t _frameTargetCount = 0;
    bool _frameTargetsStale = true;
    static constexpr std::size_t kNearTargets = 3;
    FrameTarget _nearTargets[kNearTargets];
    std::vector<FrameTarget> _farTargets;

    engine::Ref<engine::Renderer> _renderer;

    std::vector<std::shared_ptr<engine::Material>> _mats;
    // Whether _mats are the renderer's own instances (ours to destroy) rather
    // than a material handed in, which other models may share.
    bool ownsMaterials_ = false;
};

}  // namespace kez
