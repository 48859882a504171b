/*
 * Connects Lua scripts to the file operations, the general utilities and the engine helpers of the
 * C++ side. The wrappers mostly forward their arguments and reshape what does not fit Lua: byte
 * arrays become strings, pairs become several results, and enumerations are passed as numbers.
 * RegisterKEZUtils also runs RegisterKEZUtilsEngineHelpers, and both add to the same script class,
 * while RegisterFileUtils stands apart and has to be called separately.
 */
#include "scripting/KEZUtilsBinding.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/FileUtils.h"
#include "core/KEZUtils.h"
#include "platform/anim/Tween.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Texture.h"
#include "platform/lua/Lua.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineValues.h"

namespace kez {

namespace {

// Keeps one character per byte, zeros included, without any change of encoding, so a script gets
// back exactly the bytes that were read.
std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Chosen by overload when a reader may have no result. The absence is passed on, so a script can
// tell it from an empty file: no value gives an empty optional, zero bytes give an empty string.
std::optional<std::string> AsText(const std::optional<Bytes>& b) {
    if (!b) return std::nullopt;
    return AsText(*b);
}

// Byte arrays reach the scripts as Lua strings, so a string is the digest's
// file when it names something on the file system (a directory or device
// then fails as the file digest does), and its own bytes otherwise.
std::string CalcMD5OfString(std::string_view text) {
    // The overload of exists that takes an error code does not throw when the system cannot
    // examine the path. It returns false instead, and the text is then hashed as plain bytes.
    std::error_code ec;
    // A string with a zero inside cannot be a path: the system would stop at the zero and test
    // only the part before it, so binary data beginning with a valid file name could be mistaken
    // for that file. An empty string also goes straight to the byte digest.
    if (!text.empty() && text.find('\0') == std::string_view::npos &&
        std::filesystem::exists(std::filesystem::path(std::string(text)), ec)) {
        // The argument type selects the digest: a string_view is taken as a file name. If the text
        // is hello and the working directory has an entry of that name, the result is the digest
        // of that file, not of the word.
        return KEZUtils::CalcMD5(text);
    }
    // A vector is taken as content, so here hello is hashed as its five bytes. A misspelt file
    // name also ends here and yields the digest of the name itself, with no error.
    return KEZUtils::CalcMD5(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

// Binds the file operations under the names they have in C++. The readers with Bytes in their name
// pass their result through AsText, whose overload is picked by whether the reader returns plain
// or optional bytes; the String readers return their result directly. A new byte reader needs the
// same wrapping to reach the scripts as a string.
void RegisterFileUtils(engine::LuaState& state) {
    using F = FileUtils;
    using S = std::string;
    // The copy operations pass both arguments on in the order the script gave them. WriteRes and
    // WriteFile make an explicit view of the text to pick the text overload, which keeps zeros
    // because a view carries its length.
    engine::LuaClass<FileUtils>(state, "FileUtils")
        .Static("GetLuaStatus", [] { return F::GetLuaStatus(); })
        .Static("IsResInApp", [](S p) { return F::IsResInApp(p); })
        .Static("IsResInData", [](S p) { return F::IsResInData(p); })
        .Static("IsFileInApp", [](S p) { return F::IsFileInApp(p); })
        .Static("IsFileInData", [](S p) { return F::IsFileInData(p); })
        .Static("ReadResBytesInApp", [](S p) { return AsText(F::ReadResBytesInApp(p)); })
        .Static("ReadResStringInApp", [](S p) { return F::ReadResStringInApp(p); })
        .Static("ReadResBytesInData", [](S p) { return AsText(F::ReadResBytesInData(p)); })
        .Static("ReadResStringInData", [](S p) { return F::ReadResStringInData(p); })
        .Static("ReadResBytes", [](S p) { return AsText(F::ReadResBytes(p)); })
        .Static("ReadResString", [](S p) { return F::ReadResString(p); })
        .Static("ReadFileBytesInApp", [](S p) { return AsText(F::ReadFileBytesInApp(p)); })
        .Static("ReadFileStringInApp", [](S p) { return F::ReadFileStringInApp(p); })
        .Static("ReadFileBytesInData", [](S p) { return AsText(F::ReadFileBytesInData(p)); })
        .Static("ReadFileStringInData", [](S p) { return F::ReadFileStringInData(p); })
        .Static("ReadShareFileBytesInData", [](S p) { return AsText(F::ReadShareFileBytesInData(p)); })
        .Static("ReadShareFileStringInData", [](S p) { return F::ReadShareFileStringInData(p); })
        .Static("DeleteRes", [](S p) { return F::DeleteRes(p); })
        .Static("DeleteFile", [](S p) { return F::DeleteFile(p); })
        .Static("CopyRes", [](S a, S b) { return F::CopyRes(a, b); })
        .Static("CopyFile", [](S a, S b) { return F::CopyFile(a, b); })
        .Static("CopyRes2File", [](S a, S b) { return F::CopyRes2File(a, b); })
        .Static("CopyFile2Res", [](S a, S b) { return F::CopyFile2Res(a, b); })
        // Bytes and text are both Lua strings; the text form writes them unchanged.
        .Static("WriteRes", [](S p, S text) { F::WriteRes(p, std::string_view(text)); })
        .Static("WriteFile", [](S p, S text) { F::WriteFile(p, std::string_view(text)); })
        .Static("CreateResDirectory", [](S p) { F::CreateResDirectory(p); })
        .Static("CreateFileDirectory", [](S p) { F::CreateFileDirectory(p); })
        .Static("DeleteResDirectory", [](S p) { return F::DeleteResDirectory(p); })
        .Static("DeleteFileDirectory", [](S p) { return F::DeleteFileDirectory(p); })
        .Static("CopyResDirectory", [](S a, S b) { return F::CopyResDirectory(a, b); })
        .Static("CopyFileDirectory", [](S a, S b) { return F::CopyFileDirectory(a, b); })
        .Static("CopyRes2FileDirectory", [](S a, S b) { return F::CopyRes2FileDirectory(a, b); })
        .Static("CopyFile2ResDirectory", [](S a, S b) { return F::CopyFile2ResDirectory(a, b); })
        .Static("ListFiles", [](S p) { return F::ListFiles(p); });
}

// Binds the parts of KEZUtils that need no engine objects, then adds the engine helpers as its
// last step. A caller therefore needs just this one call to get both sets.
void RegisterKEZUtils(engine::LuaState& state) {
    using U = KEZUtils;
    using S = std::string;
    // Operations with several forms list one function per form, and the longer form is not always
    // the shorter one with an argument at the end: SaveCSVFile takes text and file, or text, path
    // and file, so the path goes in the middle. The second form of CalcMD5 hashes a list of bytes
    // as content and never looks for a file. Assigning nil to DeviceInfo hands the setter an empty
    // optional.
    engine::LuaClass<KEZUtils>(state, "KEZUtils")
        .Static(
            "CalcMD5", [](std::string_view text) { return CalcMD5OfString(text); },
            [](std::vector<std::uint8_t> bytes) { return U::CalcMD5(bytes); })
        .Static("CompVersion", [](S a, S b) { return U::CompVersion(a, b); })
        .Static("EscapeDataString", [](S s) { return U::EscapeDataString(s); })
        .Static("Str2Byte", [](S s) { return AsText(U::Str2Byte(s)); })
        .Static("FormatAssetPath", [](S p) { return U::FormatAssetPath(p); })
        .Static("TimeStamp", [] { return U::TimeStamp(); })
        .Static("GetNowTicks", [] { return U::GetNowTicks(); })
        .StaticProperty("MaxInt", [] { return U::MaxInt(); })
        .Static("GetGameLang", [] { return U::GetGameLang(); })
        .Static("IsSupportLang", [](S lang) { return U::IsSupportLang(lang); })
        .Static("IsSupportDeviceLang", [] { return U::IsSupportDeviceLang(); })
        .Static("IsArabicLang", [] { return U::IsArabicLang(); })
        .Static("IsKo", [] { return U::IsKo(); })
        .Static("GetSetLang", [] { return U::GetSetLang(); })
        .Static("GetGameLangCode", [] { return U::GetGameLangCode(); })
        .Static("GetTransLangCode", [] { return U::GetTransLangCode(); })
        .Static("BackDomain", [] { return U::BackDomain(); })
        .Static("ResDomain", [] { return U::ResDomain(); })
        .Static("UploadDomain", [] { return U::UploadDomain(); })
        .Static("VersionCheckUrl", [] { return U::VersionCheckUrl(); })
        .Static("CdnUrl", [] { return U::CdnUrl(); })
        .Static("AvatarUrl", [] { return U::AvatarUrl(); })
        .Static("ChatResUrl", [] { return U::ChatResUrl(); })
        .Static("UploadUrl", [] { return U::UploadUrl(); })
        .Static("Is32Bit", [] { return U::Is32Bit(); })
        .Static("Is64Bit", [] { return U::Is64Bit(); })
        .Static("IsIPhoneX", [] { return U::IsIPhoneX(); })
        .Static("IsPad", [] { return U::IsPad(); })
        .Static("QuitGame", [] { U::QuitGame(); })
        .Static("GetThreadPoolMinNum",
                [] {
                    // Unpacks the pair and returns it as a tuple, so a script can write local
                    // worker, io = KEZUtils.GetThreadPoolMinNum(). The order is the one
                    // SetThreadPoolMinNum expects; since that setter takes both numbers, changing
                    // one of them means reading the other first.
                    auto [worker, io] = U::GetThreadPoolMinNum();
                    return std::make_tuple(worker, io);
                })
        .Static("GetThreadPoolMaxNum",
                [] {
                    // Keeps the same order as the minimum, worker before io, to match
                    // SetThreadPoolMaxNum.
                    auto [worker, io] = U::GetThreadPoolMaxNum();
                    return std::make_tuple(worker, io);
                })
        .Static("SetThreadPoolMinNum", [](int worker, int io) { return U::SetThreadPoolMinNum(worker, io); })
        .Static("SetThreadPoolMaxNum", [](int worker, int io) { return U::SetThreadPoolMaxNum(worker, io); })
        .StaticProperty(
            "DeviceInfo", [] { return U::DeviceInfo(); },
            [](std::optional<std::string> info) { U::SetDeviceInfo(std::move(info)); })
        .StaticProperty("IsFirstStart", [] { return U::IsFirstStart(); })
        .Static(
            "LogGameLoginEvent", [](S desc, std::int32_t stageId) { U::LogGameLoginEvent(desc, stageId); },
            [](S desc, std::int32_t stageId, bool verbose) { U::LogGameLoginEvent(desc, stageId, verbose); })
        .Static("OpenCSVFile", [] { return U::OpenCSVFile(); })
        .Static(
            "SaveCSVFile", [](S text, S file) { return U::SaveCSVFile(text, file); },
            [](S text, S path, S file) { return U::SaveCSVFile(text, path, file); })
        .Static("GetSavePath", [] { return U::GetSavePath(); })
        .Static("GetBattleSimulateLog", [] { return U::GetBattleSimulateLog(); });
    // Opens the class KEZUtils again under the same name, so its functions join those bound above
    // instead of replacing them.
    RegisterKEZUtilsEngineHelpers(state);
}

// Binds the helpers that create, find or change engine objects, along with touch input, smoothing
// and tweens. Game objects come in as plain pointers, so the wrappers borrow them for the call and
// take no ownership. Tweener is bound without members because scripts only hold it.
void RegisterKEZUtilsEngineHelpers(engine::LuaState& state) {
    using U = KEZUtils;
    using S = std::string;
    using engine::GameObject;
    using engine::Vector3;
    // What the tween bridges hand out; the scripts keep it to hold the tween.
    engine::LuaClass<engine::Tweener>(state, "Tweener");
    engine::LuaClass<KEZUtils>(state, "KEZUtils")
        .Static("CreateGameObject", [](S name) { return U::CreateGameObject(name); })
        .Static("FindGameObject", [](S tag) { return U::FindGameObject(tag); })
        .Static("CreateCamera", [](S name, S tag) { return U::CreateCamera(name, tag); })
        .Static("SetTransformParent",
                [](GameObject* child, GameObject* parent) { U::SetTransformParent(child, parent); })
        .Static("CreateMaterialWithShader", [](S name) { return U::CreateMaterialWithShader(name); })
        .Static(
            "CreateTexture2D", [](int w, int h) { return U::CreateTexture2D(w, h); },
            [](int w, int h, int format, bool mips) {
                // The format arrives as a number and is cast as it stands, so a script has to pass
                // the value of an engine::TextureFormat enumerator. This form leaves out linear
                // and so relies on the default of the C++ function.
                return U::CreateTexture2D(w, h, static_cast<engine::TextureFormat>(format), mips);
            },
            [](int w, int h, int format, bool mips, bool linear) {
                return U::CreateTexture2D(w, h, static_cast<engine::TextureFormat>(format), mips, linear);
            })
        .Static("setTextureProprety",
                [](std::shared_ptr<engine::Texture> texture, int filter, int wrap) {
                    // The shared pointer parameter keeps the texture alive during the call, while
                    // the helper itself gets a plain pointer, null for an empty handle. Filter
                    // comes before wrap; both are numbers, so swapping them raises no type error.
                    U::setTextureProprety(texture.get(), static_cast<engine::FilterMode>(filter),
                                          static_cast<engine::TextureWrapMode>(wrap));
                })
        // Lists reach the scripts as tables: an empty one, whatever the capacity.
        .Static("CreateColorList", [](int) { return std::vector<engine::Color>(); })
        .Static("CreateVector2List", [](int capacity) { return U::CreateVector2List(capacity); })
        .Static("CreateMatPropertyBlock", [] { return U::CreateMatPropertyBlock(); })
        .Static("FindChild", [](GameObject* go, S name) { return U::FindChild(go, name); })
        .Static("FindDeepChild", [](GameObject* go, S name) { return U::FindDeepChild(go, name); })
        .Static("SetChildCameraActive", [](S tag, bool on) { U::SetChildCameraActive(tag, on); })
        .Static("IsFingerOverUI", [] { return U::IsFingerOverUI(); })
        .Static("IsMouseOverUI", [] { return U::IsMouseOverUI(); })
        .Static("GetTouchPosition",
                [](int index) {
                    // Splits the vector into two numbers, so a script reads local x, y =
                    // KEZUtils.GetTouchPosition(0) without handling a vector value.
                    const engine::Vector2 p = U::GetTouchPosition(index);
                    return std::make_tuple(p.x, p.y);
                })
        .Static("GetInputTouch", [](int index) { return U::GetInputTouch(index); })
        .Static("GetTouchPhase", [](int index) { return U::GetTouchPhase(index); })
        .Static("SmoothDamp1",
                [](float current, float target, float velocity, float smoothTime) {
                    // Lua passes numbers by value, so the new velocity cannot be written back into
                    // the caller's variable and is returned as a second result. The script has to
                    // keep it and pass it in next time: after value, v = SmoothDamp1(0, 10, 0,
                    // 0.3) the next step is SmoothDamp1(value, 10, v, 0.3). Passing 0 again on
                    // each step would lose the speed built up so far.
                    auto [value, v] = U::SmoothDamp1(current, target, velocity, smoothTime);
                    return std::make_tuple(value, v);
                })
        .Static("SmoothDamp3",
                [](Vector3 current, Vector3 target, Vector3 velocity, float smoothTime) {
                    // Works like SmoothDamp1 with vectors: the first result is the new position,
                    // the second the velocity to pass into the next call.
                    auto [value, v] = U::SmoothDamp3(current, target, velocity, smoothTime);
                    return std::make_tuple(value, v);
                })
        .Static("CreatePlane", [](float w, float h, float px, float pz, engine::Rect rect,
                                  engine::Color color) { return U::CreatePlane(w, h, px, pz, rect, color); })
        .Static("LinearInterpokation", [](float d1, float d2, float a1, float a2, float d,
                                          bool clamp) { return U::LinearInterpokation(d1, d2, a1, a2, d, clamp); })
        .Static("Tracing", [](Vector3 direction, Vector3 point) { return U::Tracing(direction, point); })
        .Static("FloatTween", [](std::function<void(float)> onValue, float from, float to,
                                 float duration) { return U::FloatTween(std::move(onValue), from, to, duration); })
        .Static("Vector3Tween",
                [](std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 end, float duration) {
                    // Takes no start value, unlike FloatTween, so the getter is the tween's only
                    // source for the current one. Both functions are moved because the wrapper has
                    // no further use for them. They are script functions called after this call
                    // has returned, so what they refer to must stay usable while the tween runs.
                    return U::Vector3Tween(std::move(getter), std::move(setter), end, duration);
                })
        .Static("IsSupportARGB32", [] { return U::IsSupportARGB32(); })
        .Static("IsSupportARGBHalf", [] { return U::IsSupportARGBHalf(); });
}

}  // namespace kez
