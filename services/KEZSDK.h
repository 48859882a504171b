#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace engine {
class Texture2D;
}

namespace kez {

// A script callback: the JSON text of the host's message.
using SdkCallback = std::function<void(const std::string& json)>;

// Result kinds of the host calls, for the scripts; unused in the client.
enum class ReturnType { Int = 0, String = 1, Bool = 2, ByteArray = 3 };

// The bridge to the host application's native SDK, on the application root.
// Every operation calls one host method by name with its arguments in a fixed
// order (engine::HostBridge) and passes the host's failures to the caller
// unchanged (engine::HostCallError). The host answers later with text
// messages to this component: JSON callbacks for the scripts and the input
// method's events for the soft keyboard (KeyboardWrapper).
//
// The operations that keep no state of the bridge are static: the host is
// the same for every caller.
class KEZSDK : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(KEZSDK)

    KEZSDK();

    static KEZSDK* Instance() { return sInstance.get(); }

    // The scripts' callback for "BeCallFunc" and "ChatCallFunc"; dropped by Reset.
    SdkCallback onSdkCallback;
    // Callbacks for "BeCallFunc2" by op code; an entry stays until it is
    // removed, replaced or dropped by Reset.
    std::map<int, SdkCallback> onSdkCallbacks;
    // "ChatTexture": where screenshots from the host are decoded.
    std::shared_ptr<engine::Texture2D> chatTexture;

    // Restart step: stage 6, then the scripts' callbacks are dropped.
    void Reset();
    // Start step: stage 17, then SetSDKLanguage.
    void Run();
    // Stage 18; passes the SDK language code to the host when there is one.
    static void SetSDKLanguage();

    // Generic calls.
    static void CallAndroidSDKFunc(const std::string& methodName, const std::string& jsonParams);
    static std::string GetAndroidSDKFuncResult(const std::string& methodName, const std::string& jsonParams);
    // The text goes percent-escaped (KEZUtils::EscapeDataString).
    static void CallNative(const std::string& jsonStr);
    // The other platform's entries: nothing here.
    static void CallIOSSDKFunc(const std::string&, const std::string&) {}
    static void CallIOSSDKFunc2(int, const std::string&, const std::string&, const SdkCallback&) {}

    // Keyboard and screen.
    // The screen height in pixels minus the host's value.
    static int GetKeyboardHeight();
    static void ShowKeyboard(int keyboardType, bool autocorrection, bool multiline, bool secure);
    static void ShowKeyboard();
    static void HideKeyboard();
    static void ForceFinishComposing();
    static void ToggleKeyboard();
    static void ChangeTopBar(int hide);
    static int GetNotchHeight();

    // Accounts and tracking.
    // The host method by platform: 1 "fbLogin", 2 "googleLogin", 5
    // "lineLogin", 6 "twitterLogin", 7 "vkLogin", 8 "amazonLogin", else "login".
    static void Login(int tp);
    static void FbTracking(const std::string& eventName, double valueToSum, const std::string& jsonParams);
    static void AfTracking(const std::string& eventName, const std::string& jsonParams);
    static void TpBind(const std::string& tpType);
    static void TpUnbind(const std::string& tpType);
    static void GetBindTpType();
    static void DoBeforeSwitch(const std::string& tpStr, const std::string& serverId);
    static void AfterAutoLogin();
    static void LogEvent(const std::string& str);
    static void SetPlayerId(const std::string& playerId);
    static void LogGameLoginEvent(const std::string& info, int stageId, const std::string& appVersion);
    static void TempFunc(const std::string& str);
    static void InitContext();
    static void MarkSceneLoad(const std::string& sceneName);
    static void MarkSceneFin();
    static void SetTargetFrameRate(int targetFrameRate);
    static void SetAPMPlayerInfo(const std::string& playerInfo);
    static void SetQualityLevelAndResolution(int qualityLevel, int resolution);
    // The player id is not sent.
    static void TrackStart(int playerId);

    // Help pages, network and logs.
    static void OpenHelperActivity(int articleID);
    static void OpenHelperActivityWithTitle(const std::string& title);
    static void OpenForum(const std::string& title, const std::string& url);
    static void GetPingRes(const std::string& str, bool inGame);
    // Registers the callback under the op code first.
    void GetPingRes2(int opCode, const std::string& str, bool inGame, SdkCallback callback);
    static void CancelPing();
    static void UpLoadGameLogFile(const std::string& playerID, const std::string& logPath);
    void UpLoadGameLogFile2(int opCode, const std::string& playerID, const std::string& logPath, SdkCallback callback);
    static void ReportMessage(const std::string& message);
    static void ReportMessageWithPingAddress(const std::string& message, const std::string& address,
                                             const std::string& port);

