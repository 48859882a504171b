/*
 * Searches a grid for a path between two cells and reduces it to its turning points. BeginGrid and
 * SetCell load the grid; getPath then pushes the start and keeps expanding the open node of
 * smallest f until the goal is popped or the open list is empty. BuildPath follows the parent
 * links back from the goal. Nodes are known by their index in a pool that is reused from the start
 * by each search, so an index has no meaning after its search.
 */
#include "worldmap/Astar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/KEZLog.h"

namespace kez {

namespace {

int Chebyshev(int ax, int ay, int bx, int by) { return std::max(std::abs(ax - bx), std::abs(ay - by)); }

}  // namespace

bool Astar::BeginGrid(int rows, int cols) {
    result.clear();
    gridOk_ = false;
    if (rows <= 0 || cols <= 0) {
        RefuseGrid("the grid has no rows or no columns");
        return false;
    }
    row = rows;
    col = cols;
    // Cells start free and the grid counts as usable from here on, so a caller that meets bad data
    // while filling it must call RefuseGrid.
    cells_.assign(std::size_t(rows) * std::size_t(cols), 0);
    gridOk_ = true;
    return true;
}

void Astar::SetCell(int x, int y, double value) {
    int cell = 0;
    // Converting NaN or a value outside the int range would be undefined, so these are caught
    // first. NaN becomes a blocked cell, while 0.7 and -0.7 both become 0 and are free.
    if (std::isnan(value) || value >= double(INT_MAX)) cell = INT_MAX;
    else if (value <= double(INT_MIN)) cell = INT_MIN;
    else cell = int(value);
    cells_[std::size_t(y) * std::size_t(col) + std::size_t(x)] = cell;
}

// Closes the grid to searches until the next BeginGrid, whereas LogRefusal alone drops one search
// and leaves the grid usable.
void Astar::RefuseGrid(std::string_view reason) {
    gridOk_ = false;
    LogRefusal(reason);
}

void Astar::LogRefusal(std::string_view reason) {
    result.clear();
    KEZLog::Error("Astar", "getPath: {0}", std::string(reason));
}

int Astar::TakeNode(int x, int y) {
    if (objPoolUsed_ == objPool_.size()) objPool_.emplace_back();
    const int index = int(objPoolUsed_++);
    objPool_[std::size_t(index)] = AObject{x, y, 0, 0, x + y * col, -1, false};
    return index;
}

void Astar::PushOpen(int node) {
    const int cap = col * row;
    const double f = objPool_[std::size_t(node)].f;
    // Chains run from 0 to the cell count. On a 10 x 10 grid, f 7 goes to chain 7, while f 100 and
    // above share chain 100, where order of arrival alone decides.
    const int key = f < double(cap) ? int(f) : cap;
    if (openNext_.size() < objPool_.size()) openNext_.resize(objPool_.size());
    openNext_[std::size_t(node)] = -1;
    const std::size_t k = std::size_t(key);
    if (chainTail_[k] < 0) chainHead_[k] = node;
    else openNext_[std::size_t(chainTail_[k])] = node;
    chainTail_[k] = node;
    lowestChain_ = std::min(lowestChain_, key);
    highestChain_ = std::max(highestChain_, key);
    ++openCount_;
}

// Needs a non-empty open list, or the scan for a filled chain would run past the end.
int Astar::PopOpen() {
    while (chainHead_[std::size_t(lowestChain_)] < 0) ++lowestChain_;
    const std::size_t k = std::size_t(lowestChain_);
    const int node = chainHead_[k];
    chainHead_[k] = openNext_[std::size_t(node)];
    if (chainHead_[k] < 0) chainTail_[k] = -1;
    --openCount_;
    return node;
}

void Astar::ClearOpen() {
    // Chains outside this range are already empty. A search that reached its goal can leave nodes
    // inside it.
    for (int k = lowestChain_; k <= highestChain_; ++k) chainHead_[std::size_t(k)] = chainTail_[std::size_t(k)] = -1;
    lowestChain_ = col * row;
    highestChain_ = -1;
    openCount_ = 0;
}

void Astar::Generate(int parent, int x, int y, const AObject& goal) {
    const std::size_t key = std::size_t(x) + std::size_t(y) * std::size_t(col);
    // The first parent to reach a cell keeps it; a later one is ignored whatever its g.
    if (list[key] == generation_) return;
    const int d = TakeNode(x, y);
    // Both references are taken after TakeNode, because growing the pool may move its nodes.
    AObject& node = objPool_[std::size_t(d)];
    const AObject& from = objPool_[std::size_t(parent)];
    node.p = parent;
    node.g = from.g + Chebyshev(x, y, from.x, from.y);
    // Every step costs 1, diagonals included. From start (0, 0) to goal (3, 1), the neighbour (1,
    // 0) gets g 1 and the estimate max(2, 1) = 2, so f is 3.
    node.f = node.g + Chebyshev(x, y, goal.x, goal.y);
    list[key] = generation_;
    PushOpen(d);
}

void Astar::Expand(int c, Diagonals mode, const AObject& goal) {
    const int x = objPool_[std::size_t(c)].x, y = objPool_[std::size_t(c)].y;
    const bool n = Free(x, y - 1), e = Free(x + 1, y), s = Free(x, y + 1), w = Free(x - 1, y);
    // This fixed order settles ties, since nodes of equal f below the cell count are popped in the
    // order they were generated.
    if (n) Generate(c, x, y - 1, goal);
    if (e) Generate(c, x + 1, y, goal);
    if (s) Generate(c, x, y + 1, goal);
    if (w) Generate(c, x - 1, y, goal);
    if (mode == Diagonals::NoCornerCut) {
        // A diagonal needs both cells beside it free: (2, 2) to (3, 1) needs (2, 1) and (3, 2).
        if (n && e && Free(x + 1, y - 1)) Generate(c, x + 1, y - 1, goal);
        if (n && w && Free(x - 1, y - 1)) Generate(c, x - 1, y - 1, goal);
        if (s && e && Free(x + 1, y + 1)) Generate(c, x + 1, y + 1, goal);
        if (s && w && Free(x - 1, y + 1)) Generate(c, x - 1, y + 1, goal);
    } else if (mode == Diagonals::Free) {
        if (Free(x + 1, y - 1)) Generate(c, x + 1, y - 1, goal);
        if (Free(x + 1, y + 1)) Generate(c, x + 1, y + 1, goal);
        if (Free(x - 1, y - 1)) Generate(c, x - 1, y - 1, goal);
        if (Free(x - 1, y + 1)) Generate(c, x - 1, y + 1, goal);
    }
}

void Astar::BuildPath(int node) {
    double d = 999;
    for (int at = node; at >= 0; at = objPool_[std::size_t(at)].p) {
        const AObject& c = objPool_[std::size_t(at)];
        if (c.p < 0) {
            result.emplace_back(float(c.x), float(c.y));
            break;
        }
        const AObject& p = objPool_[std::size_t(c.p)];
        // The direction key is 888 for vertical, 0 for horizontal and 100 or -100 for diagonal
        // steps; neighbours differ by at most 1, so the integer division is exact. For (0, 0), (1,
        // 0), (2, 0), (3, 1), walking back gives 100, 0, 0: (3, 1) and (2, 0) are kept, (1, 0) is
        // dropped, and the start is added last.
        const double l = c.x == p.x ? 888.0 : double((p.y - c.y) / (p.x - c.x)) * 100;
        if (std::abs(d - l) > 0.001) {
            result.emplace_back(float(c.x), float(c.y));
            d = l;
        }
    }
    std::reverse(result.begin(), result.end());
}

const std::vector<engine::Vector2>& Astar::getPath(std::array<int, 2> s, std::array<int, 2> e, std::string_view f) {
    result.clear();
    if (!gridOk_) return result;
    auto inside = [this](std::array<int, 2> p) { return p[0] >= 0 && p[1] >= 0 && p[0] < col && p[1] < row; };
    if (!inside(s) || !inside(e)) {
        LogRefusal("the start (" + std::to_string(s[0]) + ", " + std::to_string(s[1]) + ") or the goal (" +
                   std::to_string(e[0]) + ", " + std::to_string(e[1]) + ") lies outside the grid of " +
                   std::to_string(col) + " x " + std::to_string(row) + " cells");
        return result;
    }
    if (Cell(e[0], e[1]) == 1) return result;
    const Diagonals mode = f == "Diagonal" || f == "Euclidean"           ? Diagonals::NoCornerCut
                           : f == "DiagonalFree" || f == "EuclideanFree" ? Diagonals::Free
                                                                         : Diagonals::None;
    // A new generation clears the marks; on wrap-around they are cleared for real.
    if (list.size() != cells_.size() || ++generation_ == 0) {
        list.assign(cells_.size(), 0);
        generation_ = 1;
    }
    if (chainHead_.size() != cells_.size() + 1) {
        chainHead_.assign(cells_.size() + 1, -1);
        chainTail_.assign(cells_.size() + 1, -1);
        // Keeps ClearOpen from using a chain range that belonged to a grid of another size.
        highestChain_ = -1;
    }
    ClearOpen();
    const AObject goal{e[0], e[1], 0, 0, e[0] + e[1] * col, -1, false};
    PushOpen(TakeNode(s[0], s[1]));
    while (openCount_ > 0) {
        const int c = PopOpen();
        if (objPool_[std::size_t(c)].v == goal.v) {
            BuildPath(c);
            break;
        }
        Expand(c, mode, goal);
    }
    ClearOpen();
    objPoolUsed_ = 0;
    return result;
}

const std::vector<engine::Vector2>& Astar::getPath(const std::vector<std::vector<double>>& grid, std::array<int, 2> s,
                                                   std::array<int, 2> e, std::string_view f) {
    const int rows = int(grid.size());
    if (!BeginGrid(rows, rows > 0 ? int(grid[0].size()) : 0)) return result;
    for (int y = 0; y < rows; ++y) {
        const std::vector<double>& r = grid[std::size_t(y)];
        // A longer row is accepted and its extra cells are ignored.
        if (int(r.size()) < col) {
            RefuseGrid("row " + std::to_string(y) + " is shorter than the first row");
            return result;
        }
        for (int x = 0; x < col; ++x) SetCell(x, y, r[std::size_t(x)]);
    }
    return getPath(s, e, f);
}

}  // namespace kez
