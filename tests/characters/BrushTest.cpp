#include "characters/brush/Brush.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/FileUtils.h"
#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "tests/characters/LogLines.h"
#include "tests/core/CoreTestDirs.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using engine::Color;
using engine::Texture2D;
using engine::TextureFormat;
using engine::Vector2;
using engine::Vector3;

std::shared_ptr<Texture2D> WhiteTexture(int w, int h, TextureFormat format = TextureFormat::RGBA32) {
    auto t = std::make_shared<Texture2D>(w, h, format, false);
    std::vector<Color> white(static_cast<size_t>(w) * static_cast<size_t>(h), Color::white());
    t->SetPixels(white);
    t->Apply();
    return t;
}

// Texels whose red reads below one half, as the pad counts black ones.
int DarkTexels(const Texture2D& t) {
    if (t.format() != TextureFormat::RGBA32) {
        int n = 0;
        for (const Color& c : t.GetPixels()) n += c.r < 0.5f;
        return n;
    }
    const std::vector<std::uint8_t>& raw = t.GetRawTextureData();
    int n = 0;
    for (size_t i = 0; i < size_t(t.width()) * size_t(t.height()); ++i) n += raw[i * 4] / 255.0f < 0.5f;
    return n;
}

class BrushTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        engine::Screen::SetResolution(1080, 1920, true);
        dirs.emplace();  // after the reset, which clears the paths
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }

    // A pad on a fresh white texture of the default size (or half of `standard`).
    Brush* MakePad(Vector2 standard = {1080, 1560}, TextureFormat format = TextureFormat::RGBA32) {
        auto* go = engine::GameObject::Create("Pad");
        Brush* b = go->AddComponent<Brush>();
        EXPECT_TRUE(b->SetStandardSize(standard));
        EXPECT_TRUE(b->SetTexSize(standard));
        b->SetTex(WhiteTexture(int(standard.x / 2), int(standard.y / 2), format));
        b->SetMaxPercent(1);
        return b;
    }
    static bool Black(const Brush& b, int x, int y) { return b.tex()->GetPixel(x, y).r < 0.5f; }
    fs::path PadFile() const { return dirs->data / "Tmp/tex_brush"; }

    std::optional<testing_dirs::TempDirs> dirs;
};

// The Part's box in float (its arithmetic), the capsule in double: the
// points nearer than r to the segment, skipping those within 1e-4 r² of
// the boundary, where the float test may fall either way.
struct ReferencePad {
    int w, h;
    std::vector<std::uint8_t> bytes;  // RGBA32
    ReferencePad(int w_, int h_) : w(w_), h(h_), bytes(size_t(w_) * size_t(h_) * 4, 255) {}

    void Stroke(Vector3 from, Vector3 to, float r, Vector2 standard, const std::vector<std::uint8_t>& actual) {
        auto side = [](float lo, float hi, float limit, int& a, int& b) {
            a = int(std::clamp(lo, 0.0f, limit));
            b = int(std::clamp(hi, 0.0f, limit));
        };
        int x0, x1, y0, y1;
        side(std::min(from.x, to.x) - r, std::max(from.x, to.x) + r, std::min(standard.x * 0.5f, float(w)), x0, x1);
        side(std::min(from.y, to.y) - r, std::max(from.y, to.y) + r, std::min(standard.y * 0.5f, float(h)), y0, y1);
        const double ax = from.x, ay = from.y, bx = to.x, by = to.y, rr = double(r) * r;
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double ex = x - (ax + t * dx), ey = y - (ay + t * dy), d2 = ex * ex + ey * ey;
                const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
                if (std::fabs(d2 - rr) <= 1e-4 * rr) {
                    std::memcpy(&bytes[at], &actual[at], 4);  // either way
                } else if (d2 < rr) {
                    bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
                    bytes[at + 3] = 255;
                }
            }
        }
    }
};

