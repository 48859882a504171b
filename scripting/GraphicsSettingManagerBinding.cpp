/*
 * Exposes the static functions of GraphicsSettingManager to Lua under one class table and nests
 * the table of graphics levels inside it. The settings themselves stay in GraphicsSettingManager;
 * the binding only forwards calls.
 */
#include "scripting/GraphicsSettingManagerBinding.h"

#include "platform/lua/Lua.h"
#include "rendering/GraphicsSettingManager.h"
#include "scripting/EnumTable.h"

namespace kez {

void RegisterGraphicsSettingManager(engine::LuaState& state) {
    using G = GraphicsSettingManager;
    // Each function is bound by its address, so its C++ parameters are the script signature, and
    // changing them changes what scripts must pass. Overloading one would make its address
    // ambiguous and call for a lambda. Several setters, among them SetShadowResolution and the
    // cascade ones, have no getter bound here, so a script that wants to restore such a value must
    // remember it.
    engine::LuaClass<G>(state, "GraphicsSettingManager")
        .Static("SetGraphicsLevel", &G::SetGraphicsLevel)
        .Static("GetGraphicsLevel", &G::GetGraphicsLevel)
        .Static("SetMainLightShadowQuality", &G::SetMainLightShadowQuality)
        .Static("GetMainLightShadowQuality", &G::GetMainLightShadowQuality)
        .Static("SetAllowBatcher", &G::SetAllowBatcher)
        .Static("GetAllowBatcher", &G::GetAllowBatcher)
        .Static("SetPipelineHdr", &G::SetPipelineHdr)
        .Static("GetPipelineHdr", &G::GetPipelineHdr)
        .Static("SetRenderScale", &G::SetRenderScale)
        .Static("GetRenderScale", &G::GetRenderScale)
        .Static("SetShadowResolution", &G::SetShadowResolution)
        .Static("SetShadowDistance", &G::SetShadowDistance)
        .Static("GetShadowDistance", &G::GetShadowDistance)
        .Static("SetDepthBias", &G::SetDepthBias)
        .Static("GetDepthBias", &G::GetDepthBias)
        .Static("SetNormalBias", &G::SetNormalBias)
        .Static("GetNormalBias", &G::GetNormalBias)
        .Static("SetShadowCascade1", &G::SetShadowCascade1)
        .Static("SetShadowCascade2", &G::SetShadowCascade2)
        .Static("SetShadowCascade3", &G::SetShadowCascade3)
        .Static("SetShadowCascade4", &G::SetShadowCascade4)
        .Static("SetPostProcessingLutSize", &G::SetPostProcessingLutSize)
        .Static("SetMaxAdditionalLightsCount", &G::SetMaxAdditionalLightsCount)
        .Static("GetMaxAdditionalLightsCount", &G::GetMaxAdditionalLightsCount)
        .Static("SetSrpBatcher", &G::SetSrpBatcher)
        .Static("GetSrpBatcher", &G::GetSrpBatcher)
        .Static("SetHairShadowResolution", &G::SetHairShadowResolution)
        .Static("SetHairSupportSoftShadow", &G::SetHairSupportSoftShadow)
        .Static("SetHairBlurSize", &G::SetHairBlurSize)
        .Static("SetPreferInstancing", &G::SetPreferInstancing)
        .Static("SetTerrainRenderScale", &G::SetTerrainRenderScale)
        .Static("SetCopyDepthEnable", &G::SetCopyDepthEnable)
        .Static("SetSSFPREnable", &G::SetSSFPREnable)
        .Static("SetSSFPREffectEnable", &G::SetSSFPREffectEnable)
        .Static("SetSSFPRRenderScale", &G::SetSSFPRRenderScale)
        .Static("SetReflectTransform", &G::SetReflectTransform)
        .Static("SetQuadStencilShader", &G::SetQuadStencilShader)
        .Static("SetSSFPRShader", &G::SetSSFPRShader)
        .Static("SetUCShadowSupport", &G::SetUCShadowSupport)
        .Static("SetUCShadowMainCharaLayer", &G::SetUCShadowMainCharaLayer)
        .Static("SetUCShadowDepthBias", &G::SetUCShadowDepthBias)
        .Static("SetUCShadowNormalBias", &G::SetUCShadowNormalBias)
        .Static("SetUCShadowSupportingDepthBias", &G::SetUCShadowSupportingDepthBias)
        .Static("SetUCShadowSupportingNormalBias", &G::SetUCShadowSupportingNormalBias)
        .Static("SetUCShadowSupportAmount", &G::SetUCShadowSupportAmount)
        .Static("SetUCShadowQuality", &G::SetUCShadowQuality)
        .Static("ForceRedrawTerrain", &G::ForceRedrawTerrain)
        .Static("ReloadAsset", &G::ReloadAsset);
    // Has to follow the class binding: SetEnumTable walks the dotted path and would create a plain
    // table if GraphicsSettingManager did not exist yet. The dot is at index 22, so the last name
    // starts at 23, and being nonzero this makes the table go in by lua_rawset, past the class
    // table's metamethods. The levels are literal numbers, not tied to a C++ enumeration, so they
    // must be kept in step by hand with what SetGraphicsLevel accepts; GraphicsLevel.HIGH reads as
    // 3.
    SetEnumTable(state, "GraphicsSettingManager.GraphicsLevel",
                 {{"NONE", 0}, {"LOW", 1}, {"MEDIUM", 2}, {"HIGH", 3}, {"PERFECT", 4}});
}

}  // namespace kez
