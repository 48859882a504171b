// The grid path search: the worked cases, the refused grids and positions,
// and seeded grids against a breadth-first search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "worldmap/Astar.h"

namespace kez::test {
namespace {

using engine::Vector2;
using Grid = std::vector<std::vector<double>>;
using Path = std::vector<Vector2>;

// The string index is y and the character index is x, so "002" as the first row puts a 2 at x 2, y
// 0. Characters must be digits, one per cell.
Grid Parse(const std::vector<std::string>& rows) {
    Grid g;
    for (const std::string& r : rows) {
        g.emplace_back();
        for (char c : r) g.back().push_back(c - '0');
    }
    return g;
}

Path P(std::initializer_list<std::array<float, 2>> points) {
    Path p;
    for (auto [x, y] : points) p.emplace_back(x, y);
    return p;
}

std::string Text(const Path& p) {
    std::string s;
    for (const Vector2& v : p) s += "(" + std::to_string(int(v.x)) + ", " + std::to_string(int(v.y)) + ") ";
    return s;
}

TEST(Astar, WorkedCases) {
    struct Case {
        std::vector<std::string> grid;
        std::array<int, 2> s, e;
        const char* mode;
        Path want;
    };
    // Wanted paths list the start, the turning points and the goal, not the cells between: the
    // first "Four" case takes five steps but has three points. The 01/00 grids have a wall beside
    // the diagonal from (0, 0) to (1, 1): the plain modes go round through (0, 1), while the Free
    // modes pass the corner directly.
    const Case cases[] = {
        {{"000", "000"}, {1, 1}, {1, 1}, "Diagonal", P({{1, 1}})},
        {{"002", "000"}, {1, 1}, {2, 0}, "Diagonal", P({})},  // blocked goal: never reached
        {{"001", "000"}, {0, 0}, {2, 0}, "Diagonal", P({})},  // goal of 1: no search
        {{"000000"}, {0, 0}, {5, 0}, "Diagonal", P({{0, 0}, {5, 0}})},
        {{"0000", "1110", "0000"}, {0, 0}, {3, 2}, "Four", P({{0, 0}, {3, 0}, {3, 2}})},
        {{"000", "000", "000"}, {0, 0}, {2, 2}, "Diagonal", P({{0, 0}, {2, 2}})},
        {{"000", "010", "000"}, {0, 0}, {2, 2}, "Diagonal", P({{0, 0}, {2, 0}, {2, 2}})},
        {{"01", "00"}, {0, 0}, {1, 1}, "Diagonal", P({{0, 0}, {0, 1}, {1, 1}})},
        {{"01", "00"}, {0, 0}, {1, 1}, "Euclidean", P({{0, 0}, {0, 1}, {1, 1}})},
        {{"01", "00"}, {0, 0}, {1, 1}, "DiagonalFree", P({{0, 0}, {1, 1}})},
        {{"01", "00"}, {0, 0}, {1, 1}, "EuclideanFree", P({{0, 0}, {1, 1}})},
        {{"010", "010", "000"}, {0, 0}, {2, 0}, "", P({{0, 0}, {0, 2}, {2, 2}, {2, 0}})},
        // Not a shortest path: cells are closed when generated (7 steps where 6 suffice).
        {{"01000", "00010", "11000", "00001", "00100"},
         {4, 0},
         {0, 3},
         "Diagonal",
         P({{4, 0}, {2, 0}, {2, 3}, {0, 3}})},
    };
    Astar astar;
    for (const Case& c : cases) {
        const Path& got = astar.getPath(Parse(c.grid), c.s, c.e, c.mode);
        EXPECT_EQ(Text(got), Text(c.want)) << c.mode << " from " << c.s[0] << "," << c.s[1];
    }
    // Every search refills the same list.
    const Path* list = &astar.result;
    EXPECT_EQ(&astar.getPath(Parse({"000"}), {0, 0}, {2, 0}), list);
    // The last worked case left four points in the list, so a size of 2 shows that old points do
    // not survive a new search.
    EXPECT_EQ(astar.result.size(), 2u);
}

TEST(Astar, BadGridsAndPositionsGiveAnEmptyPathAndOneErrorLine) {
    struct Case {
        Grid grid;
        std::array<int, 2> s, e;
    };
    // In order: no rows, a row without cells, rows of unequal length, a negative start, then a
    // goal one past the last column and one past the last row.
    const Case cases[] = {
        {Grid{}, {0, 0}, {0, 0}},
        {Grid{{}}, {0, 0}, {0, 0}},
        {Grid{{0, 0, 0}, {0, 0}}, {0, 0}, {2, 0}},
        {Grid{{0, 0}, {0, 0}}, {-1, 0}, {1, 1}},
        {Grid{{0, 0}, {0, 0}}, {0, 0}, {2, 1}},
        {Grid{{0, 0}, {0, 0}}, {0, 0}, {1, 2}},
    };
    Astar astar;
    for (const Case& c : cases) {
        // A valid search first leaves two points, so the empty result below proves that a refused
        // call clears the previous path.
        astar.getPath(Grid{{0, 0}}, {0, 0}, {1, 0});
        ASSERT_EQ(astar.result.size(), 2u);
        std::vector<std::string> lines;
        // The listener fills a local vector by reference, so it is removed before that vector goes
        // out of scope; no ASSERT stands between adding and removing it.
        const auto id = engine::Debug::AddListener([&](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error && text.find("Astar") != std::string::npos) lines.push_back(text);
        });
        astar.getPath(c.grid, c.s, c.e);
        engine::Debug::RemoveListener(id);
        EXPECT_TRUE(astar.result.empty());
        EXPECT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
    }
    // Values are truncated toward zero: 0.7 is free, 1.9 is a wall of 1.
    EXPECT_EQ(astar.getPath(Grid{{0, 0.7, 0}}, {0, 0}, {2, 0}).size(), 2u);
    EXPECT_TRUE(astar.getPath(Grid{{0, 0, 1.9}}, {0, 0}, {2, 0}).empty());
}

// The length of a shortest path by breadth-first search, or -1.
int Shortest(const Grid& g, std::array<int, 2> s, std::array<int, 2> e, int family) {
    // Each move costs 1, diagonals too, and cells leave the queue in order of distance, so the
    // goal's distance is minimal when it is taken out. In dist, -1 also marks a cell as not
    // reached yet. The start is not tested for a wall, so the caller has to clear it.
    const int rows = int(g.size()), cols = int(g[0].size());
    auto free = [&](int x, int y) { return x >= 0 && y >= 0 && x < cols && y < rows && int(g[y][x]) == 0; };
    std::vector<int> dist(std::size_t(rows * cols), -1);
    std::deque<std::array<int, 2>> q{s};
    dist[std::size_t(s[1] * cols + s[0])] = 0;
    while (!q.empty()) {
        auto [x, y] = q.front();
        q.pop_front();
        if (x == e[0] && y == e[1]) return dist[std::size_t(y * cols + x)];
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                // Family 0 has no diagonals, 1 allows one only when both cells beside it are free,
                // and 2 allows it regardless. From (0, 0) to (1, 1) with a wall at (1, 0), only
                // family 2 steps straight across.
                if (dx != 0 && dy != 0) {
                    if (family == 0) continue;
                    if (family == 1 && !(free(x + dx, y) && free(x, y + dy))) continue;
                }
                const int nx = x + dx, ny = y + dy;
                if (!free(nx, ny) || dist[std::size_t(ny * cols + nx)] >= 0) continue;
                dist[std::size_t(ny * cols + nx)] = dist[std::size_t(y * cols + x)] + 1;
                q.push_back({nx, ny});
            }
        }
    }
    return -1;
}