TEST_F(BrushTest, TheMaskOfTwoThousandSegmentsMatchesTheReference) {
    // A smaller pad keeps the whole-texture comparisons quick; the edges are
    // what matters.
    const Vector2 standard{400, 520};
    const int w = 200, h = 260;
    std::mt19937 rng(62);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    Brush* pad = nullptr;
    std::unique_ptr<ReferencePad> ref;
    for (int i = 0; i < 2000; ++i) {
        if (i % 40 == 0) {
            if (pad) engine::Object::DestroyImmediate(pad->gameObject());
            pad = MakePad(standard);
            pad->Init();
            ref = std::make_unique<ReferencePad>(w, h);
        }
        // Ends inside, exactly on an edge, or beyond it.
        Vector3 a(uniform(-30, w + 30), uniform(-30, h + 30), 0);
        switch (i % 5) {
            case 1: a.x = 0; break;
            case 2: a.x = float(w); break;
            case 3: a.y = float(h); break;
            case 4: a.y = 0; break;
            default: break;
        }
        const float len = i % 17 == 0 ? 0 : uniform(0, 200), angle = uniform(0, 6.2831853f);
        const Vector3 b(a.x + len * std::cos(angle), a.y + len * std::sin(angle), 0);
        const float r = uniform(1, 40);
        ASSERT_TRUE(pad->SetRapid(r));
        pad->DrawTex(b, a);
        const std::vector<std::uint8_t>& actual = pad->tex()->GetRawTextureData();
        ref->Stroke(a, b, r, standard, actual);
        ASSERT_TRUE(actual == ref->bytes)
            << "segment " << i << " from (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ") r " << r;
        ASSERT_EQ(pad->blackCount(), DarkTexels(*pad->tex())) << "segment " << i;
    }
}

TEST_F(BrushTest, TheBoxKeepsItsTruncatedExclusiveUpperEnds) {
    Brush* pad = MakePad();
    pad->Init();
    pad->DrawTex({100.5f, 100, 0}, {100.5f, 100, 0});
    // 118 is 17.5 from the centre, inside the disc, but the box ends at 118.5
    // truncated, exclusive.
    EXPECT_TRUE(Black(*pad, 117, 100));
    EXPECT_FALSE(Black(*pad, 118, 100));
    EXPECT_TRUE(Black(*pad, 83, 100));
    EXPECT_FALSE(Black(*pad, 82, 100));
    EXPECT_TRUE(Black(*pad, 100, 117));
    EXPECT_FALSE(Black(*pad, 100, 118));
}

TEST_F(BrushTest, APadLargerThanItsTextureIsClampedToTheTexture) {
    Brush* pad = MakePad();
    // The layout claims four times the texture: the box stops at its edge.
    ASSERT_TRUE(pad->SetStandardSize({4320, 6240}));
    pad->Init();
    pad->DrawTex({535, 775, 0}, {2000, 3000, 0});
    EXPECT_TRUE(Black(*pad, 539, 779));
    EXPECT_EQ(pad->blackCount(), DarkTexels(*pad->tex()));
    EXPECT_GT(pad->blackCount(), 0);
}

TEST_F(BrushTest, ScreenPointsMapToThePad) {
    Brush* pad = MakePad();
    auto at = [&](float x, float y) { return *pad->FixPosition({x, y}); };
    EXPECT_EQ(at(0, 234), Vector3(0, 0, 0));
    EXPECT_EQ(at(1080, 1794), Vector3(540, 780, 0));
    // A 1536 x 2048 screen: the reference height is 1440, shorter than the pad.
    engine::Screen::SetResolution(1536, 2048, true);
    const double k = 1080.0 / 1536, hRef = 2048 * k;
    for (Vector2 p : {Vector2(0, 0), Vector2(768, 1024), Vector2(1536, 2048), Vector2(100.25f, 1999)}) {
        const double x = (k * p.x - (0 + (1080 - 1080) / 2.0)) * 0.5;
        const double y = (k * p.y - (54 + (hRef - 1560) / 2.0)) * 0.5;
        const Vector3 got = at(p.x, p.y);
        EXPECT_NEAR(got.x, x, 1e-3) << p.x;
        EXPECT_NEAR(got.y, y, 1e-3) << p.y;
    }
}

