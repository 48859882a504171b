#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// What the device and its graphics stack report. Headless: every value has a
// default of a mid-range Android phone and can be set by the client's
// options or by tests. Values are kept by the engine's property names
// ("deviceModel", "graphicsMemorySize", "supportsInstancing"...); enumeration
// values (batteryStatus, deviceType...) are kept as their name text.
class SystemInfo {
public:
    using Value = std::variant<bool, int, float, std::string>;

    static std::string deviceModel() { return GetString("deviceModel"); }
    static std::string deviceName() { return GetString("deviceName"); }
    static std::string deviceUniqueIdentifier() { return GetString("deviceUniqueIdentifier"); }
    static std::string operatingSystem() { return GetString("operatingSystem"); }
    static std::string processorType() { return GetString("processorType"); }
    static int processorCount() { return GetInt("processorCount"); }
    static std::string graphicsDeviceName() { return GetString("graphicsDeviceName"); }
    static std::string graphicsDeviceVendor() { return GetString("graphicsDeviceVendor"); }
    static std::string graphicsDeviceVersion() { return GetString("graphicsDeviceVersion"); }
    static int graphicsMemorySize() { return GetInt("graphicsMemorySize"); }
    static int graphicsShaderLevel() { return GetInt("graphicsShaderLevel"); }
    static int maxTextureSize() { return GetInt("maxTextureSize"); }
    static int systemMemorySize() { return GetInt("systemMemorySize"); }
    static void SetSystemMemorySize(int megabytes) { Set("systemMemorySize", megabytes); }
    static float batteryLevel() { return GetFloat("batteryLevel"); }
    static bool supportsInstancing() { return GetBool("supportsInstancing"); }
    // Not in the device record: true unless a test sets it.
    static bool supportsImageEffects() { return !Has("supportsImageEffects") || GetBool("supportsImageEffects"); }
    static bool usesReversedZBuffer() { return GetBool("usesReversedZBuffer"); }
    // The graphics API by the engine's name ("OpenGLES2", "OpenGLES3", "Vulkan"; "Null" headless).
    static std::string graphicsDeviceType() { return GetString("graphicsDeviceType"); }
    static constexpr const char* unsupportedIdentifier = "n/a";

    static bool Has(std::string_view name);
    static Value Get(std::string_view name);
    static bool GetBool(std::string_view name);
    static int GetInt(std::string_view name);  // also reads floats and bools
    static float GetFloat(std::string_view name);
    static std::string GetString(std::string_view name);
    static void Set(std::string_view name, Value value);
    // Every property name in a stable order.
    static std::vector<std::string> Names();

    // Texture formats by name ("ASTC_4x4"...): all supported by default.
    static bool SupportsTextureFormat(std::string_view format);
    static void SetTextureFormatSupported(std::string_view format, bool supported);
    // Render target formats by name ("ARGBHalf"...): all supported by default.
    static bool SupportsRenderTextureFormat(std::string_view format);
    static void SetRenderTextureFormatSupported(std::string_view format, bool supported);

    static void Reset();
};

}  // namespace engine
