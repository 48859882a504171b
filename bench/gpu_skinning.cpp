// GPU-skinned models: 2,000 models in 8 resource sets stepped for 600
// frames (the shared clocks, culling spheres, material values, per-renderer
// property blocks and, for half of them, root motion), beside a plain loop
// that writes the same values into flat arrays. Prints the ratio (goal: at
// most 4x) and the allocations per frame once steady (goal: 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "characters/skinning/VosselPlayerMono.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"

namespace {

using namespace kez;

// Build creates the models: all share one mesh and one material, and each of the 8 sets has its
// own animation and texture. Frame advances engine time once and then updates every player. Plain
// repeats the outcome with vectors and simple arithmetic, using the same grid, clip length, step
// and root motion. Both benchmarks step 600 frames per iteration, so their times compare directly,
// and main prints the ratio and the allocation figure that BM_VosselPlayers leaves in a global.
constexpr int kSets = 8, kPerSet = 250, kFrames = 600, kBones = 20, kFps = 30;
constexpr float kLength = 1;
// At 60 steps a second and 30 clip frames a second, each clip frame lasts two steps. The
// one-second clip loops every 60 steps, ten times per iteration.
constexpr float kDt = 1.f / 60;

std::shared_ptr<VosselClip> MakeClip(const std::string& name, bool rootMotion, int segmentation) {
    auto c = std::make_shared<VosselClip>();
    c->name = name;
    c->length = kLength;
    c->fps = kFps;
    c->wrapMode = VosselWrapMode::Loop;
    c->pixelSegmentation = segmentation;
    c->rootMotionEnabled = rootMotion;
    const int frames = static_cast<int>(kLength * kFps);
    c->frames.resize(std::size_t(frames));
    for (int f = 0; f < frames; ++f) {
        VosselFrame& frame = c->frames[std::size_t(f)];
        // One 4 x 4 matrix per bone: 20 x 16 = 320 floats per frame, zeroed first so that only the
        // nonzero elements need setting.
        frame.matrices_float.assign(std::size_t(kBones) * 16, 0.f);
        for (int b = 0; b < kBones; ++b) {
            float* m = frame.matrices_float.data() + 16 * b;
            // An identity matrix plus an offset in elements 12 and 13: frame 10, bone 3 gets 0.1
            // and 3.
            m[0] = m[5] = m[10] = m[15] = 1;
            m[12] = 0.01f * float(f);
            m[13] = float(b);
        }
        // With root motion, each clip frame moves the model 0.05 and turns it 1 degree about Y, or
        // 30 degrees per loop.
        frame.rootMotionDeltaPositionL = rootMotion ? 0.05f : 0;
        frame.rootMotionDeltaRotation = engine::Quaternion::Euler(0, rootMotion ? 1.f : 0.f, 0);
    }
    return c;
}

std::shared_ptr<VosselAnimation> MakeAnim(int set) {
    auto a = std::make_shared<VosselAnimation>();
    a->guid = "bench-" + std::to_string(set);
    a->bones.resize(kBones);
    // Makes a single chain in which each bone hangs from the one before; bone 0 gets parent -1 and
    // is the root.
    for (int b = 0; b < kBones; ++b) a->bones[std::size_t(b)].parentBoneIndex = b - 1;
    a->bonesChainLength = 3 * kBones;
    // The walk clip's pixels start at 30 x 60 = 1800, right after those of the idle clip, which
    // fill 0 to 1799.
    a->clips = {MakeClip("idle", false, 0), MakeClip("walk", true, kFps * 3 * kBones)};
    a->textureWidth = 256;
    // Rounds up to whole rows: two clips need 2 x 30 x 60 = 3600 pixels, and (3600 + 255) / 256 =
    // 15 rows hold 3840.
    a->textureHeight = (2 * kFps * 3 * kBones + 255) / 256;
    a->lodDistances = {20, 40};
    return a;
}

struct Scene {
    // Non-owning pointers taken from the components; they are not to be used after
    // PlayerLoop::Reset.
    std::vector<VosselPlayer*> players;
};

Scene Build() {
    Scene s;
    auto mesh = std::make_shared<engine::Mesh>();
    auto material = std::make_shared<engine::Material>();
    for (int set = 0; set < kSets; ++set) {
        auto anim = MakeAnim(set);
        auto texture = std::make_shared<engine::Texture2D>(anim->textureWidth, anim->textureHeight,
                                                           engine::TextureFormat::RGBAHalf, false, true);
        for (int i = 0; i < kPerSet; ++i) {
            auto* go = engine::GameObject::Create("Unit");
            // Lays each set out in 5 rows of 50, with sets 10 apart in z: model 120 of set 2
            // stands at x = 20, z = 22. Plain uses the same formula.
            go->transform()->SetPosition({float(i % 50), 0, float(set * 10 + i / 50)});
            auto* m = go->AddComponent<VosselPlayerMono>();
            // Odd models move by root motion and play "walk" below, even ones stay on "idle",
            // which gives 1,000 of each.
            m->rootMotionEnabled = i % 2 == 1;
            m->cullingMode = VOsselCullingMode::AlwaysAnimate;
            m->Init(anim, mesh, material, texture);
            m->PlayAnimation(i % 2 == 1 ? "walk" : "idle", false, 0);
            s.players.push_back(m->Player());
        }
    }
    return s;
}

// Time advances before any player updates, so all players in a step see the same engine time.
void Frame(const Scene& s) {
    engine::Time::BeginFrame(kDt);
    for (VosselPlayer* p : s.players) p->Update(kDt);
}

double g_skinningAllocations = 0;

void BM_VosselPlayers(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    const Scene s = Build();
    // Sixty steps are one full second, so the warm-up takes every model through a complete loop of
    // its clip before allocations are counted.
    for (int i = 0; i < 60; ++i) Frame(s);  // steady: every block holds its values
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        for (int f = 0; f < kFrames; ++f) Frame(s);
        allocations += g_allocations.load() - before;
        frames += kFrames;
    }
    g_skinningAllocations = double(allocations) / double(frames);
    // A rate counter is divided by the elapsed seconds, and the division by 1000 turns that into
    // milliseconds: 1,200,000 updates in 0.3 s read as 4,000 models per ms.
    state.counters["models_per_ms"] = benchmark::Counter(
        double(kSets * kPerSet) * double(kFrames) * double(state.iterations()) / 1000, benchmark::Counter::kIsRate);
    engine::PlayerLoop::Reset();
}