TEST_F(BrushTest, TouchesPaintDiscsAndCapsulesFromTheFirstFingerOnly) {
    Brush* pad = MakePad();
    // Pad (100, 100) is screen (200, 434) on a 1080 x 1920 screen.
    engine::Input::BeginTouch(0, {200, 434});
    engine::PlayerLoop::Step(1.0f / 30);  // starts (loads) and paints
    EXPECT_EQ(pad->mousePos(), Vector3(100, 100, 0));
    int disc = 0;
    for (int y = 82; y < 118; ++y)
        for (int x = 82; x < 118; ++x) disc += (x - 100) * (x - 100) + (y - 100) * (y - 100) < 18 * 18;
    EXPECT_EQ(pad->blackCount(), disc);
    EXPECT_TRUE(Black(*pad, 100, 117));
    EXPECT_FALSE(Black(*pad, 150, 100));
    // dragging paints the capsule between the two points
    engine::Input::MoveTouch(0, {400, 434});
    engine::PlayerLoop::Step(1.0f / 30);
    for (int x = 100; x <= 200; x += 10) EXPECT_TRUE(Black(*pad, x, 100)) << x;
    EXPECT_TRUE(Black(*pad, 150, 117));
    EXPECT_FALSE(Black(*pad, 150, 119));
    // stationary draws nothing; the end starts a new stroke
    const int painted = pad->blackCount();
    engine::PlayerLoop::Step(1.0f / 30);
    EXPECT_EQ(pad->blackCount(), painted);
    engine::Input::EndTouch(0);
    engine::PlayerLoop::Step(1.0f / 30);
    EXPECT_TRUE(pad->drawOver());
    // a second finger is never read: a stroke with the first finger elsewhere
    // paints only there
    engine::Input::BeginTouch(3, {800, 1400});
    engine::Input::BeginTouch(4, {200, 1400});
    engine::PlayerLoop::Step(1.0f / 30);
    EXPECT_TRUE(Black(*pad, 400, 583));
    EXPECT_FALSE(Black(*pad, 0, 583));
    EXPECT_FALSE(Black(*pad, 100, 583));
    EXPECT_EQ(pad->blackCount(), DarkTexels(*pad->tex()));
    // a touch off the pad paints only what falls on it: a quarter disc at the corner
    engine::Input::ClearTouches();
    Brush* corner = MakePad();
    corner->Init();
    corner->DrawTex({0, 0, 0}, {0, 0, 0});
    int quarter = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x) quarter += x * x + y * y < 18 * 18;
    EXPECT_EQ(corner->blackCount(), quarter);
}

TEST_F(BrushTest, DrawingStopsAtTheShareAndSettersRefuseWhatCannotWork) {
    Brush* pad = MakePad();
    pad->Init();
    ASSERT_TRUE(pad->SetMaxPercent(0.001f));
    pad->DrawTex({100, 100, 0}, {300, 100, 0});  // about 0.0169 of the pad
    const int painted = pad->blackCount();
    EXPECT_GE(pad->GetPercent(), 0.001f);
    pad->DrawTex({100, 500, 0}, {300, 500, 0});
    EXPECT_EQ(pad->blackCount(), painted);
    EXPECT_FALSE(Black(*pad, 200, 500));
    // maxPercent 0: nothing is ever drawn
    Brush* idle = MakePad();
    idle->Init();
    ASSERT_TRUE(idle->SetMaxPercent(0));
    idle->DrawTex({10, 10, 0}, {10, 10, 0});
    EXPECT_EQ(idle->blackCount(), 0);

    test::LogLines log;
    const float nan = std::nanf(""), inf = INFINITY;
    EXPECT_FALSE(pad->SetMaxPercent(nan));
    EXPECT_FALSE(pad->SetRapid(inf));
    EXPECT_FALSE(pad->SetStandardSize({0, 1560}));
    EXPECT_FALSE(pad->SetStandardSize({1080, nan}));
    EXPECT_FALSE(pad->SetTexSize({-1, 1560}));
    EXPECT_FALSE(pad->SetOffset({inf, 0}));
    EXPECT_EQ(log.Count("[Brush]"), 6u);
    EXPECT_EQ(pad->maxPercent(), 0.001f);
    EXPECT_EQ(pad->rapid(), 18.0f);
    EXPECT_EQ(pad->standardSize(), Vector2(1080, 1560));
    EXPECT_EQ(pad->texSize(), Vector2(1080, 1560));
    EXPECT_EQ(pad->offset(), Vector2(0, 54));
    // points that are not finite paint nothing
    ASSERT_TRUE(pad->SetMaxPercent(1));
    pad->DrawTex({nan, 10, 0}, {10, 10, 0});
    pad->DrawTex({1e30f, -1e30f, 0}, {-1e30f, 1e30f, 0});
    EXPECT_EQ(pad->blackCount(), DarkTexels(*pad->tex()));
}

