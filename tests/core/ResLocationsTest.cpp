/*
 * Checks how asset paths turn into bundle URLs and resource names, which of two roots a bundle is
 * taken from, and how wrong letter case in a path is noticed. The naming tests feed a small JSON
 * config to KEZConf and compare strings; the lookup tests write real files and ask for them by
 * relative path. The fixture collects logged errors, so a test can tell a quiet miss from a
 * reported one.
 */
#include <gtest/gtest.h>

#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "core/ResLocations.h"
#include "platform/log/Debug.h"
#include "tests/core/CoreTestDirs.h"

namespace kez {
namespace {

using testing_dirs::Put;
using testing_dirs::TempDirs;

class ResLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        listener_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors_.push_back(m);
        });
    }
    void TearDown() override {
        engine::Debug::RemoveListener(listener_);
        // The config is set through static calls and outlives the fixture; without this the bundle
        // rules of one test would apply in the next.
        KEZConf::InitConfig("{}");
    }
    engine::LogListenerId listener_ = 0;
    std::vector<std::string> errors_;
};

TEST_F(ResLocationsTest, BundleUrlsOfAssetPaths) {
    KEZConf::InitConfig(R"({"ab_dirs": ["UI"], "speical_single_dirs": ["UI/Atlas/Big"]})");
    struct Row {
        const char* path;
        const char* bundle;
    };
    // In a folder below the listed UI, files share the bundle of that folder, while a file
    // directly in UI or in the single directory UI/Atlas/Big gets its own. Big/Deeper is a
    // subfolder, so x.png is grouped again, as ui/atlas/big/deeper.bytes. A path under no listed
    // directory gets a bundle per file, with its extension kept before .bytes.
    for (const Row& row :
         {Row{"UI/Atlas/Common/icon.png", "ui/atlas/common.bytes"},
          Row{"UI/Atlas/Common/frame.png", "ui/atlas/common.bytes"},
          Row{"UI/Atlas/Big/bg.png", "ui/atlas/big/bg.png.bytes"}, Row{"UI/icon.png", "ui/icon.png.bytes"},
          Row{"Effects/Fire/fire.mat", "effects/fire/fire.mat.bytes"}, Row{"icon.png", "icon.png.bytes"},
          Row{"/icon.png", "/icon.png.bytes"}, Row{"UI/Atlas/Big/Deeper/x.png", "ui/atlas/big/deeper.bytes"}}) {
        EXPECT_EQ(ResLocations::GetABUrl(row.path, false), row.bundle) << row.path;
    }
    // With true the path counts as a bundle path already: nothing is appended and the case stays.
    EXPECT_EQ(ResLocations::GetABUrl("UI/Atlas/Common.BYTES", true), "UI/Atlas/Common.BYTES");
    // Two of the assets share a bundle, which is listed once, at the place where it first came up.
    EXPECT_EQ(ResLocations::GetABUrls({"UI/Atlas/Common/icon.png", "UI/icon.png", "UI/Atlas/Common/frame.png"}, false),
              (std::vector<std::string>{"ui/atlas/common.bytes", "ui/icon.png.bytes"}));

    KEZConf::InitConfig(R"({"ab_dirs": []})");
    EXPECT_EQ(ResLocations::GetABUrl("UI/Atlas/Common/icon.png", false), "ui/atlas/common/icon.png.bytes");
}

TEST_F(ResLocationsTest, ResourceNameIsTheLowerCaseFileNameWithoutExtension) {
    EXPECT_EQ(ResLocations::GetResName("UI/Atlas/Common/Icon.PNG"), "icon");
    EXPECT_EQ(ResLocations::GetResName("Prefabs/a.b.prefab"), "a.b");
    EXPECT_EQ(ResLocations::GetResName("noext"), "noext");
}

