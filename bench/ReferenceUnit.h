#pragma once

#include <string_view>

namespace kez::bench {

// The binding layer's reference call: Work on a class that also has a
// property (Level), so that its members are found through the binder's
// lookup function. Script loops call u:Work(1.5, 2.5, 'tag').
struct Unit {
    double total = 0;
    int level = 3;
    double Work(double a, double b, std::string_view tag) {
        total += a * b + static_cast<double>(tag.size());
        return total;
    }
    int Level() const { return level; }
};

}  // namespace kez::bench
