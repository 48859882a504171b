#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace engine {
class Camera;
class GameObject;
class Material;
class MaterialPropertyBlock;
class Mesh;
class Texture;
class Texture2D;
class Transform;
class Tweener;
struct Color;
struct Color32;
struct Rect;
struct Vector2;
struct Vector3;
enum class TextureFormat;
enum class FilterMode;
enum class TextureWrapMode;
}  // namespace engine

namespace kez {

// The flat static helpers shared by the client code and the scripts:
// digests, versions, escaping, time, languages, server addresses and device
// queries.
class KEZUtils {
public:
    // "00".."FF", index = byte value.
    static const std::array<std::string, 256>& hexStringTable();

    // MD5 as 32 lower-case hexadecimal digits.
    static std::string CalcMD5(const std::vector<std::uint8_t>& bytes);
    // MD5 of a regular file's content; a missing file, or anything but a
    // regular file (a directory, a FIFO, a device), raises
    // std::filesystem::filesystem_error.
    static std::string CalcMD5(std::string_view path);
    // MD5 of a file as 32 upper-case digits, for worker threads: the digest
    // is computed outside the lock, the text built under it.
    static std::string CalcMD5InThread(std::string_view path, std::mutex& lock);

    // -1, 0 or 1 for dotted versions; parts that do not parse count as 0, and
    // with equal shared parts the one with more parts is greater.
    static int CompVersion(std::string_view a, std::string_view b);
    // Percent-encoding of the UTF-8 bytes outside the RFC 3986 unreserved set.
    static std::string EscapeDataString(std::string_view text);
    // ASCII bytes; every character outside ASCII becomes "?".
    static std::vector<std::uint8_t> Str2Byte(std::string_view text);
    static std::string FormatAssetPath(std::string_view path);
    // Seconds since 1970-01-01 UTC, rounded half to even. Raises
    // std::overflow_error once the value no longer fits 32 bits.
    static std::int32_t TimeStamp();
    // Milliseconds since 1970-01-01 UTC as decimal text.
    static std::string GetNowTicks();
    static constexpr std::int32_t MaxInt() { return 2147483647; }

    // Languages. The resolved game language is cached in KEZCore::GameLang.
    static std::string GetGameLang();
    static bool IsSupportLang(std::string_view lang);
    static bool IsSupportDeviceLang();
    static bool IsArabicLang();
    static bool IsKo();
    static std::string GetSetLang();
    static std::string GetGameLangCode();
    static std::string GetTransLangCode();
    // The host's language, lower-cased, from the SDK bridge (SdkHooks).
    static std::string GetDeviceLang();

    // Server addresses of the configuration.
    static std::string BackDomain();
    static std::string ResDomain();
    static std::string UploadDomain();
    static std::string VersionCheckUrl();
    static std::string CdnUrl();
    static std::string AvatarUrl();
    static std::string ChatResUrl();
    static std::string UploadUrl();

    // Device and process.
    static bool Is32Bit();
    static bool Is64Bit();
    static bool IsIPhoneX() { return false; }
    static bool IsPad();
    // Asks the host to end the application, through the SDK bridge (SdkHooks).
    static void QuitGame();
    // (worker threads, I/O completion threads)
    static std::pair<int, int> GetThreadPoolMinNum();
    static std::pair<int, int> GetThreadPoolMaxNum();
    static bool SetThreadPoolMinNum(int workerThreads, int ioThreads);
    static bool SetThreadPoolMaxNum(int workerThreads, int ioThreads);

    static const std::optional<std::string>& DeviceInfo();
    static void SetDeviceInfo(std::optional<std::string> info);

    // Whether the preference "__version__" was empty at the first query of
    // this process; restarts keep the answer.
    static bool IsFirstStart();
    // A start-up stage event for the host, sent only on a first start; a
    // verbose one sends the device summary with "stageDesc" set to desc.
    static void LogGameLoginEvent(std::string_view desc, int stageId, bool verbose = false);