TEST_F(ResLocationsTest, DataCopyWinsOverThePackageAndAbsenceYieldsNone) {
    TempDirs dirs;
    Put(dirs.PackageRes() / "ui/a.bytes", "pkg");
    Put(dirs.PackageRes() / "ui/only_pkg.bytes", "pkg");
    Put(dirs.DataRes() / "ui/a.bytes", "data");
    Put(dirs.package / "src/x.lua", "return 1");

    auto both = ResLocations::GetResInfo("ui/a.bytes", false, false);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->PathType, PathType::InData);
    EXPECT_EQ(both->Url, KEZDef::DataResPathNoFileProtocol() + "ui/a.bytes");
    auto withProtocol = ResLocations::GetResInfo("ui/a.bytes", true, false);
    ASSERT_TRUE(withProtocol);
    EXPECT_EQ(withProtocol->Url, KEZDef::DataResPath() + "ui/a.bytes");
    EXPECT_EQ(withProtocol->Url.rfind("file://", 0), 0u);

    auto pkg = ResLocations::GetResInfo("ui/only_pkg.bytes", false, false);
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg->PathType, PathType::InApp);
    EXPECT_EQ(pkg->Url, KEZDef::AppResPathNoFileProtocol() + "ui/only_pkg.bytes");
    EXPECT_EQ(ResLocations::GetResInfo("ui/only_pkg.bytes", true, false)->Url,
              KEZDef::AppResPath() + "ui/only_pkg.bytes");

    // Scripts are asked of the package reader by their own name.
    auto script = ResLocations::GetResInfo("src/x.lua", false, true);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->PathType, PathType::InApp);
    EXPECT_FALSE(ResLocations::GetResInfo("src/x.lua", false, false));

    EXPECT_FALSE(ResLocations::GetResInfo("ui/none.bytes", false, false));
    ResInfo tried = ResLocations::GetInDataResInfo("ui/none.bytes", false);
    // This lookup still returns the URL it tried, with Invalid as the mark of a miss.
    EXPECT_EQ(tried.PathType, PathType::Invalid);
    EXPECT_EQ(tried.Url, KEZDef::DataResPathNoFileProtocol() + "ui/none.bytes");
    // Misses are quiet. The front() call is evaluated on failure alone, when the list has an
    // entry.
    EXPECT_TRUE(errors_.empty()) << errors_.front();

    EXPECT_FALSE(ResLocations::GetResInfo("", false, false));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("GetResInfo Url is Null."), std::string::npos);
}

TEST_F(ResLocationsTest, PathsLeavingTheirRootAreNotResolved) {
    TempDirs dirs;
    Put(dirs.DataRes().parent_path().parent_path() / "secret.bytes", "outside");
    Put(dirs.package / "secret.lua", "outside");
    EXPECT_FALSE(ResLocations::GetResInfo("../secret.bytes", false, false));
    // Taken literally this names the secret.lua put into the package above, so a path that merely
    // starts with src/ is not enough to be resolved.
    EXPECT_FALSE(ResLocations::GetResInfo("src/../secret.lua", false, true));
}

TEST_F(ResLocationsTest, LetterCaseChecks) {
    TempDirs dirs;
    const auto lua = dirs.root / "Lua";
    Put(lua / "Sub" / "File.lua", "x");
    EXPECT_FALSE(ResLocations::IsFileExistsWithDifferentCase((lua / "Sub" / "File.lua").string()));
    EXPECT_TRUE(ResLocations::IsFileExistsWithDifferentCase((lua / "Sub" / "file.lua").string()));
    // A wrongly cased directory on the way counts too, not just the file name.
    EXPECT_TRUE(ResLocations::IsFileExistsWithDifferentCase((lua / "sub" / "File.lua").string()));
    EXPECT_FALSE(ResLocations::IsDirExistsWithDifferentCase((lua / "Sub").string()));
    EXPECT_TRUE(ResLocations::IsDirExistsWithDifferentCase((lua / "SUB").string()));
    // A trailing separator of either kind must not hide the last name from the comparison.
    EXPECT_TRUE(ResLocations::IsDirExistsWithDifferentCase((lua / "SUB").string() + "/"));
    EXPECT_TRUE(ResLocations::IsDirExistsWithDifferentCase((lua / "SUB").string() + "\\"));
    // The walk stops at "Lua": what lies above is not looked at.
    EXPECT_FALSE(ResLocations::IsDirExistsWithDifferentCase(lua.string()));
}

}  // namespace
}  // namespace kez
