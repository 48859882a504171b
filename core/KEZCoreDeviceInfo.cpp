/*
 * Collects the device's properties into one JSON record, logs it and keeps it for later readers. A
 * table names the engine values and their types, and RecordDeviceInfo walks it, then adds the
 * values that the table does not hold, among them the ASTC check, the screen size and the notch
 * height. Two texts come out of the same record: the full one goes to KEZUtils::SetDeviceInfo, the
 * logged one has the device identifier replaced.
 */
#include <string>

#include <nlohmann/json.hpp>

#include "core/KEZCore.h"
#include "core/KEZUtils.h"
#include "core/SdkHooks.h"
#include "core/StartupStages.h"
#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"

namespace kez {
namespace {

using engine::SystemInfo;
using Json = nlohmann::ordered_json;

// Selects the SystemInfo getter for a value and with it the JSON type the value gets in the
// record.
enum class Kind { Float, Int, Text, Bool };

// The name serves twice, as the key asked of SystemInfo and as the key written to the record, so a
// changed spelling alters both.
struct Member {
    const char* name;
    Kind kind;
};

// The engine's device values of the record, in its order. Enumeration
// values are kept by the engine as their name text.
constexpr Member kMembers[] = {
    {"batteryLevel", Kind::Float},
    {"batteryStatus", Kind::Text},
    {"constantBufferOffsetAlignment", Kind::Int},
    {"copyTextureSupport", Kind::Text},
    {"deviceModel", Kind::Text},
    {"deviceName", Kind::Text},
    {"deviceType", Kind::Text},
    {"deviceUniqueIdentifier", Kind::Text},
    {"graphicsDeviceID", Kind::Int},
    {"graphicsDeviceName", Kind::Text},
    {"graphicsDeviceType", Kind::Text},
    {"graphicsDeviceVendor", Kind::Text},
    {"graphicsDeviceVendorID", Kind::Int},
    {"graphicsDeviceVersion", Kind::Text},
    {"graphicsMemorySize", Kind::Int},
    {"graphicsMultiThreaded", Kind::Bool},
    {"graphicsShaderLevel", Kind::Int},
    {"graphicsUVStartsAtTop", Kind::Bool},
    {"hasDynamicUniformArrayIndexingInFragmentShaders", Kind::Bool},
    {"hasHiddenSurfaceRemovalOnGPU", Kind::Bool},
    {"hasMipMaxLevel", Kind::Bool},
    {"hdrDisplaySupportFlags", Kind::Text},
    {"maxComputeBufferInputsCompute", Kind::Int},
    {"maxComputeBufferInputsDomain", Kind::Int},
    {"maxComputeBufferInputsFragment", Kind::Int},
    {"maxComputeBufferInputsGeometry", Kind::Int},
    {"maxComputeBufferInputsHull", Kind::Int},
    {"maxComputeBufferInputsVertex", Kind::Int},
    {"maxComputeWorkGroupSize", Kind::Int},
    {"maxComputeWorkGroupSizeX", Kind::Int},
    {"maxComputeWorkGroupSizeY", Kind::Int},
    {"maxComputeWorkGroupSizeZ", Kind::Int},
    {"maxCubemapSize", Kind::Int},
    {"maxTextureSize", Kind::Int},
    {"npotSupport", Kind::Text},
    {"operatingSystem", Kind::Text},
    {"operatingSystemFamily", Kind::Text},
    {"processorCount", Kind::Int},
    {"processorFrequency", Kind::Int},
    {"processorType", Kind::Text},
    {"renderingThreadingMode", Kind::Text},
    {"supportedRandomWriteTargetCount", Kind::Int},
    {"supportedRenderTargetCount", Kind::Int},
    {"supports2DArrayTextures", Kind::Bool},
    {"supports32bitsIndexBuffer", Kind::Bool},
    {"supports3DRenderTextures", Kind::Bool},
    {"supports3DTextures", Kind::Bool},
    {"supportsAccelerometer", Kind::Bool},
    {"supportsAsyncCompute", Kind::Bool},
    {"supportsAsyncGPUReadback", Kind::Bool},
    {"supportsAudio", Kind::Bool},
    {"supportsCompressed3DTextures", Kind::Bool},
    {"supportsComputeShaders", Kind::Bool},
    {"supportsConservativeRaster", Kind::Bool},
    {"supportsCubemapArrayTextures", Kind::Bool},
    {"supportsGeometryShaders", Kind::Bool},
    {"supportsGpuRecorder", Kind::Bool},
    {"supportsGraphicsFence", Kind::Bool},
    {"supportsGyroscope", Kind::Bool},
    {"supportsHardwareQuadTopology", Kind::Bool},
    {"supportsInstancing", Kind::Bool},
    {"supportsLocationService", Kind::Bool},
    {"supportsMipStreaming", Kind::Bool},
    {"supportsMotionVectors", Kind::Bool},
    {"supportsMultisampleAutoResolve", Kind::Bool},
    {"supportsMultisampled2DArrayTextures", Kind::Bool},
    {"supportsMultisampledTextures", Kind::Int},
    {"supportsMultiview", Kind::Bool},
    {"supportsRawShadowDepthSampling", Kind::Bool},
    {"supportsRayTracing", Kind::Bool},
    {"supportsRenderTargetArrayIndexFromVertexShader", Kind::Bool},
    {"supportsSeparatedRenderTargetsBlend", Kind::Bool},
    {"supportsSetConstantBuffer", Kind::Bool},
    {"supportsShadows", Kind::Bool},
    {"supportsSparseTextures", Kind::Bool},
    {"supportsStoreAndResolveAction", Kind::Bool},
    {"supportsTessellationShaders", Kind::Bool},
    {"supportsTextureWrapMirrorOnce", Kind::Int},
    {"supportsVibration", Kind::Bool},
    {"systemMemorySize", Kind::Int},
};

// Printed before and after the record, so that its start and end can be found in the log.
constexpr const char* kBanner = "=============================== DEVICE INFO ===============================";
// Has to match the spelling in kMembers. With a different one the masking below would add a new
// key and leave the real identifier in the logged text.
constexpr const char* kIdentifier = "deviceUniqueIdentifier";

}  // namespace

// Gives one answer for the whole family: the first format that is not supported ends the loop with
// false, so a device with five of the six formats counts as having no ASTC support.
bool KEZCore::IsSupportASTC() {
    for (const char* format : {"ASTC_4x4", "ASTC_5x5", "ASTC_6x6", "ASTC_8x8", "ASTC_10x10", "ASTC_12x12"})
        if (!SystemInfo::SupportsTextureFormat(format)) return false;
    return true;
}

void KEZCore::RecordDeviceInfo() {
    ReportStage(Stage::KEZCoreRecordDeviceInfo, "KEZCore RecordDeviceInfo");
    engine::Debug::Log(kBanner);
    // An ordered object keeps the order of insertion, so the text follows the table row by row and
    // then the values added after it.
    Json record = Json::object();
    for (const Member& m : kMembers) {
        // There is no default case: a Kind added to the enumeration without a case here would
        // compile, and its rows would be missing from the record.
        switch (m.kind) {
            case Kind::Float: record[m.name] = SystemInfo::GetFloat(m.name); break;
            case Kind::Int: record[m.name] = SystemInfo::GetInt(m.name); break;
            case Kind::Text: record[m.name] = SystemInfo::GetString(m.name); break;
            case Kind::Bool: record[m.name] = SystemInfo::GetBool(m.name); break;
        }
    }
    // These come after the loop and therefore stand last in the text. Readers that look values up
    // by key are not affected by the order.
    record["unsupportedIdentifier"] = SystemInfo::unsupportedIdentifier;
    record["usesLoadStoreActions"] = SystemInfo::GetBool("usesLoadStoreActions");
    record["usesReversedZBuffer"] = SystemInfo::GetBool("usesReversedZBuffer");
    record["supportsAstc"] = IsSupportASTC();
    record["screenWidth"] = engine::Screen::width();
    record["screenHeight"] = engine::Screen::height();
    record["screenDpi"] = engine::Screen::dpi();
    record["notchHeight"] = SdkHooks::Get().GetNotchHeight();

    // By default dump() throws on text that is not valid UTF-8. Device and driver names come from
    // outside the program, so bad bytes are replaced by the Unicode replacement character and the
    // record is still written.
    constexpr auto replace = Json::error_handler_t::replace;
    // Made from the unmasked record, so this text still holds the real identifier. The indent of
    // -1 puts the whole record on one line.
    const std::string text = record.dump(-1, ' ', false, replace);
    // The daily log leaves the device (the self-repair upload): the
    // persistent identifier stays out of it.
    Json logged = record;
    // Only the copy is changed. The key exists already, so the new text takes its place and the
    // order of the record stays the same.
    logged[kIdentifier] = "(withheld)";
    engine::Debug::Log(logged.dump(-1, ' ', false, replace));
    engine::Debug::Log(kBanner);
    // Whoever passes this text on passes on the identifier too; the masked form exists only in the
    // log.
    KEZUtils::SetDeviceInfo(text);
}

}  // namespace kez