TEST(Astar, SeededGridsAgainstABreadthFirstSearch) {
    // Indexed by the family number that Shortest takes, so the order of the names has to match its
    // rules.
    const char* const modes[] = {"Four", "Diagonal", "DiagonalFree"};
    std::mt19937 rng(77);
    Astar astar;
    int found = 0;
    for (int round = 0; round < 2000; ++round) {
        const int family = round % 3;
        const int rows = 4 + int(rng() % 9), cols = 4 + int(rng() % 9);
        Grid g(std::size_t(rows), std::vector<double>(std::size_t(cols), 0));
        for (auto& r : g)
            for (double& c : r) c = rng() % 100 < 30 ? 1 : 0;
        std::array<int, 2> s{int(rng() % cols), int(rng() % rows)}, e{int(rng() % cols), int(rng() % rows)};
        // Cleared after the walls are drawn, so a missing path means the goal is cut off. Start
        // and goal may coincide; the path then has one point and the leg loop does not run.
        g[std::size_t(s[1])][std::size_t(s[0])] = 0;
        g[std::size_t(e[1])][std::size_t(e[0])] = 0;
        const Path& path = astar.getPath(g, s, e, modes[family]);
        const int shortest = Shortest(g, s, e, family);
        const std::string where = "round " + std::to_string(round) + " " + modes[family] + ": " + Text(path);
        ASSERT_EQ(!path.empty(), shortest >= 0) << where;
        if (path.empty()) continue;
        ++found;
        ASSERT_EQ(int(path.front().x), s[0]) << where;
        ASSERT_EQ(int(path.front().y), s[1]) << where;
        ASSERT_EQ(int(path.back().x), e[0]) << where;
        ASSERT_EQ(int(path.back().y), e[1]) << where;
        int steps = 0;
        // No leg that moves has direction (0, 0), so the first one passes the comparison with its
        // predecessor.
        std::array<int, 2> previous{0, 0};
        for (std::size_t i = 1; i < path.size(); ++i) {
            int x = int(path[i - 1].x), y = int(path[i - 1].y);
            const int dx = int(path[i].x) - x, dy = int(path[i].y) - y;
            const int len = std::max(std::abs(dx), std::abs(dy));
            ASSERT_TRUE(dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy)) << "a bent leg, " << where;
            ASSERT_TRUE(family != 0 || dx == 0 || dy == 0) << "a diagonal in four-neighbour mode, " << where;
            const std::array<int, 2> dir{(dx > 0) - (dx < 0), (dy > 0) - (dy < 0)};
            ASSERT_NE(dir, previous) << "neighbouring legs of one direction, " << where;
            previous = dir;
            // Walks the leg cell by cell, since the path names only its turning points. When the
            // corners are tested, x and y still hold the cell being left.
            for (int k = 0; k < len; ++k) {
                if (family == 1 && dir[0] != 0 && dir[1] != 0) {
                    ASSERT_EQ(g[std::size_t(y)][std::size_t(x + dir[0])], 0) << "a cut corner, " << where;
                    ASSERT_EQ(g[std::size_t(y + dir[1])][std::size_t(x)], 0) << "a cut corner, " << where;
                }
                x += dir[0];
                y += dir[1];
                ASSERT_EQ(g[std::size_t(y)][std::size_t(x)], 0) << "through a wall, " << where;
            }
            steps += len;
        }
        // Not an equality: closing cells on generation can give a longer route, so the
        // breadth-first length is only a lower bound.
        EXPECT_GE(steps, shortest) << where;
    }
    // Rounds without a path skip the leg checks, so this makes sure that more than half of the
    // 2000 went through them.
    EXPECT_GT(found, 1000);
}

}  // namespace
}  // namespace kez::test
