// The device information record: its members in order, the values from the
// engine's device information, the screen and the SDK bridge, and what the
// log gets of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/KEZCore.h"
#include "core/KEZUtils.h"
#include "core/SdkHooks.h"
#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"

namespace kez {
namespace {

using engine::SystemInfo;

// The test compares this list as a whole with the record's member names, so a member added,
// dropped or moved in the record has to be changed here too. The names run in ASCII order up to
// "usesReversedZBuffer"; the five after it, from "supportsAstc" on, stand outside that order and
// come last.
const std::vector<std::string> kOrder = {"batteryLevel",
                                         "batteryStatus",
                                         "constantBufferOffsetAlignment",
                                         "copyTextureSupport",
                                         "deviceModel",
                                         "deviceName",
                                         "deviceType",
                                         "deviceUniqueIdentifier",
                                         "graphicsDeviceID",
                                         "graphicsDeviceName",
                                         "graphicsDeviceType",
                                         "graphicsDeviceVendor",
                                         "graphicsDeviceVendorID",
                                         "graphicsDeviceVersion",
                                         "graphicsMemorySize",
                                         "graphicsMultiThreaded",
                                         "graphicsShaderLevel",
                                         "graphicsUVStartsAtTop",
                                         "hasDynamicUniformArrayIndexingInFragmentShaders",
                                         "hasHiddenSurfaceRemovalOnGPU",
                                         "hasMipMaxLevel",
                                         "hdrDisplaySupportFlags",
                                         "maxComputeBufferInputsCompute",
                                         "maxComputeBufferInputsDomain",
                                         "maxComputeBufferInputsFragment",
                                         "maxComputeBufferInputsGeometry",
                                         "maxComputeBufferInputsHull",
                                         "maxComputeBufferInputsVertex",
                                         "maxComputeWorkGroupSize",
                                         "maxComputeWorkGroupSizeX",
                                         "maxComputeWorkGroupSizeY",
                                         "maxComputeWorkGroupSizeZ",
                                         "maxCubemapSize",
                                         "maxTextureSize",
                                         "npotSupport",
                                         "operatingSystem",
                                         "operatingSystemFamily",
                                         "processorCount",
                                         "processorFrequency",
                                         "processorType",
                                         "renderingThreadingMode",
                                         "supportedRandomWriteTargetCount",
                                         "supportedRenderTargetCount",
                                         "supports2DArrayTextures",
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
                                         "supportsMultisampled2DArrayTextures",
                                         "supportsMultisampledTextures",
                                         "supportsMultiview",
                                         "supportsRawShadowDepthSampling",
                                         "supportsRayTracing",
                                         "supportsRenderTargetArrayIndexFromVertexShader",
                                         "supportsSeparatedRenderTargetsBlend",
                                         "supportsSetConstantBuffer",
                                         "supportsShadows",
                                         "supportsSparseTextures",
                                         "supportsStoreAndResolveAction",
                                         "supportsTessellationShaders",
                                         "supportsTextureWrapMirrorOnce",
                                         "supportsVibration",
                                         "systemMemorySize",
                                         "unsupportedIdentifier",
                                         "usesLoadStoreActions",
                                         "usesReversedZBuffer",
                                         "supportsAstc",
                                         "screenWidth",
                                         "screenHeight",
                                         "screenDpi",
                                         "notchHeight"};

// The log, the player loop, the SDK hooks and SystemInfo are process-wide, so SetUp and TearDown
// have to leave them usable for the next test. SystemInfo is not touched by either: a value set in
// one test stays until someone calls SystemInfo::Reset, and a test that depends on the defaults
// resets it itself.
class DeviceInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the console is silenced; the listener added below still receives the lines, which
        // the log checks depend on.
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        // The callback holds this fixture's address, so it must be removed before the fixture is
        // destroyed. It takes lines of every log type, so an unexpected warning or error would
        // also show up in the line count.
        listener_ = engine::Debug::AddListener(
            [this](const std::string& m, const std::string&, engine::LogType) { lines_.push_back(m); });
        // The fixture's address is the key under which the hook is installed, and TearDown removes
        // it by the same key. The fixed 88 is what "notchHeight" must show, which proves that the
        // value came through the bridge.
        SdkHooks::Get().GetNotchHeight.Install(this, [] { return 88; });
    }
    void TearDown() override {
        SdkHooks::Get().GetNotchHeight.Remove(this);
        engine::Debug::RemoveListener(listener_);
        engine::PlayerLoop::Reset();
    }
    // Reads back what RecordDeviceInfo left in KEZUtils. The ordered JSON type matters: the
    // default nlohmann type sorts its keys, which would hide the real member order. With no record
    // the expectation fails, and the "null" text then parses to a JSON null instead of value_or's
    // absence raising an exception.
    static nlohmann::ordered_json Stored() {
        EXPECT_TRUE(KEZUtils::DeviceInfo().has_value());
        return nlohmann::ordered_json::parse(KEZUtils::DeviceInfo().value_or("null"));
    }

