// Ray casts through the physics queries (a bounding-volume tree over the
// colliders' world boxes) beside a brute-force loop that tests every shape
// for every ray, on the same 2,000 colliders (boxes, spheres and capsules,
// turned and scaled, in a 200 m cube) and the same 100,000 rays. Prints
// both times and the ratio (goal: at most 1x); both find the same hits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "FastestRatio.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace {

using namespace engine;

constexpr int kColliders = 2000;
constexpr int kRays = 100000;

struct Scene {
    std::vector<Collider*> colliders;
    std::vector<detail::WorldShape> shapes;
    std::vector<Ray> rays;
};

// Builds the scene once from a fixed seed; both benchmarks share the one static result, so they
// cast the same rays at the same shapes.
Scene& World() {
    static Scene s = [] {
        Scene w;
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(-100, 100), size(0.5f, 4), angle(0, 360), unit(-1, 1);
        for (int i = 0; i < kColliders; ++i) {
            GameObject* go = GameObject::Create("c" + std::to_string(i));
            go->transform()->SetPosition({pos(rng), pos(rng), pos(rng)});
            go->transform()->SetRotation(Quaternion::Euler(angle(rng), angle(rng), angle(rng)));
            Collider* c = nullptr;
            // The three shapes take turns: 667 boxes, 667 spheres and 666 capsules.
            if (i % 3 == 0) {
                auto* b = go->AddComponent<BoxCollider>();
                b->SetSize({size(rng), size(rng), size(rng)});
                c = b;
            } else if (i % 3 == 1) {
                auto* s = go->AddComponent<SphereCollider>();
                s->SetRadius(size(rng) / 2);
                c = s;
            } else {
                auto* k = go->AddComponent<CapsuleCollider>();
                k->SetRadius(size(rng) / 4);
                k->SetHeight(size(rng) * 2);
                c = k;
            }
            w.colliders.push_back(c);
            // Copied out after the transform and size are set; a collider moved later would leave
            // the brute-force side with an old shape.
            w.shapes.push_back(c->worldShape());
        }
        for (int i = 0; i < kRays; ++i)
            w.rays.emplace_back(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(unit(rng), unit(rng), unit(rng)));
        return w;
    }();
    return s;
}

void BM_RaycastTree(benchmark::State& state) {
    Scene& w = World();
    int hits = 0;
    for (auto _ : state) {
        // Cleared per iteration, so the counter holds the hits of one pass over the rays, not a
        // sum over iterations.
        hits = 0;
        for (const Ray& ray : w.rays) {
            RaycastHit hit;
            hits += Physics::Raycast(ray, hit);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

void BM_RaycastBruteForce(benchmark::State& state) {
    Scene& w = World();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& ray : w.rays) {
            float nearest = Physics::kInfinity;
            bool found = false;
            for (const detail::WorldShape& s : w.shapes) {
                detail::ShapeHit h;
                // nearest goes in as the limit and shrinks with each hit: after one at 30 and one
                // at 12, a shape at 20 no longer counts. The loop relies on RaycastShape returning
                // true only for hits within that limit, since it overwrites nearest without
                // comparing.
                if (detail::RaycastShape(s, ray, nearest, h)) nearest = h.distance, found = true;
            }
            hits += found;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

// One iteration is already 100,000 rays, and for the brute-force loop 2,000 * 100,000 = 200
// million shape tests, so a single iteration is repeated three times and the fastest reported as
// "min".
void Slow(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", kez_bench::fastest);
}

BENCHMARK(BM_RaycastTree)->Apply(Slow);
BENCHMARK(BM_RaycastBruteForce)->Apply(Slow);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter r;
    kez_bench::RunInterleaved(argc, argv, r);
    auto tree = r.counters["BM_RaycastTree"]["hits"], brute = r.counters["BM_RaycastBruteForce"]["hits"];
    // Compares how many rays hit something on each side; a difference means the two times are not
    // for the same work.
    if (tree != brute) std::printf("hits differ: tree %.0f, brute force %.0f\n", tree, brute);
    r.PrintRatio("BM_RaycastTree", "BM_RaycastBruteForce", "tree / brute force", 1.0);
}
