#pragma once

#include <memory>
#include <string>

#include "platform/scene/Transform.h"
#include "rendering/KezRenderPipelineAsset.h"

namespace kez {

class AbstractLoader;

// The scripts' facade over the graphics level and the active pipeline
// settings asset. It keeps no copy of an asset setting: getters read the
// active asset, setters write it in place until the next ReloadAsset. A
// setter while no settings asset is active (or one without this client's
// settings) is refused with a log line; a getter then gives the default of a
// new asset. Main thread only.
class GraphicsSettingManager {
public:
    enum class GraphicsLevel { NONE = 0, LOW = 1, MEDIUM = 2, HIGH = 3, PERFECT = 4 };
    // Shadow quality: Disabled 0, HardShadows 1, SoftShadows 2.
    static constexpr int kSoftShadows = 2;

    // The process-wide values; any integer is stored unchanged.
    static void SetGraphicsLevel(int level) { _graphicLevel = level; }
    static int GetGraphicsLevel() { return _graphicLevel; }
    static void SetMainLightShadowQuality(int quality) { _mainLightShadowQuality = quality; }
    static int GetMainLightShadowQuality() { return _mainLightShadowQuality; }
    static void SetAllowBatcher(bool allow) { m_allow_batcher = allow; }
    static bool GetAllowBatcher() { return m_allow_batcher; }

    // The standard settings of the active asset.
    static void SetPipelineHdr(bool on);
    static bool GetPipelineHdr();
    static void SetRenderScale(float scale);
    static float GetRenderScale();
    // Both lights' shadow map size: the closest power of two, 256 to 4096.
    static void SetShadowResolution(int resolution);
    static void SetShadowDistance(float distance);
    static float GetShadowDistance();
    static void SetDepthBias(float bias);
    static float GetDepthBias();
    static void SetNormalBias(float bias);
    static float GetNormalBias();
    static void SetShadowCascade1();
    static void SetShadowCascade2(float split);
    static void SetShadowCascade3(float x, float y);
    static void SetShadowCascade4(float x, float y, float z);
    static void SetPostProcessingLutSize(int size);
    static void SetMaxAdditionalLightsCount(int count);
    static int GetMaxAdditionalLightsCount();
    static void SetSrpBatcher(bool on);
    static bool GetSrpBatcher();

    // This client's settings on the active asset.
    static void SetHairShadowResolution(int resolution);
    static void SetHairSupportSoftShadow(bool on);
    static void SetHairBlurSize(float size);
    static void SetPreferInstancing(bool on);
    static void SetTerrainRenderScale(float scale);
    static void SetCopyDepthEnable(bool on);
    static void SetSSFPREnable(bool on);
    static void SetSSFPREffectEnable(bool on);
    static void SetSSFPRRenderScale(float scale);
    static void SetReflectTransform(engine::Transform* transform);
    // The shader of that name from the shader cache, once: a shader already
    // set stays.
    static void SetQuadStencilShader(const std::string& shaderName);
    static void SetSSFPRShader(const std::string& shaderName);
    static void SetUCShadowSupport(bool on);
    static void SetUCShadowMainCharaLayer(int layer);
    static void SetUCShadowDepthBias(float bias);
    static void SetUCShadowNormalBias(float bias);
    static void SetUCShadowSupportingDepthBias(float bias);
    static void SetUCShadowSupportingNormalBias(float bias);
    static void SetUCShadowSupportAmount(int amount);
    static void SetUCShadowQuality(int quality);

    // The terrain texture is drawn again on the next camera frame.
    static void ForceRedrawTerrain();

    // Start-up stage 13; loads "Renderer/PostProcessData" and the settings
    // asset beside it synchronously through the resource API, hands the
    // forward renderer data (entry 0) the post-process data and makes the
    // loaded asset the engine's active one (none when the load failed). The
    // references of the previous load are given back once the new ones are
    // taken.
    static void ReloadAsset();

    static constexpr const char* kPostProcessDataPath = "Renderer/PostProcessData";
    static constexpr const char* kPipelineSettingsPath = "Renderer/PipelineSettings";

    // The active asset when it carries this client's settings, else null.
    static KezRenderPipelineAsset* SystemAsset();
    // The three values to their start, the load references dropped (an entry
    // of the reset list).
    static void Reset();

private:
    static inline int _graphicLevel = int(GraphicsLevel::HIGH);
    static inline int _mainLightShadowQuality = kSoftShadows;
    static inline bool m_allow_batcher = false;
};

}  // namespace kez
