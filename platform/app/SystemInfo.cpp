/*
 * Answers device queries from a list of named, typed values that starts as a built-in table and
 * can be overridden at run time. Typed getters go through Get, which copies the value out under
 * the lock, and then convert the copy with rules of their own. Texture and render target formats
 * are tracked apart from that list, as two sets of exceptions. One mutex guards all of this; it is
 * not recursive, so code already holding it uses findLocked instead of Has or Get.
 */
#include "platform/app/SystemInfo.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace engine {
namespace {

using Value = SystemInfo::Value;

std::vector<std::pair<std::string, Value>> defaults() {
    using namespace std::string_literals;
    // The literal's type picks the variant alternative, and the getters depend on it: 1.0f is
    // stored as a float, 16 as an int, false as a bool. The s suffix makes the text a std::string,
    // so it can't be taken for a pointer converting to bool. The order here is the order Names()
    // reports.
    std::vector<std::pair<std::string, Value>> d = {
        {"batteryLevel", 1.0f},
        {"batteryStatus", "Unknown"s},
        {"constantBufferOffsetAlignment", 16},
        {"copyTextureSupport", "Basic, Copy3D, DifferentTypes, TextureToRT, RTToTexture"s},
        {"deviceModel", "Headless Phone"s},
        {"deviceName", "kez-headless"s},
        {"deviceType", "Handheld"s},
        {"deviceUniqueIdentifier", "00000000000000000000000000000000"s},
        {"graphicsDeviceID", 0},
        {"graphicsDeviceName", "Headless Renderer"s},
        {"graphicsDeviceType", "Null"s},
        {"graphicsDeviceVendor", "kez"s},
        {"graphicsDeviceVendorID", 0},
        {"graphicsDeviceVersion", "Headless 1.0"s},
        {"graphicsMemorySize", 1024},
        {"graphicsMultiThreaded", false},
        {"graphicsShaderLevel", 35},
        {"graphicsUVStartsAtTop", false},
        {"hasDynamicUniformArrayIndexingInFragmentShaders", true},
        {"hasHiddenSurfaceRemovalOnGPU", false},
        {"hasMipMaxLevel", true},
        {"hdrDisplaySupportFlags", "None"s},
        {"maxComputeBufferInputsCompute", 0},
        {"maxComputeBufferInputsDomain", 0},
        {"maxComputeBufferInputsFragment", 0},
        {"maxComputeBufferInputsGeometry", 0},
        {"maxComputeBufferInputsHull", 0},
        {"maxComputeBufferInputsVertex", 0},
        {"maxComputeWorkGroupSize", 0},
        {"maxComputeWorkGroupSizeX", 0},
        {"maxComputeWorkGroupSizeY", 0},
        {"maxComputeWorkGroupSizeZ", 0},
        {"maxCubemapSize", 4096},
        {"maxTextureSize", 4096},
        {"npotSupport", "Full"s},
        {"operatingSystem", "Android OS 12 / API-31"s},
        {"operatingSystemFamily", "Other"s},
        {"processorCount", 8},
        {"processorFrequency", 2000},
        {"processorType", "ARM64 FP ASIMD AES"s},
        {"renderingThreadingMode", "Direct"s},
        {"supportedRandomWriteTargetCount", 0},
        {"supportedRenderTargetCount", 4},
    };
    // Each name in this list gets an entry, but is true only if it also appears in the comparison
    // below. "supportsAudio" is in both and becomes true; "supportsComputeShaders" is only here
    // and becomes false. Turning a feature on by default therefore means editing the comparison.
    for (const char* name : {"supports2DArrayTextures",
                             "supports32bitsIndexBuffer",
                             "supports3DRenderTextures",
                             "supports3DTextures",
                             "supportsAccelerometer",
                             "supportsAsyncCompute",
                             "supportsAsyncGPUReadback",
                             "supportsAudio",
                             "supportsCompressed3DTextures",
                             "supportsComputeShaders",
                             "supportsConservativeRaster",
                             "supportsCubemapArrayTextures",
                             "supportsGeometryShaders",
                             "supportsGpuRecorder",
                             "supportsGraphicsFence",
                             "supportsGyroscope",
                             "supportsHardwareQuadTopology",
                             "supportsInstancing",
                             "supportsLocationService",
                             "supportsMipStreaming",
                             "supportsMotionVectors",
                             "supportsMultisampleAutoResolve",
                             "supportsMultisampled2DArrayTextures"}) {
        std::string n = name;
        bool on = n == "supports2DArrayTextures" || n == "supports32bitsIndexBuffer" || n == "supports3DTextures" ||
                  n == "supportsAccelerometer" || n == "supportsAudio" || n == "supportsInstancing" ||
                  n == "supportsGyroscope" || n == "supportsLocationService" || n == "supportsMipStreaming" ||
                  n == "supportsMultisampleAutoResolve" || n == "supports3DRenderTextures";
        d.emplace_back(n, on);
    }
    // Stored as an int, not a bool: GetInt gives 1 and GetBool gives true, but a std::get<bool> on
    // the result of Get would throw.
    d.emplace_back("supportsMultisampledTextures", 1);
    for (const char* name : {"supportsMultiview", "supportsRawShadowDepthSampling", "supportsRayTracing",
                             "supportsRenderTargetArrayIndexFromVertexShader", "supportsSeparatedRenderTargetsBlend",
                             "supportsSetConstantBuffer", "supportsShadows", "supportsSparseTextures",
                             "supportsStoreAndResolveAction", "supportsTessellationShaders"}) {
        std::string n = name;
        d.emplace_back(n, n == "supportsShadows" || n == "supportsRawShadowDepthSampling" ||
                              n == "supportsSeparatedRenderTargetsBlend" || n == "supportsStoreAndResolveAction");
    }
    d.emplace_back("supportsTextureWrapMirrorOnce", 1);
    d.emplace_back("supportsVibration", true);
    d.emplace_back("systemMemorySize", 4096);
    d.emplace_back("unsupportedIdentifier", "n/a"s);
    d.emplace_back("usesLoadStoreActions", true);
    d.emplace_back("usesReversedZBuffer", true);
    return d;
}

struct State {
    std::mutex lock;
    std::vector<std::pair<std::string, Value>> values = defaults();
    // Holds only formats switched off, so a name never seen counts as supported. std::less<> lets
    // a string_view be looked up without building a std::string.
    std::set<std::string, std::less<>> unsupportedFormats;
    std::set<std::string, std::less<>> unsupportedRenderFormats;
};

// Built on the first call, so it can be used during static initialization of other files.
State& S() {
    static State s;
    return s;
}

// The caller holds the lock. Repeating a call with the same arguments changes nothing.
void setSupported(std::set<std::string, std::less<>>& unsupported, std::string_view format, bool supported) {
    if (supported) {
        if (auto it = unsupported.find(format); it != unsupported.end()) unsupported.erase(it);
    } else {
        unsupported.emplace(format);
    }
}

// The caller holds the lock and must not keep the pointer after releasing it, since Set may
// overwrite the value or reallocate the vector.
const Value* findLocked(State& s, std::string_view name) {
    for (auto& [n, v] : s.values)
        if (n == name) return &v;
    return nullptr;
}

}  // namespace

