/*
 * Connects the game to the platform host in both directions. Outgoing methods turn their arguments
 * into a JSON list and name a host method, using Call when no result is needed and a typed
 * HostBridge call when one is. Incoming messages reach handlers registered in the constructor,
 * which pass them to script callbacks or to KeyboardWrapper. Awake publishes the instance and
 * installs hooks through which core code reaches the host, and OnDestroy removes them. Replies for
 * numbered requests are matched by opCode in onSdkCallbacks, so a callback must be registered
 * before its reply arrives.
 */
#include "services/KEZSDK.h"

#include <algorithm>
#include <any>
#include <cctype>
#include <climits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZUtils.h"
#include "core/SdkHooks.h"
#include "core/StartupStages.h"
#include "core/ext/StringExt.h"
#include "platform/app/Screen.h"
#include "platform/assets/Texture.h"
#include "platform/host/HostBridge.h"
#include "platform/io/BoundedJson.h"
#include "services/KeyboardWrapper.h"

namespace kez {

using engine::HostBridge;
using Args = std::vector<nlohmann::json>;

namespace {

constexpr const char* kTag = "KEZSDK";

// The text argument of a host message.
std::string TextOf(const std::any& argument) {
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so each
    // stored type can be tried in turn. The match is exact: a const char* is not found as a
    // std::string.
    if (const auto* s = std::any_cast<std::string>(&argument)) return *s;
    // A null character pointer becomes empty text, as building a std::string from null is
    // undefined.
    if (const auto* s = std::any_cast<const char*>(&argument)) return *s ? *s : "";
    if (const auto* s = std::any_cast<std::string_view>(&argument)) return std::string(*s);
    // An empty any, or one holding another type such as an int, also reads as empty text.
    return {};
}

// 2 x 2 RGB24 without mips, as the host's chat view expects until a screenshot arrives.
std::shared_ptr<engine::Texture2D> MakeChatTexture() {
    auto texture = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::RGB24, false);
    texture->SetName("ChatTexture");
    return texture;
}

// Decodes PNG or JPEG bytes into the texture, which takes the image's size.
bool LoadImage(engine::Texture2D& texture, const std::vector<std::uint8_t>& bytes) { return texture.LoadImage(bytes); }

// The arguments are JSON values, so one list can mix strings, numbers and booleans. Their order is
// the only thing that identifies them, since no parameter names are sent.
void Call(const char* method, const Args& args = {}) { HostBridge::CallVoid(method, args); }

}  // namespace

KEZSDK::KEZSDK() {
    // Adapts a member function to the message signature. The downcast holds because these handlers
    // are registered on this object, which is a KEZSDK.
    const auto text = [](void (KEZSDK::*handler)(const std::string&)) {
        return [handler](Component& self, const std::any& arg) { (static_cast<KEZSDK&>(self).*handler)(TextOf(arg)); };
    };
    // The same adapter for static handlers, which need no instance.
    const auto forward = [](void (*handler)(const std::string&)) {
        return [handler](Component&, const std::any& arg) { handler(TextOf(arg)); };
    };
    // These strings are the names messages are dispatched by, so renaming a C++ method must leave
    // its string alone, including the spelling of KeyboardVisiabilityChanged.
    RegisterMessage("BeCallFunc", text(&KEZSDK::BeCallFunc));
    RegisterMessage("ChatCallFunc", text(&KEZSDK::ChatCallFunc));
    RegisterMessage("BeCallFunc2", text(&KEZSDK::BeCallFunc2));
    RegisterMessage("KeyboardCommitText", forward(&KEZSDK::KeyboardCommitText));
    RegisterMessage("ComposingTextEvent", forward(&KEZSDK::ComposingTextEvent));
    // Carries no text, so its argument is ignored.
    RegisterMessage("FinishComposingTextEvent", [](Component&, const std::any&) { FinishComposingTextEvent(); });
    RegisterMessage("ComposingRegionEvent", forward(&KEZSDK::ComposingRegionEvent));
    RegisterMessage("DeleteSurroundingText", forward(&KEZSDK::DeleteSurroundingText));
    RegisterMessage("KeyboardVisiabilityChanged", forward(&KEZSDK::KeyboardVisiabilityChanged));
}