    engine::LogListenerId listener_ = 0;
    // Messages in the order they were logged. Each test gets a new fixture object, so the list
    // starts empty.
    std::vector<std::string> lines_;
};

// Covers one value of each kind (text, integer, float, boolean) plus the screen and the bridge.
// All values are set before RecordDeviceInfo, because the record is a stored text and would not
// follow later changes.
TEST_F(DeviceInfoTest, MembersInOrderWithTheDeviceValues) {
    SystemInfo::Set("deviceModel", std::string("Pixel Test"));
    SystemInfo::Set("deviceUniqueIdentifier", std::string("a1b2c3d4"));
    SystemInfo::Set("processorCount", 6);
    SystemInfo::Set("batteryLevel", 0.5f);
    SystemInfo::Set("supportsGeometryShaders", true);
    // Width and height differ, so a swap of the two members would be noticed.
    engine::Screen::SetResolution(1080, 2340, true);
    engine::Screen::SetDpi(420.5f);
    KEZCore::RecordDeviceInfo();

    const auto record = Stored();
    std::vector<std::string> names;
    // Iteration over ordered JSON follows the order of the text, so names ends up in the order in
    // which the members were written.
    for (auto it = record.begin(); it != record.end(); ++it) names.push_back(it.key());
    EXPECT_EQ(names, kOrder);
    EXPECT_EQ(record["deviceModel"], "Pixel Test");
    EXPECT_EQ(record["deviceUniqueIdentifier"], "a1b2c3d4");
    EXPECT_EQ(record["processorCount"], 6);
    // The number has passed through decimal text, hence the float comparison with its small
    // tolerance; 0.5 itself has an exact binary form.
    EXPECT_FLOAT_EQ(record["batteryLevel"].get<float>(), 0.5f);
    EXPECT_EQ(record["supportsGeometryShaders"], true);
    // This and the next two values are not set by the test. They show how defaults are written:
    // the battery state as a name, not a number, and ASTC support as true while no texture format
    // has been switched off.
    EXPECT_EQ(record["batteryStatus"], "Unknown");
    EXPECT_EQ(record["unsupportedIdentifier"], "n/a");
    EXPECT_EQ(record["supportsAstc"], true);
    EXPECT_EQ(record["screenWidth"], 1080);
    EXPECT_EQ(record["screenHeight"], 2340);
    EXPECT_FLOAT_EQ(record["screenDpi"].get<float>(), 420.5f);
    EXPECT_EQ(record["notchHeight"], 88);

    // The log gets the record between two banners, without the identifier.
    const std::string banner = "=============================== DEVICE INFO ===============================";
    // (after the stage report of a first start)
    ASSERT_EQ(lines_.size(), 4u);
    // The four lines are the stage report, a banner, the record and a banner, at indexes 0 to 3.
    // The size check before this is an ASSERT so that a shorter log ends the test instead of being
    // read past its end.
    EXPECT_EQ(lines_[0], "KEZCore RecordDeviceInfo");
    EXPECT_EQ(lines_[1], banner);
    EXPECT_EQ(lines_[3], banner);
    // Searching the raw text catches the identifier under any member name, not only under its own.
    EXPECT_EQ(lines_[2].find("a1b2c3d4"), std::string::npos);
    auto logged = nlohmann::ordered_json::parse(lines_[2]);
    EXPECT_EQ(logged["deviceUniqueIdentifier"], "(withheld)");
    // Putting the real identifier back and comparing the whole objects proves that it is the only
    // difference between the logged and the stored record. Assigning to an existing key keeps its
    // position, and ordered objects compare in order, so the logged member order is covered as
    // well.
    logged["deviceUniqueIdentifier"] = "a1b2c3d4";
    EXPECT_EQ(logged, record);
}

// One missing block size is enough to turn support off. Each pass disables a single format and
// checks both the direct query and the member that the record derives from it.
TEST_F(DeviceInfoTest, AstcNeedsEveryBlockSize) {
    for (const char* missing : {"ASTC_12x12", "ASTC_4x4", "ASTC_8x8"}) {
        SCOPED_TRACE(missing);
        // Without this reset the formats disabled in earlier passes would stay off. In the second
        // pass "ASTC_12x12" would still be missing next to "ASTC_4x4", and a check that looked at
        // the first one only would still give the expected false.
        SystemInfo::Reset();
        SystemInfo::SetTextureFormatSupported(missing, false);
        EXPECT_FALSE(KEZCore::IsSupportASTC());
        KEZCore::RecordDeviceInfo();
        EXPECT_EQ(Stored()["supportsAstc"], false);
    }
    // After a reset all formats count as supported again, so the answer must return to true. The
    // last stored record said false, which makes the true read below evidence of a replacement.
    SystemInfo::Reset();
    EXPECT_TRUE(KEZCore::IsSupportASTC());
    // A new record replaces the earlier one.
    KEZCore::RecordDeviceInfo();
    EXPECT_EQ(Stored()["supportsAstc"], true);
}

}  // namespace
}  // namespace kez
