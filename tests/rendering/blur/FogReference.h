#pragma once

// The bit-packed fog written straight from its rules, for the painter's test
// and benchmark.

#include <unordered_set>
#include <vector>

#include "platform/math/Color.h"

namespace kez::test {

// The bit-packed fog as written from its rules, on an array kept between calls.
struct ReferenceFog {
    std::vector<engine::Color> colors;
    void Paint(const std::vector<int>& datas, const std::unordered_set<long long>* tmp, int fogWidth, int ratio,
               int per, int perLine, int finalNumber, engine::Color closed, engine::Color temporary,
               engine::Color open) {
        const int a = fogWidth * ratio;
        if (colors.size() != static_cast<std::size_t>(a * a))
            colors.assign(static_cast<std::size_t>(a * a), engine::Color());
        for (int i = 0; i < static_cast<int>(datas.size()); ++i) {
            const int y = i / perLine;
            const int x0 = per * (i % perLine);
            const int bits = (finalNumber != 0 && (i + 1) % perLine == 0) ? finalNumber : per;
            for (int j = 0; j < bits; ++j) {
                const int x = x0 + j;
                const bool set = j < 31 && (datas[static_cast<std::size_t>(i)] & (1 << j)) > 0;
                engine::Color c = set ? open : (tmp != nullptr && tmp->contains(y + fogWidth * x)) ? temporary : closed;
                for (int ky = 0; ky < ratio; ++ky)
                    for (int kx = 0; kx < ratio; ++kx) {
                        const int px = ratio * x + kx, py = ratio * y + ky;
                        if (px < a && py < a) colors[static_cast<std::size_t>(py * a + px)] = c;
                    }
            }
        }
    }
};

}  // namespace kez::test