void KEZSDK::Awake() {
    sInstance = engine::Ref<KEZSDK>(this);
    // GetScreenShot decodes into this texture and returns null until it exists.
    chatTexture = MakeChatTexture();

    SdkHooks& hooks = SdkHooks::Get();
    // Each hook is installed with this object as its owner, and OnDestroy removes it by the same
    // key. A hook added here needs a matching Remove there.
    hooks.GetDeviceLang.Install(this, [] { return GetDeviceLang(); });
    hooks.ReadSDCardFile.Install(this, [](const std::string& path) { return ReadSDCardFile(path); });
    hooks.QuitGame.Install(this, [] { QuitGame(); });
    hooks.GetNotchHeight.Install(this, [] { return GetNotchHeight(); });
    // A stage report must not stop the start-up: a failing host is logged.
    hooks.LogGameLoginEvent.Install(this, [](const std::string& info, int stageId, const std::string& version) {
        try {
            LogGameLoginEvent(info, stageId, version);
        } catch (const std::exception& e) {
            KEZLog::Error(kTag, "logGameLoginEvent for stage {0} failed: {1}", {stageId, std::string(e.what())});
        }
    });

    ReportStage(Stage::KEZSDKAwake, "KEZSDK Awake", true);
}

// Withdraws the five hooks installed in Awake, so that core code no longer reaches the host
// through this component.
void KEZSDK::OnDestroy() {
    SdkHooks& hooks = SdkHooks::Get();
    hooks.GetDeviceLang.Remove(this);
    hooks.ReadSDCardFile.Remove(this);
    hooks.QuitGame.Remove(this);
    hooks.GetNotchHeight.Remove(this);
    hooks.LogGameLoginEvent.Remove(this);
}

// Drops the script callbacks but leaves the hooks and the chat texture in place. Host messages
// that arrive afterwards find no callback and are ignored until scripts register again.
void KEZSDK::Reset() {
    ReportStage(Stage::KEZSDKReset, "KEZSDK Reset");
    onSdkCallback = nullptr;
    onSdkCallbacks.clear();
}

void KEZSDK::Run() {
    ReportStage(Stage::KEZSDKRun, "KEZSDK Run");
    SetSDKLanguage();
}

void KEZSDK::SetSDKLanguage() {
    ReportStage(Stage::KEZSDKSetSDKLanguage, "KEZSDK SetSDKLanguage");
    const std::string code = KEZDef::GetSdkLang();
    // Without a language code the host is not called and keeps whatever language it has.
    if (code.empty()) return;
    KEZLog::Info(kTag, "Set SDK Language {0}.", code);
    Call("setLanguage", {code});
}

// The parameters travel as one JSON text, not as separate arguments. Use GetAndroidSDKFuncResult
// when the host's answer is needed.
void KEZSDK::CallAndroidSDKFunc(const std::string& methodName, const std::string& jsonParams) {
    Call("hostCallSdk", {methodName, jsonParams});
}

std::string KEZSDK::GetAndroidSDKFuncResult(const std::string& methodName, const std::string& jsonParams) {
    return HostBridge::CallString("getSdkResult", {methodName, jsonParams});
}

// The text is escaped here, so callers pass plain JSON; escaping it beforehand would escape it
// twice.
void KEZSDK::CallNative(const std::string& jsonStr) { Call("callNative", {KEZUtils::EscapeDataString(jsonStr)}); }

// The host's number is subtracted from the screen height, not returned as it is: a screen of 1920
// and a host value of 1200 give 720. The subtraction is done in long long and clamped before
// narrowing, so an extreme host value cannot overflow an int.
int KEZSDK::GetKeyboardHeight() {
    const long long height =
        static_cast<long long>(engine::Screen::height()) - HostBridge::CallInt("getKeyboardHeight");
    return static_cast<int>(std::clamp<long long>(height, INT_MIN, INT_MAX));
}

void KEZSDK::ShowKeyboard(int keyboardType, bool autocorrection, bool multiline, bool secure) {
    Call("showKeyboard", {keyboardType, autocorrection, multiline, secure});
}
// Shares its host method with the overload above but sends no options.
void KEZSDK::ShowKeyboard() { Call("showKeyboard"); }
void KEZSDK::HideKeyboard() { Call("hideKeyboard"); }
void KEZSDK::ForceFinishComposing() { Call("forceFinishComposing"); }
void KEZSDK::ToggleKeyboard() { Call("toggleKeyboard"); }
void KEZSDK::ChangeTopBar(int hide) { Call("changeTopBar", {hide}); }
int KEZSDK::GetNotchHeight() { return HostBridge::CallInt("getNotchHeight"); }

// Picks the host's login method by number: 1 gives fbLogin, 5 gives lineLogin. Numbers without a
// case, such as 0, 3 or 4, fall back to the general login.
void KEZSDK::Login(int tp) {
    switch (tp) {
        case 1: return Call("fbLogin");
        case 2: return Call("googleLogin");
        case 5: return Call("lineLogin");
        case 6: return Call("twitterLogin");
        case 7: return Call("vkLogin");
        case 8: return Call("amazonLogin");
        default: return Call("login");
    }
}