bool SystemInfo::Has(std::string_view name) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return findLocked(s, name) != nullptr;
}

// An unknown name gives an empty string, which the typed getters turn into false, 0 or "". Use Has
// to tell it from a stored value.
SystemInfo::Value SystemInfo::Get(std::string_view name) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    const Value* v = findLocked(s, name);
    return v ? *v : Value(std::string());
}

// Floats and strings read as false, even a float of 1.0.
bool SystemInfo::GetBool(std::string_view name) {
    Value v = Get(name);
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* i = std::get_if<int>(&v)) return *i != 0;
    return false;
}

// Floats are truncated toward zero, so 0.75 reads as 0. Strings are not parsed and give 0.
int SystemInfo::GetInt(std::string_view name) {
    Value v = Get(name);
    if (auto* i = std::get_if<int>(&v)) return *i;
    if (auto* f = std::get_if<float>(&v)) return static_cast<int>(*f);
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return 0;
}

// Unlike GetInt, this does not convert bools: a stored true reads as 0.
float SystemInfo::GetFloat(std::string_view name) {
    Value v = Get(name);
    if (auto* f = std::get_if<float>(&v)) return *f;
    if (auto* i = std::get_if<int>(&v)) return static_cast<float>(*i);
    return 0;
}

// Numbers and bools are not formatted; they read as an empty string.
std::string SystemInfo::GetString(std::string_view name) {
    Value v = Get(name);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return std::string();
}

// Replaces the value together with its type, so setting an int over a bool changes what the typed
// getters return. A new name is appended, which leaves the order of the existing ones alone.
void SystemInfo::Set(std::string_view name, Value value) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto& [n, v] : s.values)
        if (n == name) {
            v = std::move(value);
            return;
        }
    s.values.emplace_back(std::string(name), std::move(value));
}

std::vector<std::string> SystemInfo::Names() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<std::string> out;
    for (auto& [n, v] : s.values) out.push_back(n);
    return out;
}

bool SystemInfo::SupportsTextureFormat(std::string_view format) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.unsupportedFormats.find(format) == s.unsupportedFormats.end();
}

void SystemInfo::SetTextureFormatSupported(std::string_view format, bool supported) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    setSupported(s.unsupportedFormats, format, supported);
}

bool SystemInfo::SupportsRenderTextureFormat(std::string_view format) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.unsupportedRenderFormats.find(format) == s.unsupportedRenderFormats.end();
}

void SystemInfo::SetRenderTextureFormatSupported(std::string_view format, bool supported) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    setSupported(s.unsupportedRenderFormats, format, supported);
}

// Also drops names that Set added. After SetBool-like use such as Set("supportsImageEffects",
// false), a reset removes the entry and supportsImageEffects() is true again.
void SystemInfo::Reset() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.values = defaults();
    s.unsupportedFormats.clear();
    s.unsupportedRenderFormats.clear();
}

}  // namespace engine
