/*
 * Checks the bundle packer from the outside, by its exit status, its messages and the files it
 * leaves. Each test writes its descriptions into its own temporary directory, runs the tool
 * through Pack, and then looks at the output there. Successful runs are also read back through the
 * engine's AssetBundle loader, so the packer and the loader have to agree on the format. SetUp and
 * TearDown keep both the directory and the loaded bundles from carrying over between tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "characters/skinning/VosselAnimation.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/Texture.h"

namespace {

namespace fs = std::filesystem;

// Runs the real kez-pack on descriptions written into a fresh directory.
class KezPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests that run in parallel processes out of each
        // other's files. Anything left under the same name by an earlier process is removed first.
        dir_ = fs::temp_directory_path() / ("kezpack_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Bundles are unloaded before their files go, and none stays loaded for the next test in
        // this process.
        engine::AssetBundle::UnloadAllAssetBundles(true);
        fs::remove_all(dir_);
    }
    // Exit status of kez-pack; its stderr goes to `error`.
    int Pack(const std::string& description, std::string& error) {
        // The temporary stream closes at the end of this statement, so the description is
        // completely on disk before the tool starts.
        std::ofstream(dir_ / "desc.json") << description;
        const std::string cmd = std::string(KEZ_BINARY_DIR) + "/tools/kez-pack " + (dir_ / "desc.json").string() + " " +
                                (dir_ / "out").string() + " --depfile " + (dir_ / "deps.d").string() + " --stamp " +
                                (dir_ / "stamp").string() + " 2> " + (dir_ / "err.txt").string();
        // The shell's redirection empties err.txt at each run, so the text read below belongs to
        // this run alone.
        const int status = std::system(cmd.c_str());
        std::ifstream in(dir_ / "err.txt");
        error.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // std::system returns a wait status, not the exit code itself. A run that did not exit
        // normally, such as one ended by a signal, gives -1 and so matches neither 0 nor 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path dir_;
};

TEST_F(KezPackTest, BuildsBundlesTheManifestAndADepfile) {
    // The image lies beside desc.json under the short name that "source" uses.
    fs::copy_file(fs::path(KEZ_FIXTURES_DIR) / "bundles/src/checker.png", dir_ / "c.png");
    std::string error;
    // The material names the texture by its asset path although it sits in another bundle, and
    // neither bundle lists any dependencies. The packer has to derive them from the "$ref".
    ASSERT_EQ(Pack(R"({"platform": "Android", "bundles": [
        {"name": "a/tex.bytes", "assets": [{"path": "A/c.png", "type": "Texture2D", "source": "c.png"}]},
        {"name": "b/mat.bytes", "assets": [{"path": "B/m.mat", "type": "Material",
            "fields": {"textures": {"_MainTex": {"$ref": "A/c.png"}}}}]}]})",
                   error),
              0)
        << error;
    EXPECT_TRUE(fs::exists(dir_ / "out/a/tex.bytes"));
    // The manifest sits in a bundle of its own, named after the platform.
    auto manifestBundle = engine::AssetBundle::LoadFromFile((dir_ / "out/Android").string());
    ASSERT_TRUE(manifestBundle);
    auto manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    // The reference made the texture bundle a dependency.
    EXPECT_EQ(manifest->GetDirectDependencies("b/mat.bytes"), std::vector<std::string>{"a/tex.bytes"});
    std::ifstream d(dir_ / "deps.d");
    std::string deps((std::istreambuf_iterator<char>(d)), std::istreambuf_iterator<char>());
    // Both the image and the description must appear as inputs; a build that relies on the depfile
    // would otherwise miss a change to either.
    EXPECT_NE(deps.find("c.png"), std::string::npos);
    EXPECT_NE(deps.find("desc.json"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "stamp"));
    // A second run leaves unchanged files alone.
    const auto stamp = fs::last_write_time(dir_ / "out/a/tex.bytes");
    // The same description is written again, so desc.json gets a new time while its content stays
    // equal. The output must be judged by content for the time checked below to hold.
    ASSERT_EQ(Pack(R"({"platform": "Android", "bundles": [
        {"name": "a/tex.bytes", "assets": [{"path": "A/c.png", "type": "Texture2D", "source": "c.png"}]},
        {"name": "b/mat.bytes", "assets": [{"path": "B/m.mat", "type": "Material",
            "fields": {"textures": {"_MainTex": {"$ref": "A/c.png"}}}}]}]})",
                   error),
              0)
        << error;
    EXPECT_EQ(fs::last_write_time(dir_ / "out/a/tex.bytes"), stamp);
}

TEST_F(KezPackTest, IncludedDescriptionsAddTheirBundlesToTheOneManifest) {
    // The included file holds a bundle list only and is named relative to the description that
    // includes it.
    std::ofstream(dir_ / "shared.json") << R"({"bundles": [
        {"name": "shared/font.bytes", "assets": [{"path": "Shared/s.mat", "type": "Material", "fields": {}}]}]})";
    std::string error;
    ASSERT_EQ(Pack(R"({"bundles": [{"name": "own.bytes", "assets": [{"path": "Own/m.mat", "type": "Material",
        "fields": {}}]}], "include": ["shared.json"]})",
                   error),
              0)
        << error;
    EXPECT_TRUE(fs::exists(dir_ / "out/shared/font.bytes"));
    // No platform is given in either description, so this path also checks that Android is the
    // default.
    auto manifestBundle = engine::AssetBundle::LoadFromFile((dir_ / "out/Android").string());
    ASSERT_TRUE(manifestBundle);
    auto manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    // The comparison covers order as well as content: one manifest lists the bundles of both
    // descriptions, with no extra ones.
    EXPECT_EQ(manifest->GetAllAssetBundles(), (std::vector<std::string>{"own.bytes", "shared/font.bytes"}));
    std::ifstream d(dir_ / "deps.d");
    std::string deps((std::istreambuf_iterator<char>(d)), std::istreambuf_iterator<char>());
    // An included description is an input too and has to be in the depfile.
    EXPECT_NE(deps.find("shared.json"), std::string::npos);
}

TEST_F(KezPackTest, BadDescriptionsFailWithAReasonAndWriteNothing) {
    struct Case {
        const char* description;
        const char* reason;
    };
    // The reasons are fragments, so the wording around them may change freely. Several cases need
    // two parts to go wrong: the cycle takes two bundles that depend on each other, and the last
    // description includes itself, so its own bundle turns up a second time.
    const std::vector<Case> cases = {
        {"not json", "is not valid JSON"},
        {R"({"bundles": 3})", "\"bundles\" must be an array"},
        {R"({"bundles": [{"name": "Upper.bytes"}]})", "lower case"},
        {R"({"bundles": [{"name": "x.bin"}]})", "must end with .bytes"},
        {R"({"bundles": [{"name": "../escape.bytes"}]})", "must not contain . or .."},
        {R"({"bundles": [{"name": "/abs.bytes"}]})", "must be relative"},
        {R"({"platform": "../x", "bundles": []})", "bad platform name"},
        {R"({"bundles": [{"name": "a.bytes", "assets": [{"path": "A/x", "type": "Nope"}]}]})", "unknown type"},
        {R"({"bundles": [{"name": "a.bytes", "assets": [{"path": "A/x", "type": "Sprite",
             "fields": {"texture": {"$ref": "Missing/t.png"}}}]}]})",
         "names no asset"},
        {R"({"bundles": [{"name": "a.bytes", "assets": [{"path": "A/x.png", "type": "Texture2D", "source": "none.png"}]}]})",
         "cannot read"},
        {R"({"bundles": [{"name": "a.bytes", "dependencies": ["b.bytes"]}, {"name": "b.bytes", "dependencies": ["a.bytes"]}]})",
         "dependency cycle"},
        {R"({"bundles": [{"name": "a.bytes", "dependencies": ["zz.bytes"]}]})", "unknown bundle"},
        {R"({"bundles": [{"name": "a.bytes"}, {"name": "a.bytes"}]})", "listed twice"},
        {R"({"bundles": [], "include": "other.json"})", "\"include\" must be an array"},
        {R"({"bundles": [], "include": ["missing.json"]})", "cannot read the included description"},
        {R"({"bundles": [{"name": "a.bytes"}], "include": ["desc.json"]})", "listed twice"},
    };
    // The cases share one directory, and nothing clears it in between. If one of them wrote "out",
    // the check would fail for that case and for those after it.
    for (const auto& c : cases) {
        std::string error;
        // Exactly 1 is expected, so a crash (-1) or a tool the shell cannot find (127) does not
        // pass as a rejected description.
        EXPECT_EQ(Pack(c.description, error), 1) << c.description;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.description << " -> " << error;
        EXPECT_FALSE(fs::exists(dir_ / "out")) << c.description;
    }
}

TEST_F(KezPackTest, PacksTheSystemsAssetTypes) {
    std::string error;
    // The numbers fit together: one bone takes 3 texels per frame, 0.1 s at 10 fps is one frame,
    // and the 4 x 1 texture has room for those 3 texels. The animation refers to the mesh by its
    // path within the same bundle.
    ASSERT_EQ(Pack(R"({"platform": "Android", "bundles": [{"name": "units/hero.bytes", "assets": [
        {"path": "Units/hero_mesh", "type": "Mesh", "fields": {"vertices": [0, 0, 0]}},
        {"path": "Units/hero.asset", "type": "VosselAnimation", "fields": {
            "guid": "g1", "bonesChainLength": 3, "textureWidth": 4, "textureHeight": 1,
            "bones": [{"name": "Root"}], "lodMeshes": [{"$ref": "Units/hero_mesh"}],
            "clips": [{"name": "idle", "length": 0.1, "fps": 10, "wrapMode": "Loop",
                       "frames": [{"matrices_float": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}]}]}}]}]})",
                   error),
              0)
        << error;
    auto bundle = engine::AssetBundle::LoadFromFile((dir_ / "out/units/hero.bytes").string());
    ASSERT_TRUE(bundle);
    // The asset is found by its file name without directory or extension: "Units/hero.asset"
    // answers to "hero".
    auto anim = bundle->LoadAsset<kez::VosselAnimation>("hero");
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->guid, "g1");
    // The sizes are asserted, not just expected, because the next lines index the first element.
    ASSERT_EQ(anim->clips.size(), 1u);
    EXPECT_EQ(anim->clips[0]->wrapMode, kez::VosselWrapMode::Loop);
    ASSERT_EQ(anim->lodMeshes.size(), 1u);
    // A non-null entry shows that the "$ref" became a loaded mesh, without the manifest having
    // been read.
    EXPECT_NE(anim->lodMeshes[0], nullptr);
}

}  // namespace