void KEZSDK::FbTracking(const std::string& eventName, double valueToSum, const std::string& jsonParams) {
    Call("fbTracking", {eventName, valueToSum, jsonParams});
}
void KEZSDK::AfTracking(const std::string& eventName, const std::string& jsonParams) {
    Call("afTracking", {eventName, jsonParams});
}
void KEZSDK::TpBind(const std::string& tpType) { Call("tpBind", {tpType}); }
void KEZSDK::TpUnbind(const std::string& tpType) { Call("tpUnbind", {tpType}); }
void KEZSDK::GetBindTpType() { Call("getBindTpType"); }
// The host method has a different name from this one; search for getTpUserGameInfo when following
// the call.
void KEZSDK::DoBeforeSwitch(const std::string& tpStr, const std::string& serverId) {
    Call("getTpUserGameInfo", {tpStr, serverId});
}
void KEZSDK::AfterAutoLogin() { Call("afterAutoLogin"); }
void KEZSDK::LogEvent(const std::string& str) { Call("logEvent", {str}); }
void KEZSDK::SetPlayerId(const std::string& playerId) { Call("setPlayerId", {playerId}); }
// An exception from the bridge reaches a direct caller. Only calls made through the hook installed
// in Awake have it caught and logged.
void KEZSDK::LogGameLoginEvent(const std::string& info, int stageId, const std::string& appVersion) {
    Call("logGameLoginEvent", {info, stageId, appVersion});
}
void KEZSDK::TempFunc(const std::string& str) { Call("tempFunc", {str}); }
void KEZSDK::InitContext() { Call("initContext"); }
void KEZSDK::MarkSceneLoad(const std::string& sceneName) { Call("markSceneLoad", {sceneName}); }
void KEZSDK::MarkSceneFin() { Call("markSceneFin"); }
void KEZSDK::SetTargetFrameRate(int targetFrameRate) { Call("setTargetFrameRate", {targetFrameRate}); }
void KEZSDK::SetAPMPlayerInfo(const std::string& playerInfo) { Call("setAPMPlayerInfo", {playerInfo}); }
void KEZSDK::SetQualityLevelAndResolution(int qualityLevel, int resolution) {
    Call("setQualityLevelAndResolution", {qualityLevel, resolution});
}
void KEZSDK::TrackStart(int) { Call("trackStart"); }

void KEZSDK::OpenHelperActivity(int articleID) { Call("openHelperActivity", {articleID}); }
void KEZSDK::OpenHelperActivityWithTitle(const std::string& title) { Call("openHelperActivityWithTitle", {title}); }
void KEZSDK::OpenForum(const std::string& title, const std::string& url) { Call("openForum", {title, url}); }
void KEZSDK::GetPingRes(const std::string& str, bool inGame) { Call("getPingRes", {str, inGame}); }
// The callback is stored before the host is called, so even a reply that arrives during the call
// finds it. The opCode is not sent: the reply must carry the same number for BeCallFunc2 to match
// it. A second request under that number replaces the first one's callback.
void KEZSDK::GetPingRes2(int opCode, const std::string& str, bool inGame, SdkCallback callback) {
    AddSdkCallback(opCode, std::move(callback));
    Call("getPingRes2", {str, inGame});
}
void KEZSDK::CancelPing() { Call("shutdownPingAction"); }
void KEZSDK::UpLoadGameLogFile(const std::string& playerID, const std::string& logPath) {
    Call("upLoadGameLogFile", {playerID, logPath});
}
// Follows the same order and opCode matching as GetPingRes2.
void KEZSDK::UpLoadGameLogFile2(int opCode, const std::string& playerID, const std::string& logPath,
                                SdkCallback callback) {
    AddSdkCallback(opCode, std::move(callback));
    Call("upLoadGameLogFile2", {playerID, logPath});
}
void KEZSDK::ReportMessage(const std::string& message) { Call("reportMessage", {message}); }
void KEZSDK::ReportMessageWithPingAddress(const std::string& message, const std::string& address,
                                          const std::string& port) {
    Call("reportMessageWithPingAddress", {message, address, port});
}

