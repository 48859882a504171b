#pragma once

#include <cstdint>

namespace engine {

// The engine's process-wide random numbers: a xorshift128 generator that
// InitState makes repeatable. Until the first InitState it runs from a seed
// taken from the clock at start-up. Main thread only.
class Random {
public:
    static void InitState(std::int32_t seed);

    // A float in [0, 1], both ends included.
    static float value();
    // A float in [min, max], both ends included; min and max may come in
    // either order.
    static float Range(float min, float max);
    // An integer in [min, max): the upper end is excluded, as the engine's
    // integer form does (Range(0, 3) gives 0, 1 or 2). Equal ends give min;
    // max below min gives a value in (max, min].
    static int Range(int min, int max);
};

}  // namespace engine