    // ---- Engine objects (main thread only) --------------------------------
    static engine::GameObject* CreateGameObject(const std::string& name);
    static engine::GameObject* FindGameObject(std::string_view tag);
    static engine::GameObject* CreateCamera(const std::string& name, const std::string& tag);
    // Keeps the world placement, then resets the local scale to one.
    static void SetTransformParent(engine::GameObject* child, engine::GameObject* parent);
    // The shader comes from the shader cache (through the toolkit's lookup).
    static std::shared_ptr<engine::Material> CreateMaterialWithShader(std::string_view shaderName);
    static std::shared_ptr<engine::Texture2D> CreateTexture2D(int width, int height);
    static std::shared_ptr<engine::Texture2D> CreateTexture2D(int width, int height, engine::TextureFormat format,
                                                              bool mipmaps, bool linear = false);
    static void setTextureProprety(engine::Texture* texture, engine::FilterMode filter, engine::TextureWrapMode wrap);
    static std::vector<engine::Color32> CreateColorList(int capacity);
    static std::vector<engine::Vector2> CreateVector2List(int capacity);
    static std::shared_ptr<engine::MaterialPropertyBlock> CreateMatPropertyBlock();

    // The first direct child of that exact name.
    static engine::GameObject* FindChild(const engine::GameObject* object, std::string_view name);
    // The engine's path lookup under the object, then the same under each
    // child depth first.
    static engine::Transform* FindDeepChild(const engine::GameObject* object, std::string_view name);
    // The first camera on the tagged object or its active descendants.
    static void SetChildCameraActive(std::string_view tag, bool on);
    // "/A/B/C" for C under B under the root A; "" for none.
    static std::string GetHierarchyPath(const engine::Transform* transform);
    static std::string GetHierarchyPathRecursively(const engine::Transform* transform, std::string text);
    static void PrintHierarchyTree(const engine::GameObject& object, int depth, std::string& text);

    // Whether a touch (in index order, up to the first hit) or the mouse is
    // over an interface widget, as the toolkit's event camera sees it.
    static bool IsFingerOverUI();
    static bool IsMouseOverUI();
    // Touches by index; an index past the current touches raises
    // std::out_of_range.
    static engine::Vector2 GetTouchPosition(int index);
    static std::tuple<float, float, int> GetInputTouch(int index);
    static int GetTouchPhase(int index);

    // Critically damped smoothing over the frame time.
    static std::pair<float, float> SmoothDamp1(float current, float target, float velocity, float smoothTime);
    static std::pair<engine::Vector3, engine::Vector3> SmoothDamp3(engine::Vector3 current, engine::Vector3 target,
                                                                   engine::Vector3 velocity, float smoothTime);
    // A quad in the ground plane, named "Mesh".
    static std::shared_ptr<engine::Mesh> CreatePlane(float width, float height, float pivotX, float pivotZ,
                                                     const engine::Rect& uvRect, const engine::Color& color);
    // Maps d from [d1, d2] onto [a1, a2], clamped at the ends when asked.
    static float LinearInterpokation(float d1, float d2, float a1, float a2, float d, bool clamp);
    // Where the line through the point along the direction meets y = 0;
    // zero for a horizontal direction.
    static engine::Vector3 Tracing(engine::Vector3 direction, engine::Vector3 point);
    static std::shared_ptr<engine::Tweener> FloatTween(std::function<void(float)> onValue, float from, float to,
                                                       float duration);
    static std::shared_ptr<engine::Tweener> Vector3Tween(std::function<engine::Vector3()> getter,
                                                         std::function<void(engine::Vector3)> setter,
                                                         engine::Vector3 end, float duration);
    static bool IsSupportARGB32();
    // Draws white into a half-float target and reads it back.
    static bool IsSupportARGBHalf();

    // Empty in this build.
    static std::string OpenCSVFile() { return {}; }
    static std::string SaveCSVFile(std::string_view, std::string_view) { return {}; }
    static std::string SaveCSVFile(std::string_view, std::string_view, std::string_view) { return {}; }
    static std::string GetSavePath() { return {}; }
    static std::string GetBattleSimulateLog() { return {}; }
};

}  // namespace kez
