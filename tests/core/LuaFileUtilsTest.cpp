/*
 * Follows a script name to its file: each search template gets the name in place of its question
 * mark, and a copy in the data directory is read before the packaged one. The first tests ask the
 * shared LuaFileUtils instance directly with two templates set by the fixture. The later ones
 * start a whole host, whose templates come from LuaManager, and check that require and DoFile use
 * the same lookup.
 */
#include "core/LuaFileUtils.h"
#include "tests/core/LuaHostTestSupport.h"

namespace kez::test {
namespace {

using testing_dirs::Put;

class LuaFileUtilsTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        // The instance is shared by the process, so templates left by another test are dropped
        // before the two known ones are added. Their order is the search order.
        LuaFileUtils::Release();
        files_ = LuaFileUtils::Instance();
        files_->AddSearchPath("src/?.lua");
        files_->AddSearchPath("src/base/?.lua");
    }
    void TearDown() override {
        LuaFileUtils::Release();
        LuaHostFixture::TearDown();
    }
    // The marker keeps a missing file apart from an empty one.
    static std::string Text(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

    LuaFileUtils* files_ = nullptr;
};

TEST_F(LuaFileUtilsTest, NamesWithAndWithoutExtensionGiveTheSameCandidates) {
    const std::string expected = "\n\tno file 'src/util.lua'\n\tno file 'src/base/util.lua'";
    EXPECT_EQ(files_->FindFileError("util"), expected);
    EXPECT_EQ(files_->FindFileError("util.lua"), expected);
    // An empty name yields an empty string, not the empty optional that a missing script gives.
    EXPECT_EQ(files_->FindFile(""), std::string());
}

TEST_F(LuaFileUtilsTest, DataCopyIsReadInsteadOfThePackagedFile) {
    Put(dirs_->package / "src/util.lua", "return 'pkg'");
    Put(dirs_->DataRes() / "src/util.lua", "return 'data'");
    Put(dirs_->package / "src/base/only_base.lua", "return 'base'");
    EXPECT_EQ(Text(files_->ReadFile("util")), "return 'data'");
    EXPECT_EQ(Text(files_->ReadFile("util.lua")), "return 'data'");
    EXPECT_EQ(files_->FindFile("util"), std::string("src/util.lua"));
    EXPECT_EQ(files_->FindFile("only_base"), std::string("src/base/only_base.lua"));
    EXPECT_EQ(Text(files_->ReadFile("only_base")), "return 'base'");
    // No earlier hit is remembered: once the data copy is gone, the next read finds the package
    // again.
    std::filesystem::remove(dirs_->DataRes() / "src/util.lua");
    EXPECT_EQ(Text(files_->ReadFile("util")), "return 'pkg'");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(LuaFileUtilsTest, MissingScriptLogsOneErrorPerCall) {
    EXPECT_FALSE(files_->ReadFile("nothere.lua"));
    EXPECT_FALSE(files_->FindFile("nothere"));
    // The message drops the extension, so both calls log the same text and count as two.
    EXPECT_EQ(CountErrors("Can't find lua file [nothere]."), 2);
}

TEST_F(LuaFileUtilsTest, ScriptNamesLeavingTheTreeAreNotRead) {
    // From src/ the name climbs two levels above a root, from src/base/ one level. The files lie
    // at such places, so a lookup that followed the dots would find one.
    Put(dirs_->DataRes().parent_path().parent_path() / "outside.lua", "return 'outside data'");
    Put(dirs_->package.parent_path() / "outside.lua", "return 'outside pkg'");
    EXPECT_FALSE(files_->ReadFile("../../../outside"));
}

TEST_F(LuaFileUtilsTest, TemplatesAreKeptOnceAndBuiltFromDirectories) {
    EXPECT_FALSE(files_->AddSearchPath("src/?.lua"));
    EXPECT_TRUE(files_->AddSearchPath("first/?.lua", true));
    EXPECT_TRUE(files_->RemoveSearchPath("first/?.lua"));
    EXPECT_FALSE(files_->RemoveSearchPath("first/?.lua"));
    // The host must start with an empty list, and files_ is not used after this.
    LuaFileUtils::Release();
    UseTree("quit");
    MakeHost();
    host_->StartInit();
    // StartInit has already added src, so this changes nothing. The next two show a backslash
    // turned into a slash and an empty directory giving the bare template.
    LuaManager::AddSearchPath(State(), "src");
    LuaManager::AddSearchPath(State(), "lib\\extra");
    LuaManager::AddSearchPath(State(), "");
    EXPECT_EQ(LuaFileUtils::Instance()->SearchPaths(),
              (std::vector<std::string>{"src/?.lua", "src/base/?.lua", "lib/extra/?.lua", "?.lua"}));
    // Disposing the state forgets the lookup.
    host_->Reset();
    EXPECT_TRUE(LuaFileUtils::Instance()->SearchPaths().empty());
}

TEST_F(LuaFileUtilsTest, RequireTurnsDotsIntoDirectoriesAndTheFileRunnerDoesNot) {
    UseTree("quit");
    Put(dirs_->package / "src/ui/main_window.lua", "return 'module'");
    Put(dirs_->DataRes() / "src/override.lua", "return 'data'");
    Put(dirs_->package / "src/override.lua", "return 'pkg'");
    MakeHost();
    host_->StartInit();
    EXPECT_EQ(Eval("require('ui.main_window')"), "module");
    EXPECT_EQ(Eval("require('override')"), "data");
    // Leaves only the errors of the DoFile call below to be counted.
    errors_.clear();
    EXPECT_FALSE(State().DoFile("ui.main_window"));
    EXPECT_EQ(CountErrors("cannot open ui.main_window: No such file or directory\n\tno file 'src/ui.main_window.lua'"),
              1);
    // The message is pcall's second result, and the final true makes find take the dots literally
    // rather than as a pattern.
    EXPECT_EQ(Eval("select(2, pcall(require, 'no.such')):find(\"no file 'src/no/such.lua'\", 1, true) ~= nil"), "true");
}

}  // namespace
}  // namespace kez::test
