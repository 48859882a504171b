/*
 * Checks the directories, url prefixes and SDK language codes that KEZDef derives from the
 * platform and the application's paths. Some results are worked out on each read, while others are
 * fixed by InitResSetting and stay until it runs again, so a test that changes the platform or the
 * data directory calls it before reading those. Application and KEZCore::GameLang are shared
 * static state, which the fixture resets before and after its tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <random>
#include <string>

#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"

namespace fs = std::filesystem;
using engine::Application;
using engine::RuntimePlatform;
using kez::KEZDef;

namespace {

class KEZDefTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::Reset();
        std::random_device rd;
        // The random number and the process id keep test runs going on at the same time out of
        // each other's directories.
        root_ = fs::temp_directory_path() / ("kezdef_" + std::to_string(rd()) + std::to_string(::getpid()));
        // The generic form uses forward slashes on every system, so the expected paths can be
        // built by joining text.
        data_ = (root_ / "data").generic_string();
        pkg_ = (root_ / "pkg").generic_string();
        // The data directory is deliberately not created: a later test needs to see its
        // subdirectories appear on a read.
        fs::create_directories(pkg_);
        Application::SetPersistentDataPath(data_);
        Application::SetPackagePath(pkg_);
        Application::SetIdentifier("com.kez.test");
        kez::KEZCore::GameLang.clear();
    }
    void TearDown() override {
        kez::KEZCore::GameLang.clear();
        Application::Reset();
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of TearDown.
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    std::string data_;
    std::string pkg_;
};

TEST_F(KEZDefTest, AndroidLayout) {
    Application::SetPlatform(RuntimePlatform::Android);
    KEZDef::InitResSetting();

    EXPECT_EQ(KEZDef::GetBuildPlatformName(), "Android");
    EXPECT_EQ(KEZDef::GetFileProtocol(), "file://");
    EXPECT_EQ(KEZDef::PkgName(), "com.kez.test");
    EXPECT_EQ(KEZDef::AppPath(), pkg_);
    EXPECT_EQ(KEZDef::StrPath(), "jar:file://" + pkg_ + "!/assets");
    EXPECT_EQ(KEZDef::DataPath(), data_);
    EXPECT_EQ(KEZDef::RelativeResPath(), "Bundles/Android/");
    EXPECT_EQ(KEZDef::DataResPathNoFileProtocol(), data_ + "/Bundles/Android/");
    EXPECT_EQ(KEZDef::DataResPath(), "file://" + data_ + "/Bundles/Android/");
    // "!/assets/" follows the package path directly, and the load url is a
    // jar url over a file url.
    EXPECT_EQ(KEZDef::AppRawPath(), pkg_ + "!/assets/");
    EXPECT_EQ(KEZDef::AppResPath(), "jar:file://" + pkg_ + "!/assets/Bundles/Android/");
    EXPECT_EQ(KEZDef::AppResPathNoFileProtocol(), pkg_ + "!/assets/Bundles/Android/");
    EXPECT_FALSE(KEZDef::IsArabic().has_value());
}

// These getters have a side effect: reading the path creates the directory, along with the missing
// data directory above it.
TEST_F(KEZDefTest, DataSubDirectoriesAreCreatedOnRead) {
    struct Case {
        std::string (*get)();
        const char* dir;
    };
    const Case cases[] = {{&KEZDef::DatabasePath, "Databases"},
                          {&KEZDef::LogPath, "Logs"},
                          {&KEZDef::CrashPath, "Crashes"},
                          {&KEZDef::BattleLogPath, "BattleLogs"}};
    for (const Case& c : cases) {
        const fs::path dir = fs::path(data_) / c.dir;
        ASSERT_FALSE(fs::exists(dir)) << c.dir;
        EXPECT_EQ(c.get(), data_ + "/" + c.dir + "/");
        EXPECT_TRUE(fs::is_directory(dir)) << c.dir;
        // A directory removed later is made again on the next read.
        fs::remove_all(dir);
        // Called for its effect only. It shows that creation is not done just once per process.
        c.get();
        EXPECT_TRUE(fs::is_directory(dir)) << c.dir;
    }
}

// DataResPathNoFileProtocol reads the data directory each time, whereas DataResPath keeps the
// value from the last InitResSetting. Between a change of directory and the next init the two
// point to different places.
TEST_F(KEZDefTest, DataPathsFollowTheDataDirectoryButInitValuesStay) {
    Application::SetPlatform(RuntimePlatform::Android);
    KEZDef::InitResSetting();
    const std::string other = (root_ / "other").generic_string();
    Application::SetPersistentDataPath(other);
    EXPECT_EQ(KEZDef::DataResPathNoFileProtocol(), other + "/Bundles/Android/");
    EXPECT_EQ(KEZDef::DataResPath(), "file://" + data_ + "/Bundles/Android/");
    KEZDef::InitResSetting();
    EXPECT_EQ(KEZDef::DataResPath(), "file://" + other + "/Bundles/Android/");
}

// No InitResSetting is needed here, as both getters look at the current platform. Windows has a
// third slash because a path such as "C:/x" does not begin with one, while "/x" brings its own.
// Platforms without a folder of their own fall back to "Windows".
TEST_F(KEZDefTest, PlatformTable) {
    struct Case {
        RuntimePlatform platform;
        const char* folder;
        const char* protocol;
    };
    const Case cases[] = {
        {RuntimePlatform::OSXPlayer, "OSX", "file://"},       {RuntimePlatform::WindowsPlayer, "Windows", "file:///"},
        {RuntimePlatform::IPhonePlayer, "iOS", "file://"},    {RuntimePlatform::Android, "Android", "file://"},
        {RuntimePlatform::OSXEditor, "Windows", "file://"},   {RuntimePlatform::WindowsEditor, "Windows", "file:///"},
        {RuntimePlatform::LinuxPlayer, "Windows", "file://"},
    };
    for (const Case& c : cases) {
        Application::SetPlatform(c.platform);
        EXPECT_EQ(KEZDef::GetBuildPlatformName(), c.folder) << static_cast<int>(c.platform);
        EXPECT_EQ(KEZDef::GetFileProtocol(), c.protocol) << static_cast<int>(c.platform);
    }
}

// The order of the three parts matters: the Linux part expects the package paths left by the macOS
// editor part.
TEST_F(KEZDefTest, PackagePathsOfPlayersAndEditors) {
    Application::SetPlatform(RuntimePlatform::IPhonePlayer);
    KEZDef::InitResSetting();
    const std::string s = Application::streamingAssetsPath();
    EXPECT_EQ(KEZDef::AppRawPath(), s + "/");
    EXPECT_EQ(KEZDef::AppResPath(), "file://" + s + "/Bundles/iOS/");
    EXPECT_EQ(KEZDef::AppResPathNoFileProtocol(), s + "/Bundles/iOS/");

    // The macOS editor reads its package bundles from "Windows" below
    // "Product/Bundles" of the working directory.
    Application::SetPlatform(RuntimePlatform::OSXEditor);
    KEZDef::InitResSetting();
    const std::string er = fs::absolute("Product/Bundles").generic_string();
    const std::string ew = fs::absolute("Product").generic_string();
    EXPECT_EQ(KEZDef::RelativeResPath(), "Bundles/Windows/");
    EXPECT_EQ(KEZDef::AppRawPath(), ew + "/");
    EXPECT_EQ(KEZDef::AppResPath(), "file://" + er + "/Windows/");
    EXPECT_EQ(KEZDef::AppResPathNoFileProtocol(), er + "/Windows/");

    // A platform outside the layout keeps the package paths it had.
    Application::SetPlatform(RuntimePlatform::LinuxPlayer);
    KEZDef::InitResSetting();
    EXPECT_EQ(KEZDef::AppResPathNoFileProtocol(), er + "/Windows/");
    // The same call did refresh the data path, so only the package paths are carried over.
    EXPECT_EQ(KEZDef::DataResPath(), "file://" + data_ + "/Bundles/Windows/");
}

// The lookup is exact and case-sensitive: "ko_kr" is found, "KO_KR" falls back to "en_EN", as does
// an empty code. Two entries change region as well: "pt_pt" becomes "pt_BR" and "ar_ae" becomes
// "ar_SA".
TEST(KEZDefLang, SdkLanguageTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_cn", "zh_CN"}, {"zh_tw", "zh_TW"}, {"fr_fr", "fr_FR"}, {"de_de", "de_DE"},
        {"ja_jp", "ja_JP"}, {"ko_kr", "ko_KR"}, {"ru_ru", "ru_RU"}, {"es_es", "es_ES"},
        {"tr_tr", "tr_TR"}, {"it_it", "it_IT"}, {"pt_pt", "pt_BR"}, {"ar_ae", "ar_SA"},
        {"en_us", "en_EN"}, {"KO_KR", "en_EN"}, {"PT_PT", "en_EN"}, {"", "en_EN"},
    };
    for (const auto& [game, sdk] : cases) EXPECT_EQ(KEZDef::GetSdkLang(game), sdk) << game;
    EXPECT_EQ(KEZDef::GetDefaultLang(), "en_us");

    // Without an argument the current GameLang is looked up. This test has no fixture, so it
    // clears the value itself.
    kez::KEZCore::GameLang = "ar_ae";
    EXPECT_EQ(KEZDef::GetSdkLang(), "ar_SA");
    kez::KEZCore::GameLang.clear();
}

}  // namespace
