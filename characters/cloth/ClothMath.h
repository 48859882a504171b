#pragma once

#include "platform/math/Vector3.h"

namespace kez::SimpleCloth {

// Helpers shared by the cloth colliders.
struct ClothMath {
    // Roots of a x² + b x + c = 0: (−b ∓ √(b² − 4ac)) / 2a, or −c/b twice when
    // a is 0. False (both roots 0) when there is no real root, or when a and b
    // are both 0.
    static bool QuadraticEquation(float a, float b, float c, float& root1, float& root2);

    // v's direction, or fallback when v is too short to have one.
    static engine::Vector3 DirectionOr(engine::Vector3 v, engine::Vector3 fallback) {
        engine::Vector3 n = v.normalized();
        return n.sqrMagnitude() > 0 ? n : fallback;
    }

    // Moves the ends of an edge so that its point at parameter s (0 at A, 1 at
    // B) moves by exactly push: each end takes its weight's share.
    static void SpreadPush(engine::Vector3& a, engine::Vector3& b, float s, engine::Vector3 push) {
        const float wa = 1 - s, wb = s, k = wa * wa + wb * wb;
        a += push * (wa / k);
        b += push * (wb / k);
    }
};

}  // namespace kez::SimpleCloth