// ---- the same values into flat arrays -----------------------------------------

struct Q {
    float x, y, z, w;
};
struct V {
    float x, y, z;
};
// Quaternion product with w as the scalar part. Used with Rotate, the result applies b first and
// then a.
inline Q Mul(Q a, Q b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Rotates without building a matrix: t = 2 (u x v), and the result is v + w t + u x t. It requires
// a unit quaternion. A quarter turn about Y, (0, 0.7071, 0, 0.7071), takes (0, 0, 1) to (1, 0, 0).
inline V Rotate(Q q, V v) {
    const V u{q.x, q.y, q.z};
    const V t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z), 2 * (u.x * v.y - u.y * v.x)};
    return {v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
            v.z + q.w * t.z + (u.x * t.y - u.y * t.x)};
}
// Expects a nonzero quaternion, as it divides by the length.
inline Q Normalize(Q q) {
    const float m = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / m, q.y / m, q.z / m, q.w / m};
}

struct PlainSet {
    double clock = 0;
    float texSize[4] = {256, 8, 60, 0};
};

// Per model: its position and rotation, sphere, frame vector and root matrix;
// per set: the clock; per frame of the clip: the root inverse and the motion.
struct Plain {
    std::vector<PlainSet> sets = std::vector<PlainSet>(kSets);
    std::vector<float> spheres = std::vector<float>(kSets * kPerSet * 4);
    std::vector<V> position = std::vector<V>(kSets * kPerSet);
    std::vector<Q> rotation = std::vector<Q>(kSets * kPerSet, Q{0, 0, 0, 1});
    std::vector<float> frameVec = std::vector<float>(kSets * kPerSet * 4);
    std::vector<float> rootMatrix = std::vector<float>(kSets * kPerSet * 16);
    // Starts at -1, which no clip frame equals, so the motion of the first frame reached is
    // applied.
    std::vector<int> rootFrame = std::vector<int>(kSets * kPerSet, -1);
    std::vector<float> matrices = std::vector<float>(kFps * 16, 0.f);
    std::vector<float> deltaL = std::vector<float>(kFps, 0.05f);
    std::vector<Q> deltaQ = std::vector<Q>(kFps, Q{0, 0, 0, 1});
    // Sine and cosine of half a degree: a turn of 1 degree about Y, the same as each frame of the
    // walk clip.
    std::vector<Q> deltaRotation = std::vector<Q>(kFps, Q{0, 0.00872654f, 0, 0.999962f});
    Plain() {
        for (int i = 0; i < kSets * kPerSet; ++i)
            position[std::size_t(i)] = {float(i % 50), 0, float((i / kPerSet) * 10 + (i % kPerSet) / 50)};
    }
    // Per set, advances the clock, writes all spheres, then picks the frame and applies root
    // motion. Spheres are written first, so they hold the positions from before this step's
    // motion.
    void Frame() {
        for (int set = 0; set < kSets; ++set) {
            PlainSet& s = sets[std::size_t(set)];
            s.clock += kDt;
            for (int i = set * kPerSet; i < (set + 1) * kPerSet; ++i) {
                float* sp = &spheres[std::size_t(4 * i)];
                const V& p = position[std::size_t(i)];
                sp[0] = p.x, sp[1] = p.y, sp[2] = p.z, sp[3] = 1;
            }
            // Wraps the clock into one clip length: at 2.25 s, 2.25 - 2 x 1 = 0.25.
            const double m = s.clock - std::floor(s.clock / kLength) * kLength;
            for (int i = set * kPerSet; i < (set + 1) * kPerSet; ++i) {
                // 0.25 s gives frame 7.5. The cap at 29 keeps the last half frame, such as 29.5,
                // from going past the final entry, which also bounds the index f below.
                const float frame = std::min(float(m * kFps), float(kFps - 1));
                float* v = &frameVec[std::size_t(4 * i)];
                // The second value is the clip's first pixel: 1800 for walkers, 0 for the others,
                // matching pixelSegmentation in MakeAnim.
                v[0] = frame, v[1] = (i % 2) ? float(kFps * 60) : 0.f, v[2] = 0, v[3] = 0;
                if (i % 2 == 0) continue;
                const int f = int(frame);
                const float* src = &matrices[std::size_t(16 * f)];
                float* dst = &rootMatrix[std::size_t(16 * i)];
                for (int k = 0; k < 16; ++k) dst[k] = src[k];
                // Two steps fall on each clip frame, so without this check the motion of every
                // frame would be applied twice. The matrix copy above runs on each step
                // regardless.
                if (f == rootFrame[std::size_t(i)]) continue;
                rootFrame[std::size_t(i)] = f;
                Q& r = rotation[std::size_t(i)];
                // Turns the forward axis by the model's rotation as it was before this step; the
                // rotation itself is updated only after the position.
                const V d = Rotate(deltaQ[std::size_t(f)], Rotate(r, V{0, 0, 1}));
                V& p = position[std::size_t(i)];
                const float l = deltaL[std::size_t(f)];
                p = {p.x + d.x * l, p.y + d.y * l, p.z + d.z * l};
                // Multiplying on the right turns the model about its own axes. Normalizing stops
                // rounding errors from building up over thousands of products, which Rotate would
                // turn into scaling.
                r = Normalize(Mul(r, deltaRotation[std::size_t(f)]));
            }
        }
    }
};

void BM_PlainArrays(benchmark::State& state) {
    Plain p;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) p.Frame();
        // Exposes the buffers to the compiler so that it cannot drop the stores made in Frame.
        benchmark::DoNotOptimize(p.frameVec.data());
        benchmark::DoNotOptimize(p.position.data());
    }
    state.counters["models_per_ms"] = benchmark::Counter(
        double(kSets * kPerSet) * double(kFrames) * double(state.iterations()) / 1000, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_VosselPlayers)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainArrays)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_VosselPlayers", "BM_PlainArrays", "GPU-skinned models / flat arrays", 4);
    // Has to follow RunInterleaved, which runs the benchmark that sets the value; repeated runs
    // overwrite it, so this is the last one's.
    std::printf("allocations per frame once steady: %.3f (goal 0)\n", g_skinningAllocations);
    return 0;
}
