// The resource API from Lua, end to end: real bundles built by kez-pack, the
// resource module on the loop, and web bundles and files from a local
// content server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/MainThread.h"
#include "platform/lua/Lua.h"
#include "platform/net/HttpClient.h"
#include "resources/AbstractDownloader.h"
#include "scripting/EngineBinding.h"
#include "scripting/HttpRequestBinding.h"
#include "scripting/LuaHostBinding.h"
#include "scripting/ResourceBinding.h"
#include "tests/resources/WebBundles.h"
#include "tests/support/LuaEval.h"

namespace {

using namespace loader_env;
using namespace std::chrono_literals;

constexpr const char* kExtra = "pack/web/extra.bytes";

// Runs scripts against the resource module while the loop is stepped by hand. A script starts an
// operation and returns; its callbacks fill globals during later steps, so a test waits on a
// global before it reads results.
class ResourceScriptTest : public LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        // The thread that runs the test also steps the loop, so it is named the main thread before
        // the state is made.
        engine::MainThread::BindCurrentThread();
        web.Configure();
        NewState();
    }
    void TearDown() override {
        state.reset();
        // This hook is static and outlives the fixture, so a handler set by one test would
        // otherwise still be there in the next.
        kez::AbstractDownloader::onFinished = nullptr;
        LoaderEnvTest::TearDown();
    }

    // A fresh script state with the resource API, as a restart makes one.
    void NewState() {
        state = std::make_unique<engine::LuaState>();
        state->SetReporter([this](const std::string& m, const std::string&) { reports.push_back(m); });
        kez::RegisterEngineClasses(*state);
        kez::RegisterDownloader(*state);
        kez::RegisterResLocations(*state);
        kez::RegisterResModule(*state);
        kez::RegisterResManager(*state);
        // Scripts build their addresses from BASE, because the server's address is known only at
        // run time. It has to be set again for each new state, whose globals start out empty.
        Run("BASE = '" + web.server.Url("") + "'");
    }
    void Run(const std::string& code) { EXPECT_TRUE(state->DoString(code)) << (reports.empty() ? "" : reports.back()); }
    std::string Eval(const std::string& expr) { return kez::test::EvalText(*state, expr); }
    // Evaluates the expression again as the loop is stepped. It must yield a boolean: any other
    // value, even one that is not nil, does not read as "true" and the wait would run out.
    bool StepUntilTrue(const std::string& expr) {
        return StepUntil([&] { return Eval(expr) == "true"; });
    }

    WebBundles web;
    std::unique_ptr<engine::LuaState> state;
    std::vector<std::string> reports;
};

