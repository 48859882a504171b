// The sample package's scripts on the Lua host with every binding, against a
// local echo game server.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/KEZConf.h"
#include "core/KEZUtils.h"
#include "platform/host/HostBridge.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResModule.h"
#include "resources/ShaderCache.h"
#include "scripting/LuaHostBinding.h"
#include "services/KEZSDK.h"
#include "startup/StartScene.h"
#include "tests/core/LuaHostTestSupport.h"
#include "tests/support/GameTestServer.h"
#include "tests/support/HttpTestServer.h"
#include "ui/input/UIInputKeyboard.h"

namespace kez::test {
namespace {

using SampleScriptsTest = LuaHostFixture;

// Starts the host the way the application does and lets the sample run to its end. Most checks
// count log lines: a count of 1 means that the step was reached and that it did not run twice.
TEST_F(SampleScriptsTest, SampleStartsReactsToTheBeatsAndRunsTheNetworkDemo) {
    GameTestServer server;
    // The echo server runs before the host starts; its port is passed on through the environment,
    // since it is known only now.
    server.StartEcho();
    ::setenv("KEZ_GAMESERVER_PORT", std::to_string(server.Port()).c_str(), 1);
    // The content server's bundle and index, as kez-contentserver serves them.
    HttpTestServer content;
    const auto webBundle = std::filesystem::path(KEZ_BINARY_DIR) / "sample-content/web/greeting.bytes";
    std::ifstream in(webBundle, std::ios::binary);
    // The bundle is read whole, so that the size in the index and in the expected log line comes
    // from the very bytes that are served.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string md5 = KEZUtils::CalcMD5(std::string_view(webBundle.string()));
    content.Serve("/web/greeting.bytes", bytes);
    // The index lists the one bundle with its checksum and size.
    content.Serve("/index.json", R"([{"res": "web/greeting.bytes", "md5": ")" + md5 + R"(", "size": )" +
                                     std::to_string(bytes.size()) + "}]");
    ::setenv("KEZ_CONTENT_URL", content.Url("").c_str(), 1);
    // The package as the build assembles it, with its copy of the base script.
    std::filesystem::copy(std::filesystem::path(KEZ_BINARY_DIR) / "sample-package" / "src", dirs_->package / "src",
                          std::filesystem::copy_options::recursive);
    // The SDK bridge on the application root, answering from the sample's host
    // file, and the resource module that runs the asynchronous loads.
    std::string hostError;
    // The answers of the host bridge are loaded before the SDK component is added, so that they
    // are there when it asks.
    ASSERT_TRUE(engine::HostBridge::LoadBehaviourFile(std::string(KEZ_SOURCE_DIR) + "/sample/host.json", &hostError))
        << hostError;
    engine::GameObject* app = engine::GameObject::Create("KEZApp");
    app->AddComponent<KEZSDK>();
    app->AddComponent<ResModule>();
    // Its configuration and bundles, read and opened as the start-up reads
    // and opens them.
    std::filesystem::copy(std::filesystem::path(KEZ_BINARY_DIR) / "sample-package" / "Bundles",
                          dirs_->package / "Bundles", std::filesystem::copy_options::recursive);
    // The configuration comes first, then the bundle manifest, then the shader cache, and the host
    // starts only after the three of them. The sample takes a shader, an icon and a font from what
    // is opened here.
    KEZConf::LoadConfigFile();
    ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    ShaderCache::Initialize();
    // The project's layers, as the start scene names them.
    NameProjectLayers();
    UIInputKeyboard::Install();
    // The bindings are installed before the host is made, so the scripts find them from their
    // first line on.
    InstallLuaHostBindings();
    MakeHost();
    host_->StartInit();
    // A start-up that failed would leave no Lua state, and Eval below would have nothing to run
    // on.
    ASSERT_NE(host_->GetLuaState(), nullptr);

    // The demos finish in no fixed order, so the loop waits for a global from each of several of
    // them, for at most 10 s. If one never comes, the checks below show which.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Eval("Sample.net ~= nil and Sample.net.done and Sample.webNote ~= nil and Sample.fontName ~= nil and "
                "Sample.startDone ~= nil and Sample.nightEffects ~= nil and Sample.heroEffect ~= nil and "
                "Sample.effect ~= nil and Sample.spriteEvent ~= nil") != "true" &&
           std::chrono::steady_clock::now() < deadline) {
        Step();
        // The short sleep gives the local servers and the network time to answer; without it the
        // frames would spin through the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Eval("#Sample.net.replies"), "3");
    // The echo server sends back what it gets, so the third reply carries the third message.
    EXPECT_EQ(Eval("Sample.net.replies[3].payload"), "hello 3");
    EXPECT_EQ(CountLogs("[sample] network demo done: 3 replies"), 1);
    EXPECT_EQ(CountLogs("[sample] SDK: device sample-device-0001, language en_us, Android 33"), 1);
    EXPECT_EQ(CountLogs("[sample] SDK answer for op code 7: {\"opCode\":7,\"userId\":42}"), 1);
    EXPECT_EQ(CountLogs("[sample] shader cache: Kez/UI/Default, render queue 3000"), 1);
    EXPECT_EQ(CountLogs("[sample] asset from the package's bundle ui/atlas/common.bytes: icon"), 1);
    EXPECT_EQ(CountLogs("[sample] font from the package's bundle fonts/common/sansation_regular.bytes: "
                        "sansation_regular"),
              1);
    EXPECT_EQ(CountLogs("[sample] graphics: level 2, render scale 0.75, shadow distance 80, batcher true"), 1);
    EXPECT_EQ(CountLogs("[sample] pooled effect Spark: 1 parked, handed out again true"), 1);
    EXPECT_EQ(CountLogs("[sample] night: light 0.60, lamp effects 1"), 1);
    EXPECT_EQ(CountLogs("[sample] effect placeholder SampleEffectSlot: layering type 1, depth 5, checks visibility "
                        "true"),
              1);
    EXPECT_EQ(CountLogs("[sample] terrain: tiling 0.1, blend range 0.5; tile declutter: 2 shown at scale 1, 1 at "
                        "scale 3"),
              1);
    EXPECT_EQ(CountLogs("[sample] batched world sprite city/c1: shown, mesh true"), 1);
    EXPECT_EQ(CountLogs("[sample] window animation: 2 animators, 0.5 s"), 1);
    EXPECT_EQ(CountLogs("[sample] window animation done: scale 1, at (0, 40)"), 1);
    EXPECT_EQ(CountLogs("[sample] window trigger: 1 entry, 0.25 s, playing true"), 1);
    EXPECT_EQ(CountLogs("[sample] window trigger done: playing false"), 1);
    EXPECT_EQ(CountLogs("[sample] interface backdrop: ScreenShot 960x540"), 1);
    EXPECT_EQ(CountLogs("[sample] decal projected by ProjectorCamera"), 1);
    EXPECT_EQ(CountLogs("[sample] map camera pitch at 5000: 50"), 1);
    EXPECT_EQ(CountLogs("[sample] drop-down chose north, item 0"), 1);
    EXPECT_EQ(CountLogs("[sample] text input: hi, caret at 2"), 1);
    EXPECT_EQ(CountLogs("[sample] drop-down: north's own callback"), 1);
    EXPECT_EQ(CountLogs("[sample] style preset: style 2, size 640x960"), 1);
    // The expected text is built from the size and checksum computed above, so it holds when the
    // sample bundle is rebuilt with other content.
    EXPECT_EQ(CountLogs("[sample] downloaded web/greeting.bytes (" + std::to_string(bytes.size()) + " bytes, md5 " +
                        md5 + ")"),
              1);
    EXPECT_EQ(CountLogs("[sample] asset from the downloaded bundle web/greeting.bytes: greeting \"hello from the "
                        "content server\""),
              1);
    EXPECT_EQ(CountLogs("[sample] hero state: enter_idle"), 1);
    EXPECT_EQ(CountLogs("[sample] sprite walker: playing walk true"), 1);
    EXPECT_EQ(CountLogs("[sample] sprite walker: step on f2"), 1);
    EXPECT_EQ(CountLogs("[sample] hero effect: Glow under Hand, playing true"), 1);
    EXPECT_EQ(CountLogs("[sample] start scene: Intro1 (true)"), 1);
    EXPECT_EQ(CountLogs("[sample] start scene: Intro2 (true)"), 1);
    // The timeline ends on Intro2, after the two lines above have logged Intro1 and Intro2 once
    // each.
    EXPECT_EQ(CountLogs("[sample] start timeline 0 ended on Intro2, 3 scenes"), 1);
    // The path has 4 points, and the ribbon places 2 vertices at each, one per side, which makes
    // 8.
    EXPECT_EQ(CountLogs("[sample] path search: (0, 0) (2, 0) (2, 2) (0, 2), ribbon of 8 vertices"), 1);
    // The ring's outline and hole, then the single tile, each a ribbon.
    EXPECT_EQ(CountLogs("[sample] territory lines: 1 (16 vertices), 1 (16 vertices), 2 (16 vertices)"), 1);
    EXPECT_EQ(CountLogs("[sample] fog painted: 4 cells, quarters in 8x8"), 1);
    // U+FE8E U+FE92 U+FEA3 U+FEAE U+FEE3: the greeting shaped, right to left.
    EXPECT_EQ(CountLogs("[sample] right-to-left: [b]123[/b] "
                        "\xEF\xBA\x8E\xEF\xBA\x92\xEF\xBA\xA3\xEF\xBA\xAE\xEF\xBB\xA3"),
              1);

    // The counter is read before the extra frames, because the number of frames used by the wait
    // above varies from run to run.
    const std::string updates = Eval("Sample.updates");
    Step(4);  // 1 s of game time at the least
    // Each step calls the script's update once, so four steps add exactly 4.
    EXPECT_EQ(std::stoi(Eval("Sample.updates")), std::stoi(updates) + 4);
    EXPECT_EQ(CountLogs("[sample] one second of game time"), 1);
    // Both counters are read between frames, where each update has been followed by its late
    // update, so they are equal.
    EXPECT_EQ(Eval("Sample.lateUpdates"), Eval("Sample.updates"));
    // The errors are checked while the host is still running, so this covers the start-up and the
    // demos but not the shutdown.
    EXPECT_TRUE(errors_.empty()) << ::testing::PrintToString(errors_);

    // The host is destroyed at once and not at the end of a frame, so the script's quit message is
    // in the log by the next line.
    engine::Object::DestroyImmediate(host_);
    EXPECT_EQ(CountLogs("[sample] quit after"), 1);
    ::unsetenv("KEZ_GAMESERVER_PORT");
    ::unsetenv("KEZ_CONTENT_URL");
}

}  // namespace
}  // namespace kez::test