bool KEZSDK::IsAndroidPad() { return HostBridge::CallBool("isPad"); }
std::string KEZSDK::GetDeviceID() { return HostBridge::CallString("getDeviceID"); }
std::string KEZSDK::GetLang() {
    std::string lang = HostBridge::CallString("getLang");
    // Lowercased so that callers can compare codes without regard to case: "zh-TW" becomes
    // "zh-tw". The lambda takes unsigned char because std::tolower is undefined for negative char
    // values other than EOF.
    std::transform(lang.begin(), lang.end(), lang.begin(), [](unsigned char c) { return std::tolower(c); });
    return lang;
}
std::string KEZSDK::GetDeviceType() { return HostBridge::CallString("getDeviceType"); }
int KEZSDK::AndroidOSVersion() { return HostBridge::CallInt("androidOSVersion"); }
void KEZSDK::QuitGame() { Call("quitGame"); }

std::string KEZSDK::ReadSdcardFile(const std::string& path) { return HostBridge::CallString("readSdcardFile", {path}); }
bool KEZSDK::WriteSdcardFile(const std::string& path, const std::string& content) {
    return HostBridge::CallBool("writeSdcardFile", {path, content});
}
bool KEZSDK::DeleteSdcardFile(const std::string& path) { return HostBridge::CallBool("deleteSdcardFile", {path}); }

void KEZSDK::ClearAllNotify() { Call("clearAllNotify"); }
void KEZSDK::SetServerNotification(bool value) { Call("setServerNotification", {value}); }
// Returns nothing, so the outcome is not known when this call ends; the same holds for
// RequestPermission.
void KEZSDK::CheckPermission(int requestCode, const std::string& permissions) {
    Call("checkPermission", {requestCode, permissions});
}
void KEZSDK::RequestPermission(int requestCode, const std::string& permissions) {
    Call("requestPermission", {requestCode, permissions});
}
std::string KEZSDK::PopLocalIntentMsg() { return HostBridge::CallString("popLocalIntentMsg"); }

void KEZSDK::ShowGarvoLikesWindow(const std::string& pageUrl, const std::string& pageId) {
    Call("showGarvoLikesWindow", {pageUrl, pageId});
}
// Sends the path of the image, not its bytes.
void KEZSDK::SaveImgToGallery(const std::string& sourcePath) { Call("copyImageToAlbum", {sourcePath}); }
void KEZSDK::FbShare(bool useAppLink, const std::string& homePage, const std::string& title, const std::string& link,
                     const std::string& msg, const std::string& img_link, const std::string& tag,
                     const std::string& quote, const std::string& player_id, const std::string& type) {
    // Ten positional values, with useAppLink sent as a JSON boolean. Swapping two of the strings
    // would still compile.
    Call("fbShare", {useAppLink, homePage, title, link, msg, img_link, tag, quote, player_id, type});
}
void KEZSDK::TwitterShare(const std::string& msg, const std::string& img_link, const std::string& tag,
                          const std::string& type) {
    Call("twitterShare", {msg, img_link, tag, type});
}
// Uses the same host method as TwitterShare, but with six values instead of four and with type
// first instead of last.
void KEZSDK::TwitterPhotoShare(const std::string& type, const std::string& title, const std::string& redirectUrl,
                               const std::string& description, const std::string& imgLink, const std::string& hashTag) {
    Call("twitterShare", {type, title, redirectUrl, description, imgLink, hashTag});
}
void KEZSDK::VKShare(const std::string& title, const std::string& link, const std::string& msg,
                     const std::string& img_link, const std::string& type) {
    // The order sent differs from the parameter order: msg goes ahead of title and link.
    Call("vkShare", {msg, title, link, img_link, type});
}
void KEZSDK::INSShare(const std::string& img_link, const std::string& type) { Call("insShare", {img_link, type}); }
void KEZSDK::FbPhotoShare(const std::string& type, const std::string& photoLocalUrl, const std::string& hashTag) {
    Call("facebookPhotoShare", {type, photoLocalUrl, hashTag});
}
void KEZSDK::ShareTextToOtherApp(const std::string& type, const std::string& url) {
    Call("shareTextToOtherApp", {type, url});
}
void KEZSDK::OpenApp(const std::string& appLink, const std::string& url) { Call("openApp", {appLink, url}); }
void KEZSDK::PickupGallery() { Call("pickupGallery"); }
void KEZSDK::GetImageFromAlbum() { Call("getImageFromAlbum"); }
void KEZSDK::TakePhoto() { Call("takePhoto"); }
void KEZSDK::GetScreenShotBytes(float scale) { Call("getScreenShotBytes", {scale}); }

