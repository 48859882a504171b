/*
 * Tests the C functions that look up and read files of the application package, on a real
 * directory tree built anew for each test. The fixture writes a small package with one file beside
 * it and then sets the package path, so names are looked up relative to that directory. Reading
 * takes two calls, size first and content second.
 */
#include "platform/host/pelorand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/app/Application.h"

namespace {

namespace fs = std::filesystem;

class PelorandTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kez_pelorand_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        pkg_ = root_ / "pkg";
        Put(pkg_ / "Bundles/Android/ui.bytes", "bundle!");
        Put(pkg_ / "src/main.lua", "print(1)");
        Put(pkg_ / "config.json", "{}");
        // Lies beside pkg_, so "../secret.txt" names a file that exists and its refusal cannot be
        // mistaken for a missing file.
        Put(root_ / "secret.txt", "secret");
        engine::Application::SetPackagePath(pkg_.string());
    }
    void TearDown() override { fs::remove_all(root_); }
    static void Put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string Content(const char* name, int isLua) {
        // The content call takes no length, so the buffer has to be at least as large as the size
        // reported just before.
        std::uint32_t size = DllAUGetFileSize(name, isLua);
        std::vector<unsigned char> buf(size);
        DllAUGetFileContent(name, buf.data(), isLua);
        return std::string(buf.begin(), buf.end());
    }
    fs::path root_, pkg_;
};

TEST_F(PelorandTest, ReadsFilesOfThePackageDirectory) {
    EXPECT_EQ(DllAUIsFileExist("Bundles/Android/ui.bytes", 0), 1);
    EXPECT_EQ(DllAUGetFileSize("Bundles/Android/ui.bytes", 0), 7u);
    EXPECT_EQ(Content("Bundles/Android/ui.bytes", 0), "bundle!");
    EXPECT_EQ(Content("config.json", 0), "{}");
    EXPECT_EQ(DllAUIsFileExist("missing.bytes", 0), 0);
    EXPECT_EQ(DllAUGetFileSize("missing.bytes", 0), 0u);
    EXPECT_EQ(DllAUIsFileExist("Bundles/Android", 0), 0);  // a directory is no file
}

TEST_F(PelorandTest, ScriptFlagNamesFilesUnderSrc) {
    EXPECT_EQ(DllAUIsFileExist("src/main.lua", 1), 1);
    EXPECT_EQ(Content("src/main.lua", 1), "print(1)");
    EXPECT_EQ(DllAUIsFileExist("config.json", 1), 0);
    EXPECT_EQ(DllAUGetFileSize("config.json", 1), 0u);
}

TEST_F(PelorandTest, NamesLeavingThePackageAreUnknown) {
    for (const char* name : {"../secret.txt", "src/../../secret.txt", "/etc/hostname"}) {
        EXPECT_EQ(DllAUIsFileExist(name, 0), 0) << name;
        EXPECT_EQ(DllAUGetFileSize(name, 0), 0u) << name;
    }
    EXPECT_EQ(DllAUIsFileExist(nullptr, 0), 0);
}

TEST_F(PelorandTest, ContentWritesExactlyTheReportedSizeEvenWhenTheFileGrew) {
    // The size taken here is 2, for "{}", and the file then grows to 15 bytes. Only the first 2
    // may go into the 6 byte buffer, so buf[2] keeps its 0xAA.
    std::uint32_t size = DllAUGetFileSize("config.json", 0);
    Put(pkg_ / "config.json", "{\"grown\": true}");
    std::vector<unsigned char> buf(size + 4, 0xAA);
    DllAUGetFileContent("config.json", buf.data(), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + size), "{\"");
    EXPECT_EQ(buf[size], 0xAA);
}

TEST_F(PelorandTest, StatusTextIsAllocatedWithMalloc) {
    char* text = DllAUGetLuaStatus();
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find(pkg_.string()), std::string::npos);
    // The caller owns the text and has to release it with free, not delete.
    std::free(text);
    EXPECT_NE(DllAUCreateInstance(), nullptr);
    DllAUDestroyInstance();
}

}  // namespace
