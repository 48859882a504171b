/*
 * Gives the Lua host its list of named binders, and defines three of them here: resource
 * locations, the shader cache and the notification object. InstallLuaHostBindings binds nothing
 * itself; it hands function pointers to LuaManager, which runs them later on each new state. The
 * order of its calls is therefore the order in which classes appear in Lua, and a binder must come
 * after those whose classes it inherits or extends. It also adds the hook that closes socket
 * connections before a state goes away.
 */
#include "scripting/LuaHostBinding.h"

#include <memory>
#include <string>
#include <vector>

#include "core/KEZNotification.h"
#include "core/LuaManager.h"
#include "core/ResLocations.h"
#include "platform/lua/Lua.h"
#include "resources/ResModule.h"
#include "resources/ShaderCache.h"
#include "scripting/AudioManagerBinding.h"
#include "scripting/BatcherRendererBinding.h"
#include "scripting/BidiInterfaceBinding.h"
#include "scripting/CharacterBehavioursBinding.h"
#include "scripting/CharacterModelBinding.h"
#include "scripting/EffectPlaybackBinding.h"
#include "scripting/EngineBinding.h"
#include "scripting/GraphicsSettingManagerBinding.h"
#include "scripting/HttpRequestBinding.h"
#include "scripting/KEZAppBinding.h"
#include "scripting/KEZCoBinding.h"
#include "scripting/KEZSDKBinding.h"
#include "scripting/KEZUIUtilsBinding.h"
#include "scripting/KEZUtilsBinding.h"
#include "scripting/KezAnimationTriggerBinding.h"
#include "scripting/KezAnimatorBinding.h"
#include "scripting/KezAnimatorKindsBinding.h"
#include "scripting/LodReactorsBinding.h"
#include "scripting/LuaEventComponentsBinding.h"
#include "scripting/MapPaintersBinding.h"
#include "scripting/PlaceholdersBinding.h"
#include "scripting/ReflectionBinding.h"
#include "scripting/RenderComponentsBinding.h"
#include "scripting/RenderResultGatherBinding.h"
#include "scripting/ResCacheBinding.h"
#include "scripting/ResCacheRendererBinding.h"
#include "scripting/ResourceBinding.h"
#include "scripting/RichTextViewBinding.h"
#include "scripting/SceneLightingBinding.h"
#include "scripting/SceneUtilsBinding.h"
#include "scripting/ScreenFitBinding.h"
#include "scripting/ShadowSettingsBinding.h"
#include "scripting/SocketConnectionBinding.h"
#include "scripting/SpringManagerBinding.h"
#include "scripting/SpriteAnimationBinding.h"
#include "scripting/StartSceneBinding.h"
#include "scripting/TerritoryBinding.h"
#include "scripting/ToolkitBinding.h"
#include "scripting/UIManagerBinding.h"
#include "scripting/UIPopupListBinding.h"
#include "scripting/VirtualListsBinding.h"
#include "scripting/VosselBinding.h"
#include "scripting/WidgetBehavioursBinding.h"
#include "scripting/WorldMapBinding.h"
#include "scripting/WorldTilesBinding.h"
#include "services/SocketConnection.h"