// Each successful call decodes into the one shared texture, so a picture returned earlier changes
// too; a caller that wants to keep it must copy it. Null means there is no live texture or the
// bytes could not be decoded.
std::shared_ptr<engine::Texture2D> KEZSDK::GetScreenShot() {
    const std::vector<std::uint8_t> bytes = HostBridge::CallBytes("getScreenShot");
    // The texture may be missing before Awake or may have been unloaded since, so it is checked
    // before being dereferenced.
    if (!chatTexture || chatTexture->IsUnloaded()) return nullptr;
    if (!LoadImage(*chatTexture, bytes)) return nullptr;
    return chatTexture;
}

void KEZSDK::InitChatSystem(int, int, int) { Call("initChatSystem"); }
void KEZSDK::ShowOrHideChatView(bool) { Call("showOrHideChatView"); }

// Keeps one callback per opCode, the latest replacing any earlier one. An empty callback still
// takes the entry, and BeCallFunc2 treats it as none.
void KEZSDK::AddSdkCallback(int opCode, SdkCallback callback) { onSdkCallbacks[opCode] = std::move(callback); }
void KEZSDK::RemoveSdkCallback(int opCode) { onSdkCallbacks.erase(opCode); }
void KEZSDK::RemoveAllSdkCallback() { onSdkCallbacks.clear(); }

// Passes the text on unparsed to the single general callback; without one the message is ignored.
void KEZSDK::BeCallFunc(const std::string& json) {
    // A copy: the callback may replace itself.
    if (SdkCallback callback = onSdkCallback) callback(json);
}

// Parses the message only to find its opCode; the callback receives the original text and does its
// own reading.
void KEZSDK::BeCallFunc2(const std::string& json) {
    const nlohmann::json parsed = engine::BoundedJson::Parse(json);
    // The text may hold the player's account data: only its size is logged.
    if (parsed.is_discarded()) {
        KEZLog::Warning(kTag, "BeCallFunc2: a message of {0} characters that is not JSON was dropped.",
                        {static_cast<long long>(json.size())});
        return;
    }
    // Valid JSON without an opCode, such as {} or [1], keeps -1 and goes to the callback
    // registered under -1, if there is one.
    int opCode = -1;
    if (parsed.is_object()) {
        if (auto it = parsed.find("opCode"); it != parsed.end()) {
            // Checks type and range before the narrowing cast. 7 passes; 3000000000 is beyond an
            // int, 7.5 is stored as a floating-point number and "7" as a string, so these three
            // are dropped.
            const bool fits =
                (it->is_number_integer() && it->get<long long>() >= INT_MIN && it->get<long long>() <= INT_MAX) ||
                (it->is_number_unsigned() && it->get<unsigned long long>() <= INT_MAX);
            if (!fits) {
                KEZLog::Warning(kTag, "BeCallFunc2: a message whose opCode is not an integer was dropped.");
                return;
            }
            opCode = static_cast<int>(it->get<long long>());
        }
    }
    auto entry = onSdkCallbacks.find(opCode);
    // A reply nobody waits for is normal, for instance after RemoveSdkCallback, so it is ignored
    // without a log entry.
    if (entry == onSdkCallbacks.end() || !entry->second) return;
    // A copy: the callback may remove or replace its own entry.
    SdkCallback callback = entry->second;
    callback(json);
}

void KEZSDK::KeyboardCommitText(const std::string& text) { KeyboardWrapper::Instance().commitText(text); }
void KEZSDK::ComposingTextEvent(const std::string& text) { KeyboardWrapper::Instance().ComposingTextEvent(text); }
void KEZSDK::FinishComposingTextEvent() { KeyboardWrapper::Instance().FinishComposingTextEvent(); }
// The length arrives as text and is turned into a number before it is passed on.
void KEZSDK::ComposingRegionEvent(const std::string& length) {
    KeyboardWrapper::Instance().ComposingRegionEvent(StringExt::ToInt32(length, 0));
}

// Expects "before:after", so "3:1" gives 3 and 1. Without a colon, find returns npos, the first
// substr takes the whole text and after is 0: "3" gives 3 and 0.
void KEZSDK::DeleteSurroundingText(const std::string& counts) {
    const std::string_view text(counts);
    const size_t colon = text.find(':');
    const int before = StringExt::ToInt32(text.substr(0, colon), 0);
    // A colon at the very end is still in range, since substr may start at the text's size and
    // then gives an empty view.
    const int after = colon == std::string_view::npos ? 0 : StringExt::ToInt32(text.substr(colon + 1), 0);
    KeyboardWrapper::Instance().DeleteSurroundingText(before, after);
}

void KEZSDK::KeyboardVisiabilityChanged(const std::string& visible) {
    // Only the exact text "true" counts as visible; "True", "1" and empty text all mean hidden.
    KeyboardWrapper::Instance().SetVisible(visible == "true");
}

}  // namespace kez
