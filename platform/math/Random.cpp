#include "platform/math/Random.h"

#include <chrono>

namespace engine {
namespace {

struct State {
    std::uint32_t x, y, z, w;
};

State seeded(std::uint32_t seed) {
    // Spreads one word over the four (the Mersenne-Twister initialisation step).
    State s;
    s.x = seed;
    s.y = s.x * 1812433253u + 1u;
    s.z = s.y * 1812433253u + 1u;
    s.w = s.z * 1812433253u + 1u;
    return s;
}

State& state() {
    static State s = seeded(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return s;
}

std::uint32_t next() {
    State& s = state();
    std::uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

}  // namespace

void Random::InitState(std::int32_t seed) { state() = seeded(static_cast<std::uint32_t>(seed)); }

float Random::value() {
    // 23 bits over 0..2^23-1 so that both 0 and 1 come out.
    return static_cast<float>(next() & 0x7FFFFFu) / 8388607.0f;
}

float Random::Range(float min, float max) {
    // This form gives the ends exactly at t = 0 and t = 1.
    const float t = value();
    return min * (1 - t) + max * t;
}

int Random::Range(int min, int max) {
    if (min == max) return min;
    const std::int64_t lo = min, hi = max;
    if (hi > lo) return static_cast<int>(lo + static_cast<std::int64_t>(next() % std::uint64_t(hi - lo)));
    return static_cast<int>(lo - static_cast<std::int64_t>(next() % std::uint64_t(lo - hi)));
}

}  // namespace engine
