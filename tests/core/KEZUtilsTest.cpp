/*
 * Checks the static helpers of KEZUtils: digests, version and text handling, clock stamps,
 * language resolution, device queries and thread pool limits. Much of what they read is shared by
 * the whole process, such as the KEZConf configuration, the engine preferences, the log clock and
 * the SdkHooks seams, so a test sets what it needs before it asks. FakeSdk plays the bridge with
 * lambdas that answer from its own fields. A language test loads a configuration, sets the file,
 * preference or device value, and only then queries; KEZCore::GameLang must be cleared before a
 * new value can show.
 */
#include "core/KEZUtils.h"
#include "core/SdkHooks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/KEZConf.h"
#include "core/KEZCore.h"
#include "core/KEZLog.h"
#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"
#include "platform/host/HostBridge.h"
#include "tests/core/CoreTestDirs.h"

namespace kez {
namespace {

using testing_dirs::Put;

// Built through a string_view, so a literal ends at its first zero byte; input with embedded zeros
// needs a view of explicit length.
std::vector<std::uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

// The last two texts need a second 64-byte block: 80 digits exceed one, and 62 characters leave no
// room for MD5's padding byte and 8-byte length (62 + 1 + 8 = 71).
TEST(KEZUtilsMD5, Rfc1321Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors) EXPECT_EQ(KEZUtils::CalcMD5(B(text)), digest) << text;
}

// A std::string selects the overload that opens a file by path, while the byte vector from B()
// selects the one that digests its argument. Passing text as a string would therefore look for a
// file of that name.
TEST(KEZUtilsMD5, FilesAndTheUpperCaseThreadForm) {
    testing_dirs::TempDirs dirs;
    Put(dirs.data / "empty.bin", "");
    Put(dirs.data / "abc.bin", "abc");
    std::mutex lock;
    EXPECT_EQ(KEZUtils::CalcMD5((dirs.data / "abc.bin").string()), "900150983cd24fb0d6963f7d28e17f72");
    // An empty file is valid input and has a digest, so a failed read must throw; otherwise it
    // would look like this result.
    EXPECT_EQ(KEZUtils::CalcMD5InThread((dirs.data / "empty.bin").string(), lock), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_THROW(KEZUtils::CalcMD5((dirs.data / "missing.bin").string()), std::filesystem::filesystem_error);
    // a directory opens but cannot be read: no digest of the empty text
    EXPECT_THROW(KEZUtils::CalcMD5(dirs.data.string()), std::filesystem::filesystem_error);
    EXPECT_THROW(KEZUtils::CalcMD5InThread(dirs.data.string(), lock), std::filesystem::filesystem_error);
    // Only regular files: a device that never ends and a FIFO without writer
    // fail at once instead of holding the caller; a link to a file is the file.
    ASSERT_EQ(::mkfifo((dirs.data / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(dirs.data / "abc.bin", dirs.data / "link.bin");
    for (const std::string& path : {std::string("/dev/zero"), (dirs.data / "pipe").string()}) {
        EXPECT_THROW(KEZUtils::CalcMD5(path), std::filesystem::filesystem_error) << path;
        EXPECT_THROW(KEZUtils::CalcMD5InThread(path, lock), std::filesystem::filesystem_error) << path;
    }
    EXPECT_EQ(KEZUtils::CalcMD5((dirs.data / "link.bin").string()), "900150983cd24fb0d6963f7d28e17f72");
    // EXPECT_THROW sees only the type, so the call is repeated to read the code, by which callers
    // tell a missing file from one that cannot be read.
    try {
        KEZUtils::CalcMD5((dirs.data / "missing.bin").string());
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(KEZUtils::hexStringTable()[0], "00");
    // The index is the byte value and the entry its two upper-case digits: 171 = 10 * 16 + 11,
    // hence "AB".
    EXPECT_EQ(KEZUtils::hexStringTable()[171], "AB");
}

// Parts compare as numbers, so 1.10 is above 1.9. When the shared parts are equal the longer
// version wins, which puts 1.2 below 1.2.0. A part that is no number counts as 0 ("1.a" equals
// "1.0"), and so does one too large for 32 bits, as far as its place below 1 shows. Blanks and a
// sign are accepted, so " 2 .+1" equals "2.1" and -1 sorts below 0.
TEST(KEZUtilsText, CompVersion) {
    struct Case {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},       {"1.9", "1.10", -1},   {"1.2", "1.2.0", -1}, {"1.2.0", "1.2", 1},
        {"1.a", "1.0", 0},        {"1.2.3", "1.2.3", 0}, {" 2 .+1", "2.1", 0}, {"1.-1", "1.0", -1},
        {"99999999999", "1", -1}, {"", "", 0},           {"3", "10", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(KEZUtils::CompVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(KEZUtilsText, EscapingAndAscii) {
    EXPECT_EQ(KEZUtils::EscapeDataString(""), "");
    // A space becomes %20, not a plus sign, and the marks ~ _ . - stay as they are. Other
    // characters are escaped per UTF-8 byte, so the two bytes C3 BC in the next check give %C3%BC.
    EXPECT_EQ(KEZUtils::EscapeDataString("a b/c?d=e&f~_.-"), "a%20b%2Fc%3Fd%3De%26f~_.-");
    EXPECT_EQ(KEZUtils::EscapeDataString("\xc3\xbc{\"k\":1}"), "%C3%BC%7B%22k%22%3A1%7D");
    // long texts are escaped as a whole, also where a piece boundary would
    // fall inside a character (32764 units, then a surrogate pair)
    const std::string exact(32765, 'a');
    EXPECT_EQ(KEZUtils::EscapeDataString(exact), exact);
    const std::string split = std::string(32764, 'a') + "\xF0\x9F\x98\x80" + " ";
    EXPECT_EQ(KEZUtils::EscapeDataString(split), std::string(32764, 'a') + "%F0%9F%98%80%20");

    // One question mark stands for a whole character, not for a byte: the two-byte and the
    // four-byte character give one each, so nine bytes shrink to five.
    EXPECT_EQ(KEZUtils::Str2Byte("ab\xc3\xbc\xF0\x9F\x98\x80z"), B("ab??z"));
}

// Backslashes turn into slashes before doubled slashes are merged, which is why two leading
// backslashes end as one slash. Outer blanks are dropped. Longer runs do not all end as a single
// slash: two or six become one, three or four leave two. Callers that compare paths depend on
// these exact results.
TEST(KEZUtilsText, FormatAssetPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"UI\\Main\\a.png", "UI/Main/a.png"},
        {"a//b", "a/b"},
        {"a////b", "a//b"},
        {"  a///b  ", "a//b"},
        {"a//////b", "a/b"},
        {"\\\\a", "/a"},
        {"a/b", "a/b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(KEZUtils::FormatAssetPath(in), out) << in;
}

TEST(KEZUtilsTime, StampsFromTheClock) {
    using namespace std::chrono;
    // The fixed clock shares this pointer, so writing through it moves the time without another
    // SetClock.
    auto instant = std::make_shared<system_clock::time_point>(system_clock::time_point(milliseconds(1766139630500)));
    KEZLog::SetClock(LogClock::Fixed(instant, seconds(0)));
    // 1766139630.5 s lies between two whole seconds and goes to the even 630; one second later
    // 631.5 goes up to 632. GetNowTicks keeps the milliseconds and does not round.
    EXPECT_EQ(KEZUtils::TimeStamp(), 1766139630);  // half to even
    *instant += milliseconds(1000);
    EXPECT_EQ(KEZUtils::TimeStamp(), 1766139632);
    EXPECT_EQ(KEZUtils::GetNowTicks(), "1766139631500");
    *instant = system_clock::time_point(seconds(2147483648LL));
    // 2147483648 is one more than a signed 32-bit value can hold; the stamp throws instead of
    // wrapping to a negative time.
    EXPECT_THROW(KEZUtils::TimeStamp(), std::overflow_error);
    // The clock outlives the test, so later tests would otherwise stay at the fixed instant.
    KEZLog::SetClock(LogClock::System());
}

// The SDK bridge's answers as the core's seams receive them.
struct FakeSdk {
    std::string sdcard;  // shared-storage language file
    std::string device;  // host language, lower-cased as the bridge gives it
    // File names in the order they were asked for, so a test can check how the name is built.
    std::vector<std::string> reads;
    int quits = 0;

    // The lambdas capture this, so the object must neither move nor die before Remove(). The same
    // pointer is the key under which Remove() finds the hooks, and a hook added here needs its
    // counterpart there.
    void Install() {
        SdkHooks& h = SdkHooks::Get();
        h.ReadSDCardFile.Install(this, [this](const std::string& path) {
            reads.push_back(path);
            return sdcard;
        });
        h.GetDeviceLang.Install(this, [this] { return device; });
        h.QuitGame.Install(this, [this] { ++quits; });
    }
    void Remove() {
        SdkHooks& h = SdkHooks::Get();
        h.ReadSDCardFile.Remove(this);
        h.GetDeviceLang.Remove(this);
        h.QuitGame.Remove(this);
    }
};

// Starts each test with no cached language, no preferences and a bridge that answers with empty
// strings. All of this is static state, so it is cleared again afterwards.
class LangTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk.Install();
        // The name of the shared-storage language file is derived from this identifier, so it is
        // fixed before a language is resolved.
        engine::Application::SetIdentifier("com.kez.test");
        engine::Preferences::DeleteAll();
        KEZCore::GameLang.clear();
    }
    void TearDown() override {
        // The hooks point into sdk, which is destroyed with the fixture after this method.
        sdk.Remove();
        engine::Preferences::DeleteAll();
        KEZCore::GameLang.clear();
    }
    testing_dirs::TempDirs dirs;
    FakeSdk sdk;
};

// The wish comes from the shared-storage file, then the preference, then the device. It is then
// matched against the configuration: a supported name is taken as it is, an alias comes next, then
// the first supported name with the same language part, and en_us is the last resort.
TEST_F(LangTest, ResolutionTable) {
    struct Case {
        const char* name;
        const char* sdcard;  // shared-storage language file
        const char* pref;    // "Zelk.Lang"
        const char* device;  // host language
        const char* config;
        const char* expected;
    };
    // zh_tw stands before zh_cn on purpose: zh_sg finds zh_tw by its prefix, while zh_hk gets
    // zh_cn, which proves that the alias is tried before the prefix.
    const char* langs =
        R"({"support_langs": ["en_us", "zh_tw", "zh_cn", "ko_kr"], "special_langs": {"zh_hk": "zh_cn"}})";
    const Case cases[] = {
        {"stored choice supported", "", "ko_kr", "en_us", langs, "ko_kr"},
        {"first supported with the prefix", "", "zh_sg", "", langs, "zh_tw"},
        {"alias", "", "zh_hk", "", langs, "zh_cn"},
        {"no supported name with the prefix", "", "pt_br", "", langs, "en_us"},
        {"shared-storage file wins over the preference", "zh_cn", "ko_kr", "", langs, "zh_cn"},
        {"device language when nothing is stored", "", "", "ko_kr", langs, "ko_kr"},
        {"nothing at all", "", "", "", langs, "en_us"},
        {"language part only", "", "zh", "", langs, "zh_tw"},
        {"no supported languages", "", "ko_kr", "", "{}", "en_us"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this every row after the first would get the first row's cached answer.
        KEZCore::GameLang.clear();
        KEZConf::InitConfig(c.config);
        sdk.sdcard = c.sdcard;
        sdk.device = c.device;
        // An empty preference counts as nothing stored, so the device language gets its turn.
        engine::Preferences::SetString("Zelk.Lang", c.pref);
        EXPECT_EQ(KEZUtils::GetGameLang(), c.expected);
        EXPECT_EQ(KEZCore::GameLang, c.expected);
    }
    // the shared-storage file is named after the application identifier
    ASSERT_FALSE(sdk.reads.empty());
    EXPECT_EQ(sdk.reads[0], "com.kez.test.lang");
}

TEST_F(LangTest, CachedUntilCleared) {
    KEZConf::InitConfig(R"({"support_langs": ["en_us", "ar_ae", "ko_kr"]})");
    engine::Preferences::SetString("Zelk.Lang", "ar_ae");
    EXPECT_EQ(KEZUtils::GetGameLang(), "ar_ae");
    EXPECT_TRUE(KEZUtils::IsArabicLang());
    engine::Preferences::SetString("Zelk.Lang", "ko_kr");
    EXPECT_EQ(KEZUtils::GetGameLang(), "ar_ae");
    KEZCore::GameLang.clear();
    // The query resolves the language itself when the cache is empty; no call to GetGameLang is
    // needed first.
    EXPECT_TRUE(KEZUtils::IsKo());
    EXPECT_FALSE(KEZUtils::IsArabicLang());
}

// Support goes by language part: en_gb passes because en_us is listed. The code queries are not
// held by a cache, so they follow each change below.
TEST_F(LangTest, SupportAndCodeQueries) {
    KEZConf::InitConfig(R"({"support_langs": ["en_us", "zh_tw"]})");
    EXPECT_TRUE(KEZUtils::IsSupportLang("en_us"));
    EXPECT_TRUE(KEZUtils::IsSupportLang("en_gb"));
    EXPECT_FALSE(KEZUtils::IsSupportLang("fr_fr"));
    EXPECT_FALSE(KEZUtils::IsSupportDeviceLang());  // no device language
    EXPECT_EQ(KEZUtils::GetGameLangCode(), "en_us");
    EXPECT_EQ(KEZUtils::GetTransLangCode(), "en_us");
    sdk.device = "zh_hk";
    EXPECT_TRUE(KEZUtils::IsSupportDeviceLang());
    EXPECT_EQ(KEZUtils::GetGameLangCode(), "zh_hk");
    engine::Preferences::SetString("Zelk.Lang", "fr_fr");
    // This query returns the stored wish even though it is unsupported. GetTransLangCode skips it
    // and takes the device's zh_hk, which zh_tw supports.
    EXPECT_EQ(KEZUtils::GetGameLangCode(), "fr_fr");
    EXPECT_EQ(KEZUtils::GetTransLangCode(), "zh_hk");
}

// Without the SDK bridge the device queries answer as a device without a
// host would; with it they are the bridge's (tests/services check the host
// calls behind them).
TEST(KEZUtilsDevice, HostQueriesGoThroughTheSdkBridge) {
    engine::HostBridge::Reset();
    EXPECT_EQ(KEZUtils::GetDeviceLang(), "");
    EXPECT_EQ(KEZUtils::GetSetLang(), "");
    KEZUtils::QuitGame();
    EXPECT_TRUE(engine::HostBridge::Calls().empty());

    FakeSdk sdk;
    sdk.device = "fr_fr";
    sdk.Install();
    EXPECT_EQ(KEZUtils::GetDeviceLang(), "fr_fr");
    KEZUtils::QuitGame();
    EXPECT_EQ(sdk.quits, 1);
    // failures of the bridge reach the caller unchanged
    SdkHooks::Get().GetDeviceLang.Install(&sdk, []() -> std::string { throw engine::HostCallError("host down"); });
    EXPECT_THROW(KEZUtils::GetDeviceLang(), engine::HostCallError);
    sdk.Remove();
}

TEST(KEZUtilsDevice, QueriesAndSettings) {
    engine::HostBridge::Reset();
    KEZConf::InitConfig(R"({"cdn_url": "https://cdn/"})");
    EXPECT_EQ(KEZUtils::CdnUrl(), "https://cdn/");
    EXPECT_EQ(KEZUtils::BackDomain(), KEZConf::BackDomain());

    // The answer follows the engine's setting, not the build that runs the test.
    engine::Application::SetPointerSize(4);
    EXPECT_TRUE(KEZUtils::Is32Bit());
    EXPECT_FALSE(KEZUtils::Is64Bit());
    engine::Application::SetPointerSize(8);
    EXPECT_TRUE(KEZUtils::Is64Bit());

    // The diagonal is about 2203 pixels: 2203 / 440 gives 5.0 inches and 2203 / 250 gives 8.8. The
    // limit lies between the two.
    engine::Screen::SetResolution(1080, 1920, true);
    engine::Screen::SetDpi(440);  // about 5 inches
    EXPECT_FALSE(KEZUtils::IsPad());
    engine::Screen::SetDpi(250);  // about 8.8 inches
    EXPECT_TRUE(KEZUtils::IsPad());

    auto [minW, minIo] = KEZUtils::GetThreadPoolMinNum();
    EXPECT_GT(minW, 0);
    EXPECT_GT(minIo, 0);
    EXPECT_FALSE(KEZUtils::SetThreadPoolMaxNum(0, 0));
    EXPECT_TRUE(KEZUtils::SetThreadPoolMaxNum(2000, 500));
    // Refused because 3000 exceeds the maximum of 2000 just set, so the order of these calls
    // matters. The last check shows that the maximum is unaffected.
    EXPECT_FALSE(KEZUtils::SetThreadPoolMinNum(3000, 1));
    EXPECT_TRUE(KEZUtils::SetThreadPoolMinNum(minW, minIo));
    EXPECT_EQ(KEZUtils::GetThreadPoolMaxNum(), std::make_pair(2000, 500));

    KEZUtils::SetDeviceInfo(std::string("{}"));
    EXPECT_EQ(KEZUtils::DeviceInfo(), "{}");
    EXPECT_EQ(KEZUtils::GetSavePath(), "");
    engine::HostBridge::Reset();
}

}  // namespace
}  // namespace kez
