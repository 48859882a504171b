/*
 * Feeds configuration texts to KEZConf, directly or through files in temporary directories, and
 * checks the values it then reports. KEZConf's values are static and outlive a test, so many cases
 * load the full configuration first: only then can a check tell a value that was reset from one
 * that was never set. The cases differ in whether a key is absent, null or of the wrong type, or
 * the whole text is unusable.
 */
#include "core/KEZConf.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/log/Debug.h"
#include "tests/core/CoreTestDirs.h"

namespace kez {
namespace {

using testing_dirs::Put;

// Expected addresses are built from KEZConf's own constants, so changing a built-in domain does
// not break the tests; only the path parts are spelled out below.
std::string B(std::string_view s) { return std::string(KEZConf::DEFAULT_BACK_DOMAIN) + std::string(s); }
std::string R(std::string_view s) { return std::string(KEZConf::DEFAULT_RES_DOMAIN) + std::string(s); }

// The state without any configured address: the version check hangs off the back domain, the three
// download addresses off the resource domain, and the upload address is the upload domain itself.
void ExpectBuiltInUrls() {
    EXPECT_EQ(KEZConf::BackDomain(), B(""));
    EXPECT_EQ(KEZConf::ResDomain(), R(""));
    EXPECT_EQ(KEZConf::UploadDomain(), std::string(KEZConf::DEFAULT_UPLOAD_DOMAIN));
    EXPECT_EQ(KEZConf::VersionCheckUrl(), B("api/v1"));
    EXPECT_EQ(KEZConf::CdnUrl(), R("res/"));
    EXPECT_EQ(KEZConf::AvatarUrl(), R("avatars/"));
    EXPECT_EQ(KEZConf::ChatResUrl(), R("chat/"));
    EXPECT_EQ(KEZConf::UploadUrl(), std::string(KEZConf::DEFAULT_UPLOAD_DOMAIN));
}

void ExpectEmptyLists() {
    EXPECT_TRUE(KEZConf::ABDirs().empty());
    EXPECT_TRUE(KEZConf::SpecialSingleABDirs().empty());
    EXPECT_TRUE(KEZConf::CacheABs().empty());
    EXPECT_TRUE(KEZConf::PreloadABs().empty());
    EXPECT_TRUE(KEZConf::AutoResGCTime().empty());
    EXPECT_TRUE(KEZConf::AutoResUnloadSchedule().empty());
    EXPECT_TRUE(KEZConf::SupportLangs().empty());
    EXPECT_TRUE(KEZConf::SpecialLangs().empty());
}

// Holds odd values on purpose: a repeated "UI", strings in the number lists, a fraction in the
// integer list and a number among the language strings. The key "speical_single_dirs" is spelled
// the way KEZConf reads it and has to stay so.
const char* kFull = R"({
  "name": "kez", "version": 12,
  "ab_dirs": ["UI", "World", "UI"], "speical_single_dirs": ["UI/Big"], "cache_abs": ["shaders.bytes"],
  "preload_abs": ["b.bytes", "a.bytes"], "auto_res_gc_time": [1.5, 3, "x"], "auto_res_unload_schedule": [400, 2.7, "y"],
  "back_domain": "https://b/", "res_domain": "https://r/", "upload_domain": "https://u/",
  "vc_url": "https://b/vc", "cdn_url": "https://cdn/", "avatar_url": "https://a/", "chat_res_url": "https://c/",
  "upload_url": "https://u/up", "support_langs": ["en_us", "zh_tw", "zh_cn"],
  "special_langs": {"zh_hk": "zh_tw", "n": 1}
})";

