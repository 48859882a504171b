/*
 * Calls the file and utility bindings from Lua and compares the results with files on disk or with
 * the C++ functions behind them. Every test gets a fresh temporary tree with a pkg directory as
 * the application package and a data directory for persistent files. Put and Get reach these files
 * without the bindings, so a fault in a binding cannot hide itself. Eval returns an expression as
 * text, Run executes statements, and script errors gather in reported_.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/KEZConf.h"
#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "core/KEZUtils.h"
#include "core/SdkHooks.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "scripting/KEZUtilsBinding.h"
#include "tests/support/LuaEval.h"

namespace kez {
namespace {

namespace fs = std::filesystem;

class UtilsScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kez_utilsbind_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "pkg");
        fs::create_directories(root_ / "data");
        engine::Application::SetPackagePath((root_ / "pkg").string());
        engine::Application::SetPersistentDataPath((root_ / "data").string());
        KEZDef::InitResSetting();
        state_ = std::make_unique<engine::LuaState>();
        state_->SetReporter([this](const std::string& m, const std::string&) { reported_.push_back(m); });
        RegisterFileUtils(*state_);
        RegisterKEZUtils(*state_);
    }
    void TearDown() override {
        state_.reset();
        // The device info outlives the Lua state, and UtilityApiFromScripts expects to start with
        // nil.
        KEZUtils::SetDeviceInfo(std::nullopt);
        // With an error code remove_all reports a failed clean-up there instead of throwing.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Run(const std::string& code) { ASSERT_TRUE(state_->DoString(code)) << code; }
    // The text form of a script expression.
    std::string Eval(const std::string& expr) { return test::EvalText(*state_, expr); }
    // Creates missing parent directories. The temporary stream is closed at the end of its
    // statement, so the content is on disk for the next read.
    static void Put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file.
    static std::string Get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path DataRes() const { return fs::path(KEZDef::DataResPathNoFileProtocol()); }

    fs::path root_;
    std::unique_ptr<engine::LuaState> state_;
    std::vector<std::string> reported_;
};

TEST_F(UtilsScriptTest, FileAccessFromScripts) {
    Put(root_ / "pkg" / KEZDef::RelativeResPath() / "config.json", "packaged");
    // The file exists only in the package so far, so the read has to find it there.
    EXPECT_EQ(Eval("FileUtils.ReadResString('config.json')"), "packaged");
    EXPECT_EQ(Eval("FileUtils.IsResInApp('config.json')"), "true");
    EXPECT_EQ(Eval("FileUtils.ReadResBytes('nowhere.bytes')"), "nil");
    // For a missing file the string form gives an empty text where the bytes form gives nil, so
    // only the latter tells missing from empty.
    EXPECT_EQ(Eval("FileUtils.ReadResString('nowhere.bytes')"), "");

    // Bytes are Lua strings, NUL bytes included.
    Run("FileUtils.WriteRes('config.json', 'da\\0ta')");
    EXPECT_EQ(Get(DataRes() / "config.json"), std::string("da\0ta", 5));
    // The written copy in the data directory now wins over the packaged one: 5 bytes come back and
    // not the 8 of "packaged".
    EXPECT_EQ(Eval("#FileUtils.ReadResBytes('config.json')"), "5");
    EXPECT_EQ(Eval("FileUtils.ReadResBytes('config.json') == 'da\\0ta'"), "true");

    Run("FileUtils.WriteFile('list/a.txt', 'a') ok = FileUtils.CopyFile('list/a.txt', 'list/b.txt')");
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_EQ(Eval("FileUtils.ReadFileStringInData('list/b.txt')"), "a");
    // Directory order is not fixed, so both orders of the JSON array are accepted.
    const std::string listed = Eval("FileUtils.ListFiles('list')");
    EXPECT_TRUE(listed == "[\"a.txt\",\"b.txt\"]" || listed == "[\"b.txt\",\"a.txt\"]") << listed;
    EXPECT_EQ(Eval("FileUtils.DeleteFileDirectory('list')"), "true");
    EXPECT_EQ(Eval("FileUtils.DeleteResDirectory('nodir')"), "false");

    // A path out of the data directory is refused, as from the host side.
    Put(root_ / "outside.txt", "keep");
    // Seen from the data directory this path names the file just written, so false means refused
    // and not missing.
    EXPECT_EQ(Eval("FileUtils.DeleteFile('../outside.txt')"), "false");
    // The refusal is silent: the script goes on without an error, and only the unchanged content
    // shows that nothing was written.
    Run("FileUtils.WriteFile('../outside.txt', 'overwritten')");
    EXPECT_EQ(Get(root_ / "outside.txt"), "keep");
    EXPECT_TRUE(reported_.empty());
}

TEST_F(UtilsScriptTest, UtilityApiFromScripts) {
    // The table holds the byte values of 'abc', so the digest equals that of the file and of the
    // string with the same content below.
    EXPECT_EQ(Eval("KEZUtils.CalcMD5({97, 98, 99})"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Eval("KEZUtils.CalcMD5({})"), "d41d8cd98f00b204e9800998ecf8427e");
    Put(root_ / "data" / "abc.bin", "abc");
    EXPECT_EQ(Eval("KEZUtils.CalcMD5('" + (root_ / "data" / "abc.bin").string() + "')"),
              "900150983cd24fb0d6963f7d28e17f72");
    // Bytes the script holds as a string (as every byte read gives them).
    Put(root_ / "data" / "bin.dat", std::string("\x01\0\xff payload", 11));
    // The 11 bytes include a NUL and a byte that is not valid UTF-8. Equal digests show that they
    // pass from the file through Lua and back without being cut or converted.
    EXPECT_EQ(Eval("KEZUtils.CalcMD5(FileUtils.ReadFileBytesInData('bin.dat'))"),
              Eval("KEZUtils.CalcMD5('" + (root_ / "data" / "bin.dat").string() + "')"));
    EXPECT_EQ(Eval("KEZUtils.CalcMD5('abc')"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Eval("KEZUtils.CalcMD5('')"), "d41d8cd98f00b204e9800998ecf8427e");
    // A string that names nothing is bytes; a directory is no file to digest.
    const std::string missing = (root_ / "data" / "missing.bin").string();
    // The expected digest is taken over the characters of the path itself.
    EXPECT_EQ(Eval("KEZUtils.CalcMD5('" + missing + "')"),
              KEZUtils::CalcMD5(std::vector<std::uint8_t>(missing.begin(), missing.end())));
    EXPECT_EQ(Eval("pcall(KEZUtils.CalcMD5, '" + (root_ / "data").string() + "')"), "false");

    // Parts compare as numbers, so 1.10 is above 1.9 and gives 1; 1.2 ranks below the longer 1.2.0
    // and gives -1. Joined, the two results read "1-1".
    EXPECT_EQ(Eval("KEZUtils.CompVersion('1.10', '1.9') .. KEZUtils.CompVersion('1.2', '1.2.0')"), "1-1");
    EXPECT_EQ(Eval("KEZUtils.EscapeDataString('a b')"), "a%20b");
    // The bytes 195 and 188 are the UTF-8 form of one character outside ASCII, which becomes a
    // single question mark.
    EXPECT_EQ(Eval("KEZUtils.Str2Byte('a\\195\\188')"), "a?");
    // Four backslashes here are two in the Lua source and one in the string, which comes back as a
    // forward slash.
    EXPECT_EQ(Eval("KEZUtils.FormatAssetPath('UI\\\\a.png')"), "UI/a.png");
    EXPECT_EQ(Eval("KEZUtils.MaxInt"), "2147483647");

    KEZConf::InitConfig(R"({"cdn_url": "https://cdn/", "support_langs": ["en_us", "ko_kr"]})");
    EXPECT_EQ(Eval("KEZUtils.CdnUrl()"), "https://cdn/");
    // en_gb is not in the configured list, which has en_us, yet it counts as supported.
    EXPECT_EQ(Eval("KEZUtils.IsSupportLang('en_gb')"), "true");
    KEZCore::GameLang = "ko_kr";
    EXPECT_EQ(Eval("KEZUtils.GetGameLang()"), "ko_kr");
    EXPECT_EQ(Eval("KEZUtils.IsKo()"), "true");
    // The language is a static and would otherwise stay set for later tests.
    KEZCore::GameLang.clear();

    // The function returns two results, which the script takes in one assignment.
    Run("w, io = KEZUtils.GetThreadPoolMinNum()");
    const auto [worker, io] = KEZUtils::GetThreadPoolMinNum();
    EXPECT_EQ(Eval("w"), std::to_string(worker));
    EXPECT_EQ(Eval("io"), std::to_string(io));

    EXPECT_EQ(Eval("KEZUtils.DeviceInfo"), "nil");
    Run("KEZUtils.DeviceInfo = '{\"a\":1}'");
    EXPECT_EQ(KEZUtils::DeviceInfo(), "{\"a\":1}");
    EXPECT_EQ(Eval("KEZUtils.SaveCSVFile('x', 'p', 'f') .. KEZUtils.GetSavePath()"), "");
    EXPECT_TRUE(reported_.empty());
}

TEST_F(UtilsScriptTest, StageEventsFromScripts) {
    engine::PlayerLoop::Reset();
    std::vector<std::pair<std::string, int>> sent;
    // The hook captures the local vector by reference and is keyed by the fixture. It is removed
    // before the first fatal assertion, so an early return cannot leave it pointing at a vector
    // that is gone.
    SdkHooks::Get().LogGameLoginEvent.Install(
        this, [&](const std::string& info, int stage, const std::string&) { sent.emplace_back(info, stage); });
    EXPECT_EQ(Eval("KEZUtils.IsFirstStart"), "true");
    Run("KEZUtils.LogGameLoginEvent('plain', 40)");
    // With true as third argument the text is wrapped in JSON under stageDesc; the call before it
    // sends its text as it is.
    Run("KEZUtils.LogGameLoginEvent('login', 41, true)");
    SdkHooks::Get().LogGameLoginEvent.Remove(this);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::pair<std::string, int>{"plain", 40}));
    EXPECT_EQ(sent[1].second, 41);
    EXPECT_NE(sent[1].first.find("\"stageDesc\":\"login\""), std::string::npos) << sent[1].first;
    EXPECT_TRUE(reported_.empty());
    engine::PlayerLoop::Reset();
}

}  // namespace
}  // namespace kez