TEST_F(ResourceScriptTest, AScriptDownloadsAMissingBundleThenLoadsAnAssetFromIt) {
    web.Make(PkgRes(), kExtra);
    // LOCAL_BEFORE is taken before the download starts, so it records that the bundle was missing.
    // ResManager names the bundles for the asset paths, and the module downloads them as the group
    // web.
    Run(R"(
        local paths = { 'Pack/Web/Extra/note.txt' }
        LOCAL_BEFORE = ResManager.IsLocalAssets(paths)
        PROGRESS = {}
        ResModule.Instance:DownloadABsAsync('web', ResManager.GetAllABUrls(paths),
            ResManager.DownloadDelegate(function(status) GROUP = status end),
            function(progress) PROGRESS[#PROGRESS + 1] = progress end, 0)
    )");
    ASSERT_TRUE(StepUntilTrue("GROUP ~= nil"));
    EXPECT_EQ(Eval("GROUP == DownloadStatus.Success"), "true");
    EXPECT_EQ(Eval("LOCAL_BEFORE"), "false");
    EXPECT_EQ(Eval("ResManager.IsLocalAsset('Pack/Web/Extra/note.txt')"), "true");
    // The number of progress calls depends on timing, so only the last one is checked: it must
    // report the whole, 1.
    EXPECT_EQ(Eval("PROGRESS[#PROGRESS]"), "1");
    Run(R"(
        ResManager.TryLoadAsset('Pack/Web/Extra/note.txt', ResManager.LoadDelegate(function(ok, obj, loader)
            local note = loader.ResultObject:LoadAsset('note', TextAsset)
            LOADED = tostring(ok) .. ' ' .. tostring(obj) .. ' ' .. loader.Url .. ' ' .. loader.RefCount .. ' '
                     .. note.name .. ': ' .. note.text
        end))
    )");
    // The object argument is nil because this load delivers the bundle only; the script takes the
    // note out of loader.ResultObject itself.
    ASSERT_TRUE(StepUntilTrue("LOADED ~= nil"));
    // The bundle-only load gave its reference back before calling.
    EXPECT_EQ(Eval("LOADED"), "true nil pack/web/extra.bytes 0 note: downloaded");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ResourceScriptTest, ProgressReachesTheScriptsAtMostEveryHalfSecond) {
    // At 50000 bytes a piece the body comes in four pieces with 300 ms between them, which keeps
    // the download running over many frames and gives progress something to report.
    web.server.Slow("/big.bin", std::string(200000, 'x'), 50000, 300ms);
    Run(R"(
        TIMES = {}
        ResManager.DownloadBytes(BASE .. '/big.bin', '', function(status, bytes) SIZE = #bytes end,
            ResManager.DownloadProgressDelegate(function(status, progress)
                TIMES[#TIMES + 1] = Time.time
            end))
    )");
    // Frames of 0.1 s of game time, as fast as the download comes.
    const auto end = std::chrono::steady_clock::now() + 20s;
    // The loop ends at the download's end or after 20 s of real time, so a stuck download fails
    // the test instead of hanging it.
    while (Eval("SIZE ~= nil") != "true" && std::chrono::steady_clock::now() < end) {
        // The script compares Time.time, which moves by 0.1 a step however short the real frame
        // is. Half a second between reports is therefore five steps.
        engine::PlayerLoop::Step(0.1);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(Eval("SIZE"), "200000");
    // At least two reports are needed for one gap. With fewer, SHORTEST would stay at math.huge
    // and the check below would pass without testing anything.
    ASSERT_GE(std::stoi(Eval("#TIMES")), 2);
    Run(R"(
        SHORTEST = math.huge
        for i = 2, #TIMES do SHORTEST = math.min(SHORTEST, TIMES[i] - TIMES[i - 1]) end
    )");
    // The small tolerance takes up the rounding that builds up when steps of 0.1 are added
    // together.
    EXPECT_GE(std::stod(Eval("SHORTEST")), 0.5 - 1e-3);
}

TEST_F(ResourceScriptTest, FailedDownloadsGiveTheEmptyTextAndNoBytes) {
    web.server.Status("/error", 500, "an error page");
    // The redirect ends at the same error page, so this download fails only after it has been
    // followed.
    web.server.Redirect("/moved", "/error");
    Run(R"(
        ResManager.DownloadString(BASE .. '/error', '', function(s, text) TEXT = s .. ' [' .. text .. ']' end, nil)
        ResManager.DownloadBytes(BASE .. '/moved', '', function(s, bytes) BYTES = s .. ' ' .. tostring(bytes) end, nil)
        ResManager.DownloadFile(BASE .. '/error', '', '', 'p', '../outside.bin',
            function(s) FILE = s end, nil)
    )");
    ASSERT_TRUE(StepUntilTrue("TEXT ~= nil and BYTES ~= nil"));
    // The body of the error page must not reach the script: a failed text download gives an empty
    // string, a failed byte download gives nil, and both give status 2.
    EXPECT_EQ(Eval("TEXT"), "2 []");
    EXPECT_EQ(Eval("BYTES"), "2 nil");
    // FILE is not part of the wait above, so its status has to be there by the time the other two
    // have come.
    EXPECT_EQ(Eval("FILE"), "2");
}

// A restart in the middle of downloads: the old state's downloads end, and
// nothing of them reaches the listeners and hooks of the new state, which
// gets the news of its own downloads.
TEST_F(ResourceScriptTest, ARestartInTheMiddleOfADownloadDeliversNoCallbackIntoTheNewState) {
    const auto extra = web.Make(PkgRes(), kExtra, -1, false);
    // Both replies are held back for 10 s, which keeps the requests open while the state is
    // replaced.
    web.server.Stall(extra.route, 10s);
    web.server.Stall("/stalled.txt", 10s);
    web.server.Serve("/fresh.txt", "fresh");
    Run(R"(
        ResManager.DownloadString(BASE .. '/stalled.txt', '', function() OLD = 'text' end, nil)
        ResManager.TryLoadRes('pack/web/extra.bytes', function() OLD = 'bundle' end)
        ResModule.Instance:DownloadABsAsync('g', { 'pack/web/extra.bytes' }, function() OLD = 'group' end, nil, 0)
    )");
    // The restart is only a real test once both requests have reached the server. Two of the
    // script's calls want the same bundle, yet the server has seen a single request for it.
    ASSERT_TRUE(StepUntil(
        [&] { return web.server.RequestCount(extra.route) == 1 && web.server.RequestCount("/stalled.txt") == 1; }));

    // The module is reset while the old state still exists, then that state is destroyed, and only
    // then is a new one made. Callbacks held by the downloads belong to the old state.
    kez::ResModule::Reset();
    state.reset();
    NewState();
    // The new state listens in three ways, to downloads in general, to this one bundle and to the
    // finish hook, so that a stray message would be caught on whichever way it came.
    Run(R"(
        HEARD = {}
        local function heard(what) HEARD[#HEARD + 1] = what end
        ResManager.SetDownloadAssetCallback(function(status, progress, path) heard('listener ' .. path) end)
        ResManager.AddDownloadProgressCallback('pack/web/extra.bytes', function() heard('keyed') end)
        ResDownloader.onFinished = function(path) heard('finished ' .. path) end
    )");
    ASSERT_TRUE(StepUntil([] { return engine::HttpClient::Default().ActiveCount() == 0; }));
    // With no request active, a result could still be waiting for the loop; four more frames give
    // it the chance to show up.
    Frames(4);
    EXPECT_EQ(Eval("#HEARD"), "0") << Eval("HEARD[1]");

    Run("ResManager.DownloadString(BASE .. '/fresh.txt', '', function(s, text) FRESH = text end, nil)");
    ASSERT_TRUE(StepUntilTrue("FRESH ~= nil"));
    EXPECT_EQ(Eval("FRESH"), "fresh");
    // The silence above was not due to dead hooks: the finish hook set in the new state hears of
    // this download. It gets an empty path, so nothing follows the space.
    EXPECT_EQ(Eval("HEARD[#HEARD]"), "finished ");
}

TEST_F(ResourceScriptTest, TheModulesOperationsAndTheDelegateTypesReachTheScripts) {
    // The delegate types hand the same function back, so scripts that wrap their callbacks and
    // scripts that pass them bare work alike.
    Run(R"(
        local f = function() end
        SAME = ResManager.LoadDelegate(f) == f and ResManager.LowMemoryDelegate(f) == f
        ResModule.SetAutoGCTime({ 2.5 })
        LOW = 0
        ResManager.SetLowMemoryCallback(function() LOW = LOW + 1 end)
        ResModule.Instance:OnLowMemory()
        URLS = table.concat(ResModule.GetAllABUrl('pack/ui/top.bytes', true), ',')
        HELD = nil
        ResModule.Instance:PreloadABsAsync('g', { 'pack/base/first.bytes' }, function(ok) HELD = ok end)
    )");
    ASSERT_TRUE(StepUntilTrue("HELD ~= nil"));
    EXPECT_EQ(Eval("SAME"), "true");
    // The script passes a table with one number, and that number arrives as the interval.
    EXPECT_FLOAT_EQ(AbstractLoader::AutoGCIntervalTime(), 2.5f);
    EXPECT_EQ(Eval("LOW"), "1");
    // The list starts with the bundle asked for, and the two base bundles follow it.
    EXPECT_EQ(Eval("URLS"), "pack/ui/top.bytes,pack/base/first.bytes,pack/base/second.bytes");
    EXPECT_EQ(Eval("HELD"), "true");
    // The preload keeps one reference under the group name g, which holds the bundle until the
    // group is released below.
    EXPECT_EQ(CachedBundle("pack/base/first.bytes")->RefCount, 1);
    Run("ResModule.Instance:ReleasePreloadLoaders('g')");
    EXPECT_EQ(CachedBundle("pack/base/first.bytes")->RefCount, 0);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

}  // namespace
