/*
 * Publishes the SDK bridge to Lua as the class KEZSDK, together with a global table of return type
 * codes. Scripts fetch the object through KEZSDK.Instance and call nearly all operations on it,
 * although many of these are static functions in C++. A small compile-time adapter closes that gap
 * by accepting the instance and dropping it before the call. Callbacks and the chat texture are
 * real per-instance members and are bound without the adapter.
 */
#include "scripting/KEZSDKBinding.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/assets/Texture.h"
#include "platform/lua/Lua.h"
#include "services/KEZSDK.h"

namespace kez {
namespace {

// A static operation of the bridge called on the instance, as the scripts
// call every operation but the four static shortcuts.
template <auto F>
struct OnInstance;
// Matches a pointer to a static function and takes its return type and parameter list apart, so
// that Call can repeat them behind a leading instance. For a function int(bool) the result is int
// Call(KEZSDK&, bool). The primary template has no definition, so passing a non-static member
// function fails to compile instead of binding wrongly.
template <class R, class... A, R (*F)(A...)>
struct OnInstance<F> {
    // The instance is only there to fit the method call form and is not used. Forwarding as A
    // moves arguments taken by value into F and passes references on as references, so strings are
    // not copied a second time here.
    static R Call(KEZSDK&, A... args) { return F(std::forward<A>(args)...); }
};

// Yields the address of the adapter as a constant, ready to pass to Method. F must name exactly
// one function: an overloaded name such as ShowKeyboard needs a static_cast to the wanted
// signature first, because an auto template parameter cannot choose between overloads.
template <auto F>
constexpr auto Inst = &OnInstance<F>::Call;

}  // namespace

// Builds the ReturnType table by hand through the raw Lua API, then binds the class. A new static
// operation that scripts call on the instance goes in as Method with Inst; one they call on the
// class itself goes in as Static with the plain pointer.
void RegisterKEZSDK(engine::LuaState& state) {
    using K = KEZSDK;
    // The raw calls below must leave the Lua stack as they found it: the table is pushed once here
    // and popped once by lua_setglobal.
    lua_State* L = state.L();
    lua_newtable(L);
    for (auto [name, value] : {std::pair{"Int", ReturnType::Int}, std::pair{"String", ReturnType::String},
                               std::pair{"Bool", ReturnType::Bool}, std::pair{"ByteArray", ReturnType::ByteArray}}) {
        // With the number on top, the table sits at index -2. lua_setfield pops the number again,
        // so the table is back on top for the next round.
        lua_pushinteger(L, static_cast<int>(value));
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "ReturnType");

    // Names differ by case alone in places, and Lua tells them apart: ReadSdcardFile is called on
    // the instance, ReadSDCardFile on the class. ShowKeyboard has two forms, one with a number and
    // three flags and one without arguments. GetScreenShot and the three SdkCallback operations
    // are passed without Inst because their own signatures already take the instance.
    engine::LuaClass<KEZSDK>(state, "KEZSDK")
        .StaticProperty("Instance", [] { return K::Instance(); })
        .Field("onSdkCallback", &K::onSdkCallback)
        .Field("chatTexture", &K::chatTexture)
        .Method("CallAndroidSDKFunc", Inst<&K::CallAndroidSDKFunc>)
        .Method("GetAndroidSDKFuncResult", Inst<&K::GetAndroidSDKFuncResult>)
        .Method("CallNative", Inst<&K::CallNative>)
        .Method("CallIOSSDKFunc", Inst<&K::CallIOSSDKFunc>)
        .Method("SetSDKLanguage", Inst<&K::SetSDKLanguage>)
        .Method("GetKeyboardHeight", Inst<&K::GetKeyboardHeight>)
        .Method("ShowKeyboard", Inst<static_cast<void (*)(int, bool, bool, bool)>(&K::ShowKeyboard)>,
                Inst<static_cast<void (*)()>(&K::ShowKeyboard)>)
        .Method("ForceFinishComposing", Inst<&K::ForceFinishComposing>)
        .Method("ChangeTopBar", Inst<&K::ChangeTopBar>)
        .Method("Login", Inst<&K::Login>)
        .Method("FbTracking", Inst<&K::FbTracking>)
        .Method("AfTracking", Inst<&K::AfTracking>)
        .Method("TpBind", Inst<&K::TpBind>)
        .Method("TpUnbind", Inst<&K::TpUnbind>)
        .Method("GetBindTpType", Inst<&K::GetBindTpType>)
        .Method("DoBeforeSwitch", Inst<&K::DoBeforeSwitch>)
        .Method("AfterAutoLogin", Inst<&K::AfterAutoLogin>)
        .Method("OpenHelperActivity", Inst<&K::OpenHelperActivity>)
        .Method("OpenHelperActivityWithTitle", Inst<&K::OpenHelperActivityWithTitle>)
        .Method("OpenForum", Inst<&K::OpenForum>)
        .Method("IsAndroidPad", Inst<&K::IsAndroidPad>)
        .Method("GetPingRes", Inst<&K::GetPingRes>)
        .Method("CancelPing", Inst<&K::CancelPing>)
        .Method("UpLoadGameLogFile", Inst<&K::UpLoadGameLogFile>)
        .Method("ReportMessage", Inst<&K::ReportMessage>)
        .Method("ReportMessageWithPingAddress", Inst<&K::ReportMessageWithPingAddress>)
        .Method("GetDeviceID", Inst<&K::GetDeviceID>)
        .Method("GetLang", Inst<&K::GetLang>)
        .Method("GetDeviceType", Inst<&K::GetDeviceType>)
        .Method("AndroidOSVersion", Inst<&K::AndroidOSVersion>)
        .Method("GetNotchHeight", Inst<&K::GetNotchHeight>)
        .Method("ReadSdcardFile", Inst<&K::ReadSdcardFile>)
        .Method("WriteSdcardFile", Inst<&K::WriteSdcardFile>)
        .Method("DeleteSdcardFile", Inst<&K::DeleteSdcardFile>)
        .Method("DeleteSDCardFile", Inst<&K::DeleteSDCardFile>)
        .Method("ClearAllNotify", Inst<&K::ClearAllNotify>)
        .Method("SetServerNotification", Inst<&K::SetServerNotification>)
        .Method("CheckPermission", Inst<&K::CheckPermission>)
        .Method("RequestPermission", Inst<&K::RequestPermission>)
        .Method("PopLocalIntentMsg", Inst<&K::PopLocalIntentMsg>)
        .Method("ShowGarvoLikesWindow", Inst<&K::ShowGarvoLikesWindow>)
        .Method("SaveImgToGallery", Inst<&K::SaveImgToGallery>)
        .Method("FbShare", Inst<&K::FbShare>)
        .Method("TwitterShare", Inst<&K::TwitterShare>)
        .Method("TwitterPhotoShare", Inst<&K::TwitterPhotoShare>)
        .Method("VKShare", Inst<&K::VKShare>)
        .Method("INSShare", Inst<&K::INSShare>)
        .Method("FbPhotoShare", Inst<&K::FbPhotoShare>)
        .Method("ShareTextToOtherApp", Inst<&K::ShareTextToOtherApp>)
        .Method("OpenApp", Inst<&K::OpenApp>)
        .Method("PickupGallery", Inst<&K::PickupGallery>)
        .Method("GetImageFromAlbum", Inst<&K::GetImageFromAlbum>)
        .Method("TakePhoto", Inst<&K::TakePhoto>)
        .Method("GetScreenShotBytes", Inst<&K::GetScreenShotBytes>)
        .Method("GetScreenShot", &K::GetScreenShot)
        .Method("InitChatSystem", Inst<&K::InitChatSystem>)
        .Method("ShowOrHideChatView", Inst<&K::ShowOrHideChatView>)
        .Method("TrackStart", Inst<&K::TrackStart>)
        .Method("LogEvent", Inst<&K::LogEvent>)
        .Method("SetPlayerId", Inst<&K::SetPlayerId>)
        .Method("LogGameLoginEvent", Inst<&K::LogGameLoginEvent>)
        .Method("TempFunc", Inst<&K::TempFunc>)
        .Method("InitContext", Inst<&K::InitContext>)
        .Method("MarkSceneLoad", Inst<&K::MarkSceneLoad>)
        .Method("MarkSceneFin", Inst<&K::MarkSceneFin>)
        .Method("SetTargetFrameRate", Inst<&K::SetTargetFrameRate>)
        .Method("SetAPMPlayerInfo", Inst<&K::SetAPMPlayerInfo>)
        .Method("SetQualityLevelAndResolution", Inst<&K::SetQualityLevelAndResolution>)
        .Method("QuitGame", Inst<&K::QuitGame>)
        .Method("AddSdkCallback", &K::AddSdkCallback)
        .Method("RemoveSdkCallback", &K::RemoveSdkCallback)
        .Method("RemoveAllSdkCallback", &K::RemoveAllSdkCallback)
        .Static("ReadSDCardFile", &K::ReadSDCardFile)
        .Static("WriteSDCardFile", &K::WriteSDCardFile)
        .Static("GetDeviceLang", &K::GetDeviceLang)
        .Static("GetAndroidOSVersion", &K::GetAndroidOSVersion);
}

}  // namespace kez