TEST_F(BrushTest, AnInitWithoutATextureUsesUpTheOnlyOneAndStrokesLogOnce) {
    auto* go = engine::GameObject::Create("Pad");
    Brush* pad = go->AddComponent<Brush>();
    pad->SetMaxPercent(1);
    pad->Init();
    EXPECT_TRUE(pad->inited());
    pad->SetTex(WhiteTexture(540, 780));
    pad->Init();
    EXPECT_FALSE(pad->colors().has_value());
    test::LogLines log;
    pad->DrawTex({100, 100, 0}, {100, 100, 0});
    pad->DrawTex({200, 100, 0}, {200, 100, 0});
    EXPECT_EQ(log.CountAll({"[Brush]", "nothing painted"}), 1u);
    EXPECT_EQ(DarkTexels(*pad->tex()), 0);
    // a texture of another size than the pad was loaded at
    Brush* other = MakePad();
    other->Init();
    other->SetTex(WhiteTexture(64, 64));
    other->DrawTex({10, 10, 0}, {10, 10, 0});
    EXPECT_EQ(DarkTexels(*other->tex()), 0);
    EXPECT_EQ(log.CountAll({"[Brush]", "nothing painted"}), 2u);
}

TEST_F(BrushTest, SaveClearAndAFreshPadKeepThePixels) {
    Brush* pad = MakePad();
    engine::PlayerLoop::Step(1.0f / 30);  // Init runs at start
    pad->DrawTex({100, 100, 0}, {300, 400, 0});
    const int painted = pad->blackCount();
    pad->Save();
    ASSERT_TRUE(fs::is_regular_file(PadFile()));
    EXPECT_EQ(fs::file_size(PadFile()), 540u * 780u * 4u);
    EXPECT_EQ(*pad->texData(), pad->tex()->GetRawTextureData());
    // texData follows the texture whoever changed it since, and whichever
    // texture the pad holds now
    const auto keptInTexData = [&] { return *pad->texData() == pad->tex()->GetRawTextureData(); };
    const auto inFile = [&] {
        const std::string file = testing_dirs::Get(PadFile());
        return std::vector<std::uint8_t>(file.begin(), file.end()) == *pad->texData();
    };
    pad->Save();
    for (const Color c : {Color::black(), Color::white()}) {
        pad->tex()->SetPixel(5, 5, c);
        pad->Save();
        EXPECT_TRUE(keptInTexData());
        EXPECT_TRUE(inFile());
    }
    auto other = WhiteTexture(540, 780);
    other->SetPixel(7, 7, Color::black());
    const auto paintedTex = pad->tex();
    pad->SetTex(other);
    pad->Save();
    EXPECT_TRUE(keptInTexData());
    EXPECT_TRUE(inFile());
    pad->SetTex(paintedTex);
    pad->Save();
    EXPECT_TRUE(keptInTexData());

    Brush* fresh = MakePad();
    fresh->Init();
    EXPECT_EQ(fresh->blackCount(), painted);
    EXPECT_EQ(fresh->tex()->GetRawTextureData(), pad->tex()->GetRawTextureData());
    EXPECT_FLOAT_EQ(fresh->GetPercent(), painted / 421200.0f);

    fresh->Clear();
    EXPECT_EQ(fresh->GetPercent(), 0);
    EXPECT_EQ(DarkTexels(*fresh->tex()), 0);
    Brush* restarted = MakePad();
    restarted->tex()->SetPixel(0, 0, Color::black());  // whatever the texture held, the file wins
    restarted->Init();
    EXPECT_EQ(restarted->blackCount(), 0);
    EXPECT_EQ(DarkTexels(*restarted->tex()), 0);
    // no stray temporary files beside the pad
    for (const auto& e : fs::directory_iterator(dirs->data / "Tmp")) EXPECT_EQ(e.path().filename(), "tex_brush");

    // a texture made unreadable has no raw data: the file is kept, not emptied
    restarted->DrawTex({100, 100, 0}, {100, 100, 0});
    restarted->Save();
    const std::string saved = testing_dirs::Get(PadFile());
    restarted->tex()->Apply(false, true);
    test::LogLines log;
    restarted->Save();
    restarted->Clear();
    EXPECT_EQ(log.CountAll({"[Brush]", "tex_brush", "not readable"}), 2u);
    EXPECT_EQ(testing_dirs::Get(PadFile()), saved);
    EXPECT_GT(restarted->blackCount(), 0);
}