    // Device.
    static bool IsAndroidPad();
    static std::string GetDeviceID();
    // Lower-cased.
    static std::string GetLang();
    static std::string GetDeviceType();
    static int AndroidOSVersion();
    static void QuitGame();

    // Files on shared storage.
    static std::string ReadSdcardFile(const std::string& path);
    static bool WriteSdcardFile(const std::string& path, const std::string& content);
    static bool DeleteSdcardFile(const std::string& path);
    // The shortcuts of the utility API and the scripts.
    static std::string ReadSDCardFile(const std::string& path) { return ReadSdcardFile(path); }
    static bool WriteSDCardFile(const std::string& path, const std::string& content) {
        return WriteSdcardFile(path, content);
    }
    static bool DeleteSDCardFile(const std::string& path) { return DeleteSdcardFile(path); }
    static std::string GetDeviceLang() { return GetLang(); }
    static int GetAndroidOSVersion() { return AndroidOSVersion(); }

    // Notifications and permissions.
    static void ClearAllNotify();
    static void SetServerNotification(bool value);
    static void CheckPermission(int requestCode, const std::string& permissions);
    static void RequestPermission(int requestCode, const std::string& permissions);
    static std::string PopLocalIntentMsg();

    // Sharing, photos and chat.
    static void ShowGarvoLikesWindow(const std::string& pageUrl, const std::string& pageId);
    static void SaveImgToGallery(const std::string& sourcePath);
    static void FbShare(bool useAppLink, const std::string& homePage, const std::string& title, const std::string& link,
                        const std::string& msg, const std::string& img_link, const std::string& tag,
                        const std::string& quote, const std::string& player_id, const std::string& type);
    static void TwitterShare(const std::string& msg, const std::string& img_link, const std::string& tag,
                             const std::string& type);
    static void TwitterPhotoShare(const std::string& type, const std::string& title, const std::string& redirectUrl,
                                  const std::string& description, const std::string& imgLink,
                                  const std::string& hashTag);
    // Sent message first: msg, title, link, img_link, type.
    static void VKShare(const std::string& title, const std::string& link, const std::string& msg,
                        const std::string& img_link, const std::string& type);
    static void INSShare(const std::string& img_link, const std::string& type);
    static void FbPhotoShare(const std::string& type, const std::string& photoLocalUrl, const std::string& hashTag);
    static void ShareTextToOtherApp(const std::string& type, const std::string& url);
    static void OpenApp(const std::string& appLink, const std::string& url);
    static void PickupGallery();
    static void GetImageFromAlbum();
    static void TakePhoto();
    static void GetScreenShotBytes(float scale);
    // Decodes the host's screenshot into chatTexture and returns it; null
    // when the texture is gone or the bytes do not decode.
    std::shared_ptr<engine::Texture2D> GetScreenShot();
    // The values are not sent.
    static void InitChatSystem(int width, int height, int top);
    static void ShowOrHideChatView(bool isClosed);

    // The callback table.
    void AddSdkCallback(int opCode, SdkCallback callback);
    void RemoveSdkCallback(int opCode);
    void RemoveAllSdkCallback();

    // The host's messages ("BeCallFunc", "ChatCallFunc", "BeCallFunc2", and
    // the input method's events for the soft keyboard).
    void BeCallFunc(const std::string& json);
    void ChatCallFunc(const std::string& json) { BeCallFunc(json); }
    // Routed by the integer "opCode" of the JSON object (-1 when it has no
    // such member); a text that is not JSON, or whose "opCode" is not a
    // 32-bit integer, is logged and dropped.
    void BeCallFunc2(const std::string& json);
    static void KeyboardCommitText(const std::string& text);
    static void ComposingTextEvent(const std::string& text);
    static void FinishComposingTextEvent();
    static void ComposingRegionEvent(const std::string& length);
    // "before:after", both decimal.
    static void DeleteSurroundingText(const std::string& counts);
    static void KeyboardVisiabilityChanged(const std::string& visible);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline engine::Ref<KEZSDK> sInstance;
};

}  // namespace kez