namespace kez {

namespace {

// Turns a lookup that may find nothing into a value for Lua: an empty optional becomes a null
// pointer, a filled one a shared object. The parameter is taken by value, so its content can be
// moved out instead of copied.
std::shared_ptr<ResInfo> Shared(std::optional<ResInfo> info) {
    return info ? std::make_shared<ResInfo>(std::move(*info)) : nullptr;
}

}  // namespace

// Builds PathType as a plain global table first, then binds ResInfo ahead of the ResModule
// functions that return it.
void RegisterResLocations(engine::LuaState& state) {
    lua_State* L = state.L();
    // The new table stays on the stack while it is filled. Each push puts a number above it, so
    // the table sits at -2, and lua_setfield pops the number again. lua_setglobal finally pops the
    // table, which leaves the stack as it was found.
    lua_newtable(L);
    lua_pushinteger(L, static_cast<int>(PathType::Invalid));
    lua_setfield(L, -2, "Invalid");
    lua_pushinteger(L, static_cast<int>(PathType::InApp));
    lua_setfield(L, -2, "InApp");
    lua_pushinteger(L, static_cast<int>(PathType::InData));
    lua_setfield(L, -2, "InData");
    lua_setglobal(L, "PathType");

    // Both properties have a getter alone, so scripts have no setter for them. PathType is cast to
    // int because the global table holds integers too: a script can test info.PathType ==
    // PathType.InApp as a comparison of two numbers.
    engine::LuaClass<ResInfo>(state, "ResInfo")
        .Property("Url", [](const ResInfo& r) { return r.Url; })
        .Property("PathType", [](const ResInfo& r) { return static_cast<int>(r.PathType); })
        .ToString([](const ResInfo& r) { return r.Url; });

    // GetResInfo is the lookup that can come back empty, so it goes through Shared and a script
    // must check its result.
    engine::LuaClass<ResModule>(state, "ResModule")
        .Static("GetResInfo", [](std::string url, bool withFileProtocol,
                                 bool isLua) { return Shared(ResLocations::GetResInfo(url, withFileProtocol, isLua)); })
        .Static("GetInDataResInfo",
                [](std::string url, bool withFileProtocol) {
                    // This function returns a ResInfo by value, not an optional, so there is
                    // always an object to wrap.
                    return std::make_shared<ResInfo>(ResLocations::GetInDataResInfo(url, withFileProtocol));
                })
        .Static("GetInAppResInfo",
                [](std::string url, bool withFileProtocol, bool isLua) {
                    // As with GetInDataResInfo, the result is wrapped without an empty case.
                    return std::make_shared<ResInfo>(ResLocations::GetInAppResInfo(url, withFileProtocol, isLua));
                })
        .Static("GetABUrl", [](std::string url, bool isAB) { return ResLocations::GetABUrl(url, isAB); })
        .Static("GetABUrls",
                [](std::vector<std::string> urls, bool isAB) { return ResLocations::GetABUrls(urls, isAB); })
        .Static("GetResName", [](std::string url) { return ResLocations::GetResName(url); })
        .Static("IsFileExistsWithDifferentCase",
                [](std::string path) { return ResLocations::IsFileExistsWithDifferentCase(path); })
        .Static("IsDirExistsWithDifferentCase",
                [](std::string path) { return ResLocations::IsDirExistsWithDifferentCase(path); });
}

void RegisterShaderCache(engine::LuaState& state) {
    // Scripts get no instance here: all three entries are static calls, written as
    // ShaderCache.LoadShader(name).
    engine::LuaClass<ShaderCache>(state, "ShaderCache")
        .Static("Initialize", [] { ShaderCache::Initialize(); })
        .Static("LoadShader", [](std::string name) { return ShaderCache::LoadShader(name); })
        .Static("Clear", [] { ShaderCache::Clear(); });
}

void RegisterKEZNotification(engine::LuaState& state) {
    // Instance is a getter that asks for the object on each read, so binding the class neither
    // fetches nor keeps it. onAppPause is bound as a field of that object, which means a script
    // reaches it through KEZNotification.Instance.
    engine::LuaClass<KEZNotification>(state, "KEZNotification")
        .StaticProperty("Instance", [] { return KEZNotification::Instance(); })
        .Field("onAppPause", &KEZNotification::onAppPause);
}

// Add a new binder below the ones it depends on. The first argument is a label and need not match
// a Lua class: "MapPainters" registers RapidBlurEffect and adds to KEZUtils, and "ResLocations"
// registers ResInfo and ResModule.
void InstallLuaHostBindings() {
    // The engine classes first: the system's own bindings take and return them.
    LuaManager::AddBinder("Engine", &RegisterEngineClasses);
    LuaManager::AddBinder("KEZApp", &RegisterKEZApp);
    LuaManager::AddBinder("KEZDef", &RegisterKEZDef);
    LuaManager::AddBinder("KEZCo", &RegisterKEZCo);
    LuaManager::AddBinder("FileUtils", &RegisterFileUtils);
    LuaManager::AddBinder("KEZUtils", &RegisterKEZUtils);
    // Must stay below KEZUtils, because it adds its painters to that class.
    LuaManager::AddBinder("MapPainters", &RegisterMapPainters);
    LuaManager::AddBinder("KEZNotification", &RegisterKEZNotification);
    LuaManager::AddBinder("KEZSDK", &RegisterKEZSDK);
    LuaManager::AddBinder("ResLocations", &RegisterResLocations);
    LuaManager::AddBinder("ShaderCache", &RegisterShaderCache);
    LuaManager::AddBinder("ResModule", &RegisterResModule);
    LuaManager::AddBinder("ResManager", &RegisterResManager);
    LuaManager::AddBinder("ResCache", &RegisterResCache);
    LuaManager::AddBinder("WebManager", &RegisterWebManager);
    // The dispose hook at the end uses the same name for these connections.
    LuaManager::AddBinder("SocketConnection", &RegisterSocketConnection);
    LuaManager::AddBinder("HttpRequest", &RegisterHttpRequest);
    LuaManager::AddBinder("Downloader", &RegisterDownloader);
    LuaManager::AddBinder("BidiInterface", &RegisterBidiInterface);
    LuaManager::AddBinder("Toolkit", &RegisterToolkit);
    LuaManager::AddBinder("SpringManager", &RegisterSpringManager);
    LuaManager::AddBinder("GraphicsSettingManager", &RegisterGraphicsSettingManager);
    LuaManager::AddBinder("RenderResultGather", &RegisterRenderResultGather);
    // This binder and several after it, such as Reflection and LuaEventComponents, declare classes
    // that inherit engine::Behaviour. They rely on the Engine binder having run first.
    LuaManager::AddBinder("RenderComponents", &RegisterRenderComponents);
    LuaManager::AddBinder("ShadowSettings", &RegisterShadowSettings);
    LuaManager::AddBinder("SceneLighting", &RegisterSceneLighting);
    LuaManager::AddBinder("Reflection", &RegisterReflection);
    LuaManager::AddBinder("KezAnimator", &RegisterKezAnimator);
    LuaManager::AddBinder("KezAnimatorKinds", &RegisterKezAnimatorKinds);
    LuaManager::AddBinder("KezAnimationTriggers", &RegisterKezAnimationTriggers);
    LuaManager::AddBinder("RichTextView", &RegisterRichTextView);
    LuaManager::AddBinder("Vossel", &RegisterVossel);
    LuaManager::AddBinder("CharacterModel", &RegisterCharacterModel);
    // Needs the widget toolkit and GPU skinning bound already, so don't move it towards the top.
    LuaManager::AddBinder("Placeholders", &RegisterPlaceholders);
    LuaManager::AddBinder("WidgetBehaviours", &RegisterWidgetBehaviours);
    LuaManager::AddBinder("WorldMap", &RegisterWorldMap);
    LuaManager::AddBinder("Territory", &RegisterTerritory);
    LuaManager::AddBinder("WorldTiles", &RegisterWorldTiles);
    LuaManager::AddBinder("BatcherRenderer", &RegisterBatcherRenderer);
    // Must stay below WorldMap, whose core classes the level-of-detail reactors and cameras build
    // on.
    LuaManager::AddBinder("LodReactors", &RegisterLodReactors);
    LuaManager::AddBinder("CharacterBehaviours", &RegisterCharacterBehaviours);
    LuaManager::AddBinder("AudioManager", &RegisterAudioManager);
    LuaManager::AddBinder("LuaEventComponents", &RegisterLuaEventComponents);
    LuaManager::AddBinder("SpriteAnimation", &RegisterSpriteAnimation);
    LuaManager::AddBinder("SceneUtils", &RegisterSceneUtils);
    LuaManager::AddBinder("StartScene", &RegisterStartScene);
    LuaManager::AddBinder("UIPopupList", &RegisterUIPopupList);
    LuaManager::AddBinder("KEZUIUtils", &RegisterKEZUIUtils);
    LuaManager::AddBinder("EffectPlayback", &RegisterEffectPlayback);
    LuaManager::AddBinder("UIManager", &RegisterUIManager);
    LuaManager::AddBinder("ScreenFit", &RegisterScreenFit);
    LuaManager::AddBinder("VirtualLists", &RegisterVirtualLists);
    // Connection threads call into the state: they go before it does.
    LuaManager::AddStateDisposeHook("SocketConnection", [] { SocketConnection::DisposeAll(); });
}

}  // namespace kez
