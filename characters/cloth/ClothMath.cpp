/*
 * Finds a quadratic's real roots, the smaller first when a is positive: 1, -3, 2 gives d = 1 and
 * roots 1 and 2.
 */
#include "characters/cloth/ClothMath.h"

#include <cmath>

namespace kez::SimpleCloth {

bool ClothMath::QuadraticEquation(float a, float b, float c, float& root1, float& root2) {
    root1 = root2 = 0;
    if (a == 0) {
        if (b == 0) return false;
        root1 = root2 = -c / b;
        return true;
    }
    const float d = b * b - 4 * a * c;
    if (d < 0) return false;
    const float s = std::sqrt(d);
    root1 = (-b - s) / (2 * a);
    root2 = (-b + s) / (2 * a);
    return true;
}

}  // namespace kez::SimpleCloth