TEST_F(BrushTest, AFileThatDoesNotFitThePadIsIgnoredAndKeptUntilTheNextWrite) {
    const size_t raw = 540u * 780u * 4u;
    struct Case {
        const char* name;
        size_t size;  // bytes of black; SIZE_MAX for a directory
    };
    const Case cases[] = {{"empty", 0},
                          {"a byte short", raw - 1},
                          {"a byte long", raw + 1},
                          {"another size", 256u * 256u * 4u},
                          {"a directory", SIZE_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(PadFile());
        fs::create_directories(PadFile().parent_path());
        if (c.size == SIZE_MAX) fs::create_directory(PadFile());
        else testing_dirs::Put(PadFile(), std::string(c.size, '\0'));
        test::LogLines log;
        Brush* pad = MakePad();
        pad->Init();
        EXPECT_EQ(log.CountAll({"[Brush]", "tex_brush", c.size == SIZE_MAX ? "directory" : "bytes"}), 1u);
        EXPECT_EQ(pad->blackCount(), 0);
        EXPECT_EQ(DarkTexels(*pad->tex()), 0);
        pad->DrawTex({50, 50, 0}, {50, 50, 0});
        EXPECT_GT(pad->blackCount(), 0);
        EXPECT_EQ(pad->blackCount(), DarkTexels(*pad->tex()));
        // untouched until a write
        if (c.size == SIZE_MAX) {
            EXPECT_TRUE(fs::is_directory(PadFile()));
            pad->Save();  // cannot replace a directory: logged, nothing lost
            EXPECT_EQ(log.CountAll({"[FileUtils]", "tex_brush"}), 1u);
            EXPECT_TRUE(fs::is_directory(PadFile()));
        } else {
            EXPECT_EQ(fs::file_size(PadFile()), c.size);
            pad->Save();
            EXPECT_EQ(fs::file_size(PadFile()), raw);
        }
        engine::Object::DestroyImmediate(pad->gameObject());
    }
}

// A child saves two pads in turn until it is killed at a seeded moment;
// whenever it dies, the file holds one of the two whole.
TEST_F(BrushTest, AKilledSaveLeavesOneOfTheTwoPadsWhole) {
    const Vector2 standard{400, 520};
    Brush* pad = MakePad(standard);
    pad->Init();
    pad->DrawTex({50, 50, 0}, {150, 200, 0});
    const std::vector<std::uint8_t> first = pad->tex()->GetRawTextureData();
    pad->Save();
    pad->DrawTex({20, 240, 0}, {180, 10, 0});
    const std::vector<std::uint8_t> second = pad->tex()->GetRawTextureData();
    ASSERT_NE(first, second);

    std::mt19937 rng(200);
    int seenSecond = 0;
    for (int moment = 0; moment < 200; ++moment) {
        const unsigned delay = std::uniform_int_distribution<unsigned>(0, 4000)(rng);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // each moment's child starts with the other pad
            for (int turn = moment;; ++turn) {
                pad->tex()->LoadRawTextureData(turn % 2 ? first : second);
                pad->Save();
            }
        }
        ::usleep(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        Brush* fresh = MakePad(standard);
        fresh->Init();
        const auto& loaded = fresh->tex()->GetRawTextureData();
        ASSERT_TRUE(loaded == first || loaded == second) << "moment " << moment << " after " << delay << " us";
        seenSecond += loaded == second;
        engine::Object::DestroyImmediate(fresh->gameObject());
    }
    // the kills fell at different stages of the saves
    EXPECT_GT(seenSecond, 0);
    EXPECT_LT(seenSecond, 200);
    // what the killed saves left beside the pad went with the next load; a
    // file stays only while its writer's pid runs again, for another process
    for (const auto& e : fs::directory_iterator(PadFile().parent_path())) {
        const std::string name = e.path().filename().string();
        if (name == "tex_brush") continue;
        ASSERT_EQ(name.rfind("tex_brush.tmp-", 0), 0u) << name;
        EXPECT_EQ(::kill(std::stoi(name.substr(14)), 0), 0) << name;
    }
}

}  // namespace
}  // namespace kez