TEST(KEZConf, AppliesEveryKey) {
    KEZConf::InitConfig(kFull);
    EXPECT_EQ(KEZConf::Name(), "kez");
    EXPECT_EQ(KEZConf::Version(), "12");
    // The second "UI" is dropped and the order of first appearance is kept.
    EXPECT_EQ(KEZConf::ABDirs().Items(), (std::vector<std::string>{"UI", "World"}));
    EXPECT_TRUE(KEZConf::SpecialSingleABDirs().Contains("UI/Big"));
    EXPECT_TRUE(KEZConf::CacheABs().Contains("shaders.bytes"));
    EXPECT_EQ(KEZConf::PreloadABs(), (std::vector<std::string>{"b.bytes", "a.bytes"}));
    // An entry that is not a number becomes 0 instead of being skipped, so the later entries keep
    // their positions.
    EXPECT_EQ(KEZConf::AutoResGCTime(), (std::vector<float>{1.5f, 3.0f, 0.0f}));
    // The fraction is cut off, not rounded: 2.7 gives 2.
    EXPECT_EQ(KEZConf::AutoResUnloadSchedule(), (std::vector<int>{400, 2, 0}));
    EXPECT_EQ(KEZConf::BackDomain(), "https://b/");
    EXPECT_EQ(KEZConf::ResDomain(), "https://r/");
    EXPECT_EQ(KEZConf::UploadDomain(), "https://u/");
    EXPECT_EQ(KEZConf::VersionCheckUrl(), "https://b/vc");
    EXPECT_EQ(KEZConf::CdnUrl(), "https://cdn/");
    EXPECT_EQ(KEZConf::AvatarUrl(), "https://a/");
    EXPECT_EQ(KEZConf::ChatResUrl(), "https://c/");
    EXPECT_EQ(KEZConf::UploadUrl(), "https://u/up");
    EXPECT_EQ(KEZConf::SupportLangs().Items(), (std::vector<std::string>{"en_us", "zh_tw", "zh_cn"}));
    // The number 1 is taken over as the text "1", as the version 12 is above.
    EXPECT_EQ(KEZConf::SpecialLangs(), (std::map<std::string, std::string>{{"zh_hk", "zh_tw"}, {"n", "1"}}));
    EXPECT_EQ(KEZConf::Data()["name"], "kez");
}

TEST(KEZConf, EmptyObjectNullAndDerivedDefaults) {
    KEZConf::InitConfig(kFull);
    // An empty object is valid, so it clears the lists and addresses from the first call instead
    // of leaving them.
    KEZConf::InitConfig("{}");
    ExpectBuiltInUrls();
    ExpectEmptyLists();
    // name and version keep what the earlier read left
    EXPECT_EQ(KEZConf::Name(), "kez");
    EXPECT_EQ(KEZConf::Version(), "12");

    // derived urls come from the built-in bases, not from the file's
    KEZConf::InitConfig(R"({"res_domain": "https://mine/", "cdn_url": null, "back_domain": null})");
    // Only the resource domain follows the file; the CDN address is still built on the built-in
    // one. A null address counts as absent.
    EXPECT_EQ(KEZConf::ResDomain(), "https://mine/");
    EXPECT_EQ(KEZConf::CdnUrl(), R("res/"));
    EXPECT_EQ(KEZConf::BackDomain(), B(""));
}

TEST(KEZConf, ListKeysThatAreNotArraysKeepTheOldValue) {
    KEZConf::InitConfig(kFull);
    // All five values have the wrong type, and null is one of them: for these keys it keeps the
    // old list, whereas a null address falls back to the built-in one.
    KEZConf::InitConfig(R"({"ab_dirs": "UI", "preload_abs": {}, "auto_res_gc_time": 5,
                            "support_langs": null, "special_langs": ["x"]})");
    EXPECT_EQ(KEZConf::ABDirs().Items(), (std::vector<std::string>{"UI", "World"}));
    EXPECT_EQ(KEZConf::PreloadABs(), (std::vector<std::string>{"b.bytes", "a.bytes"}));
    // The sizes are those of the full configuration: three times, three languages and two special
    // languages.
    EXPECT_EQ(KEZConf::AutoResGCTime().size(), 3u);
    EXPECT_EQ(KEZConf::SupportLangs().size(), 3u);
    EXPECT_EQ(KEZConf::SpecialLangs().size(), 2u);
    // absent keys give empty ones
    EXPECT_TRUE(KEZConf::CacheABs().empty());
    EXPECT_TRUE(KEZConf::AutoResUnloadSchedule().empty());
}

