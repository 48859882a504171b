/*
 * Captures a rectangle of a 64 by 32 screen through cameras that clear to one solid colour, then
 * checks the stored file, its digest and the decoded pixels. Each test runs in fresh directories,
 * with a lambda copying the callback's arguments into a local result. The results are read
 * straight after the call without stepping the loop, so the tests rely on the callback running
 * before the capture returns.
 */
#include "core/CaptureUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/KEZUtils.h"
#include "platform/app/Screen.h"
#include "platform/assets/Texture.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "tests/core/CoreTestDirs.h"

namespace kez {
namespace {

using engine::Camera;
using engine::Color;
using engine::Rect;

class CaptureUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        dirs_ = std::make_unique<testing_dirs::TempDirs>();
        engine::Screen::SetResolution(64, 32, true);
    }
    // Runs while dirs_ still exists, since the fixture's members are destroyed only after
    // TearDown.
    void TearDown() override { engine::PlayerLoop::Reset(); }
    static Camera* SolidCamera(Color clear) {
        auto* cam = engine::GameObject::Create("Cam")->AddComponent<Camera>();
        cam->clearFlags = engine::CameraClearFlags::SolidColor;
        // With a solid clear and nothing else put in the scene, every captured screen pixel has a
        // known value.
        cam->backgroundColor = clear;
        return cam;
    }
    struct Result {
        std::string md5;
        std::vector<std::uint8_t> bytes;
        int calls = 0;
    };
    // The delegate holds a reference to r, so r must outlive the capture call. The count lets a
    // test tell one call from none or several.
    CaptureUtils::CaptureDelegate Into(Result& r) {
        return [&r](const std::string& md5, const std::vector<std::uint8_t>& bytes) {
            r.md5 = md5;
            r.bytes = bytes;
            ++r.calls;
        };
    }
    std::unique_ptr<testing_dirs::TempDirs> dirs_;
};

TEST_F(CaptureUtilsTest, PngFileHoldsTheClearColourAndItsDigestReachesTheCallback) {
    Camera* cam = SolidCamera(Color(1, 0, 0, 1));
    // A camera that drew into a texture of its own draws to the screen afterwards.
    cam->targetTexture = std::make_shared<engine::RenderTexture>(8, 8, 0);
    Result r;
    // The null entry must be passed over without keeping the camera after it from drawing.
    CaptureUtils::CapturePNG(Rect(8, 4, 16, 8), {nullptr, cam}, 24, "shots/red.png", Into(r));
    EXPECT_EQ(cam->targetTexture, nullptr);
    EXPECT_EQ(engine::RenderTexture::active(), nullptr);

    const auto file = dirs_->data / "shots/red.png";
    const std::string stored = testing_dirs::Get(file);
    ASSERT_EQ(r.calls, 1);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), stored);
    EXPECT_EQ(r.md5, KEZUtils::CalcMD5(file.string()));
    EXPECT_EQ(r.md5.size(), 32u);

    engine::Texture2D decoded(1, 1);
    ASSERT_TRUE(decoded.LoadImage(r.bytes));
    EXPECT_EQ(decoded.width(), 16);
    EXPECT_EQ(decoded.height(), 8);
    // PNG is lossless, so the colour can be compared exactly; the JPEG test below checks only the
    // size.
    for (const auto& p : decoded.GetPixels32()) EXPECT_EQ(p, engine::Color32(255, 0, 0, 255));
}

TEST_F(CaptureUtilsTest, JpegWithoutCamerasStillMakesAFileOfTheRectangle) {
    Result r;
    // Fractional sizes are cut, not rounded: 10.7 by 6.2 gives 10 by 6, where rounding would give
    // a width of 11.
    CaptureUtils::CaptureJPG(Rect(0, 0, 10.7f, 6.2f), {}, 0, "empty.jpg", Into(r));
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(r.md5, KEZUtils::CalcMD5((dirs_->data / "empty.jpg").string()));
    engine::Texture2D decoded(1, 1);
    ASSERT_TRUE(decoded.LoadImage(r.bytes));
    EXPECT_EQ(decoded.width(), 10);
    EXPECT_EQ(decoded.height(), 6);
    // Without a callback the file is written all the same.
    CaptureUtils::CaptureJPG(Rect(0, 0, 4, 4), {SolidCamera(Color(0, 0, 1, 1))}, 16, "blue.jpg", nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(dirs_->data / "blue.jpg"));
}

TEST_F(CaptureUtilsTest, NamesOutsideTheDataDirectoryAreRefused) {
    Camera* cam = SolidCamera(Color(0, 1, 0, 1));
    // The last two names begin inside the data directory and climb out only after their ".." parts
    // are resolved, so looking at the start of the name is not enough.
    for (const std::string name : {"../outside.png", "a/../../outside.png", "shots/../../outside.png"}) {
        Result r;
        EXPECT_THROW(CaptureUtils::CapturePNG(Rect(0, 0, 4, 4), {cam}, 0, name, Into(r)), std::runtime_error) << name;
        EXPECT_EQ(r.calls, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dirs_->root / "outside.png"));
    // A rooted name is taken below the data directory.
    Result r;
    // Joining an absolute path with the filesystem "/" operator would discard the data directory,
    // so this name shows that the root is dropped first.
    CaptureUtils::CapturePNG(Rect(0, 0, 4, 4), {}, 0, "/tmp/kez_capture_abs.png", Into(r));
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(dirs_->data / "tmp/kez_capture_abs.png"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/kez_capture_abs.png"));
    // The refused captures never started: the camera keeps drawing to the screen.
    EXPECT_EQ(cam->targetTexture, nullptr);
    // Still zero at the end, because the one capture that succeeded was given no cameras.
    EXPECT_EQ(cam->renderCount(), 0);
}

TEST_F(CaptureUtilsTest, CaptureKeepsTheRectangleInTheRequestedFormat) {
    Camera* cam = SolidCamera(Color(0, 0, 1, 1));
    // The screen is 64 wide, so columns 0 to 3 of the texture come from screen columns 60 to 63
    // and columns 4 to 7 lie outside. The texture keeps its full width of 8 all the same.
    auto texture = CaptureUtils::Capture(Rect(60, 0, 8, 4), {cam}, 0, engine::TextureFormat::RGB24);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->format(), engine::TextureFormat::RGB24);
    EXPECT_EQ(texture->width(), 8);
    EXPECT_EQ(texture->mipmapCount(), 1);
    // Inside the screen the clear colour; past its right edge nothing is copied.
    EXPECT_EQ(texture->GetPixel(0, 0), Color(0, 0, 1, 1));
    EXPECT_EQ(texture->GetPixel(3, 3), Color(0, 0, 1, 1));
    // Column 4 would be screen column 64, the first one outside, and reads as opaque black.
    EXPECT_EQ(texture->GetPixel(4, 0), Color(0, 0, 0, 1));
}

}  // namespace
}  // namespace kez
