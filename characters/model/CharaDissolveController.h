#pragma once

#include <cstdint>
#include <memory>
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
    // What a frame reads comes first, together, from where the base ends.
    // Where a driven material keeps the values sent every frame: colour,
    // centre and inverse extent one after another (Material::PinVectors);
    // null for a missing or unloaded material.
    using FrameTarget = engine::Vector4*;
    // The renderer as _renderer last gave it, good while no handle was
    // cleared since (ObjectLife::clears), so a frame need not follow it.
    engine::Renderer* _rendererSeen = nullptr;
    // FrameStamp() when the last frame found its renderer and targets. The
    // targets are taken again after _mats changes or any pinned values moved
    // (PinnedLayout); _mats keeps their materials alive. The first few live
    // here, beside the rest of a frame's reads; more go to _farTargets.
    std::uint64_t _frameStamp = 0;
    static constexpr std::size_t kNearTargets = 3;
    FrameTarget _nearTargets[kNearTargets] = {};
    std::uint32_t _frameTargetCount = 0;
    // Whether _frameStamp holds: the last frame found its renderer and
    // targets, and _mats did not change since.
    bool _frameReady = false;
    engine::Color _dissolveColor{0, 0, 0, 0};

    // Both counts only grow, so their sum moves whenever either does.
    static std::uint64_t FrameStamp() { return engine::ObjectLife::clears() + engine::PinnedLayout::epoch(); }

public:
    ENGINE_COMPONENT(CharaDissolveController)
    CharaDissolveController() = default;
    // A copy takes the settings, not the materials being driven.
    CharaDissolveController(const CharaDissolveController& other);
    ~CharaDissolveController() override = default;

    // What a frame reads and writes first, on the line after the hot block.
    engine::Color DissolveColor{0, 1, 1, 1};
    float Alpha = 1;
    engine::Vector3 Extend;
    ModelType modelType = ModelType::LowModelGPUSkinned;
    bool EnableDissolve = true;
    engine::Vector3 Direction{0, 1, 0};
    std::shared_ptr<engine::Texture> DissolveTex;
    engine::Vector2 Tiling{1, 1};
    float DissolveRange = 0.05f;
    float HeightFactor = 0.8f;
    engine::Vector3 Center;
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
    // Sends the colour, the bounds' centre and their inverse extents. The
    // common frame (same renderer, same value addresses) runs inline.
    void UpdatePerFrameParams() {
        if (_frameReady && _frameStamp == FrameStamp()) SendFrameValues(_rendererSeen->bounds());
        else UpdatePerFrameParamsLooking();
    }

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

    void TakeFrameTargets();
    void ForgetFrameTargets() {
        _frameTargetsStale = true;
        _frameReady = false;
    }
    const FrameTarget* FrameTargets() const {
        return _frameTargetCount > kNearTargets ? _farTargets.data() : _nearTargets;
    }
    engine::Renderer* RendererForFrame();
    // A frame that first finds the renderer and the targets again.
    void UpdatePerFrameParamsLooking();
    void SendFrameValues(const engine::Bounds& b) {
        _dissolveColor = engine::Color(DissolveColor.r, DissolveColor.g, DissolveColor.b, Alpha);
        Extend = InverseExtents(b.extents);
        const engine::Vector4 color(_dissolveColor);
        const engine::Vector4 center(b.center.x, b.center.y, b.center.z, 0);
        const engine::Vector4 invExtent(Extend.x, Extend.y, Extend.z, 0);
        const FrameTarget* targets = FrameTargets();
        for (std::uint32_t i = 0; i < _frameTargetCount; ++i) {
            engine::Vector4* v = targets[i];
            if (!v) continue;
            v[0] = color;
            v[1] = center;
            v[2] = invExtent;
        }
    }
    // 1 / extent, with 0 for a flat side: infinity would reach the shader
    // as NaN. All three sides at once.
    static engine::Vector3 InverseExtents(engine::Vector3 e) {
        using Lanes = float __attribute__((vector_size(16)));
        using Mask = std::int32_t __attribute__((vector_size(16)));
        const Lanes inverse = Lanes{1, 1, 1, 1} / Lanes{e.x, e.y, e.z, 1};
        // x - x is 0 only for a finite x (infinity and NaN give NaN).
        const Lanes kept = (Lanes)((Mask)inverse & ((inverse - inverse) == 0));
        return {kept[0], kept[1], kept[2]};
    }

    std::vector<FrameTarget> _farTargets;
    std::uint64_t _rendererSeenAt = 0;
    std::uint64_t _frameTargetsEpoch = 0;
    bool _frameTargetsStale = true;

    engine::Ref<engine::Renderer> _renderer;

    std::vector<std::shared_ptr<engine::Material>> _mats;
    // Whether _mats are the renderer's own instances (ours to destroy) rather
    // than a material handed in, which other models may share.
    bool ownsMaterials_ = false;
};

}  // namespace kez