TEST(KEZConf, BrokenOrMissingFileKeepsTheBuiltInConfigurationWithOneErrorLine) {
    std::vector<std::string> errors;
    std::mutex lock;
    auto id = engine::Debug::AddThreadedListener([&](const std::string& c, const std::string&, engine::LogType t) {
        // The listener may be called from another thread, so the list is guarded.
        std::lock_guard<std::mutex> g(lock);
        if (t == engine::LogType::Error && c.find("[KEZConf]") != std::string::npos) errors.push_back(c);
    });
    // Empty text, an object cut off in the middle, an array and a string, which are valid JSON but
    // not objects, and text that is no JSON at all.
    const char* broken[] = {"", "{\"name\": ", "[1, 2]", "\"text\"", "not json at all"};
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        // Loaded anew for each text, so that the defaults found below come from the broken text
        // and not from the round before. Clearing the errors afterwards leaves only the lines of
        // the second call.
        KEZConf::InitConfig(kFull);
        errors.clear();
        KEZConf::InitConfig(text);
        ExpectBuiltInUrls();
        ExpectEmptyLists();
        EXPECT_EQ(errors.size(), 1u);
    }
    // The callback refers to local variables, so it must be removed before they go out of scope.
    engine::Debug::RemoveListener(id);
}

TEST(KEZConf, FileNestedPastAnyRealDepthKeepsTheBuiltInConfigurationWithOneErrorLine) {
    testing_dirs::TempDirs dirs;
    std::vector<std::string> errors;
    std::mutex lock;
    auto id = engine::Debug::AddThreadedListener([&](const std::string& c, const std::string&, engine::LogType t) {
        std::lock_guard<std::mutex> g(lock);
        if (t == engine::LogType::Error && c.find("[KEZConf]") != std::string::npos) errors.push_back(c);
    });
    // Turned into text, a value this deep used to overflow the stack.
    const int depth = 100000;
    // The deep value sits in "name" while "cdn_url" is well formed. Since the built-in CDN address
    // is expected below, the file must be rejected as a whole and not key by key.
    Put(dirs.DataRes() / "config.json",
        R"({"cdn_url": "https://cdn/", "name": )" + std::string(depth, '[') + std::string(depth, ']') + "}");
    KEZConf::InitConfig(kFull);
    errors.clear();
    KEZConf::LoadConfigFile();
    ExpectBuiltInUrls();
    ExpectEmptyLists();
    // Stops the test if there is no line, because the next check reads errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("config.json is not a JSON object; using the built-in configuration"), std::string::npos)
        << errors[0];
    engine::Debug::RemoveListener(id);
}

TEST(KEZConf, DataDirectoryCopyWinsOverThePackagedOne) {
    testing_dirs::TempDirs dirs;
    Put(dirs.PackageRes() / "config.json", R"({"name": "packaged", "cdn_url": "https://pkg/"})");
    KEZConf::LoadConfigFile();
    EXPECT_EQ(KEZConf::Name(), "packaged");
    EXPECT_EQ(KEZConf::CdnUrl(), "https://pkg/");
    Put(dirs.DataRes() / "config.json", R"({"name": "downloaded"})");
    KEZConf::LoadConfigFile();
    EXPECT_EQ(KEZConf::Name(), "downloaded");
    // The data copy has no "cdn_url", and the result is the built-in address, not the packaged
    // one. The two files are not merged: the one that wins is read alone.
    EXPECT_EQ(KEZConf::CdnUrl(), R("res/"));
}

}  // namespace
}  // namespace kez
