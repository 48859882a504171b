#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/render/RenderingData.h"
#include "platform/render/ScriptableRenderer.h"

namespace kez {

// Draws the map's terrain layers once into a reduced-size texture,
// "_TerrainTex", that the terrain-blending materials sample, and keeps it
// while the main camera stands still.
class TerrainBlendRendering : public engine::ScriptableRendererFeature {
public:
    struct TerrainDrawSettings {
        // The layers drawn into the terrain texture.
        int layerMask = -1;
    };

    class TerrainBeforeDrawPass : public engine::ScriptableRenderPass {
    public:
        // Raises BForceDraw: a new pass has drawn nothing yet.
        explicit TerrainBeforeDrawPass(const TerrainDrawSettings& settings);

        // Set by the map cameras and the scripts: the terrain texture is
        // drawn again on the next camera frame. Only the pass clears it.
        static inline bool BForceDraw = true;

        std::string m_profilingSampler = "TerrainDraw";
        engine::FilteringSettings m_filterSettings;
        engine::ShaderTagId terrainPassName{"Terrain"};
        engine::RenderTargetHandle terrain{"_TerrainTex"};
        // Size factor of the terrain texture, refreshed every frame.
        float scale = 1;
        // The main camera at its last drawing.
        engine::Vector3 PrevPosition{0, 0, 0};
        engine::Quaternion _prevRotation = engine::Quaternion::identity();
        float _prevFOV = 90;

        void OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData& renderingData) override;
        void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
        void OnCameraCleanup(engine::CommandBuffer& cmd) override;

    private:
        // Whether this camera's terrain texture is the one it last drew
        // into: the pool hands a camera its texture back, content kept,
        // only while the size and format stay.
        bool HoldsDrawnTexture(int cameraId, const engine::Texture* texture) const;
        void NoteDrawn(int cameraId, const std::shared_ptr<engine::Texture>& texture);
        struct Drawn {
            int cameraId;
            std::weak_ptr<engine::Texture> texture;
        };
        std::vector<Drawn> drawn_;
        float warnedScale_ = 1;
    };

    TerrainDrawSettings settings;
    std::unique_ptr<TerrainBeforeDrawPass> m_terrainGBufferDrawPass;

    TerrainBlendRendering();
    void Create() override;
    void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) override;
    // "settings": {"layerMask"}.
    void ReadFields(const nlohmann::json& fields) override;
    void Dispose() override;
};

}  // namespace kez
