#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Vector2.h"

namespace kez {

// Best-first path search on a grid of cells (0 free, anything else blocked)
// over four or eight neighbours, with the Chebyshev distance as step cost and
// heuristic. A cell is closed when it is generated, and the earliest open
// node of the smallest f is expanded first, so the path found is not always
// a shortest one. The result holds the start, every cell where the direction
// of travel changes, and the goal. Nodes, the generated-cell marks and the
// open list keep their storage from one search to the next. Main thread only.
class Astar {
public:
    // A search node; `p` is the index of the node it was generated from (-1
    // for the start).
    struct AObject {
        int x = 0, y = 0;
        double f = 0, g = 0;
        int v = 0;
        int p = -1;
        bool used = false;
    };

    // The path of the last search: the same list, cleared and refilled by
    // every search.
    std::vector<engine::Vector2> result;

    // The grid conversion: BeginGrid, then every cell. Refused (with one
    // error line, and an empty result from the search) for no rows or columns.
    bool BeginGrid(int rows, int cols);
    // The integer part of `value` (toward zero, clamped to the int range).
    void SetCell(int x, int y, double value);
    // Refuses the grid being converted: logs "Astar" error `reason`, clears
    // `result`; the search is not run.
    void RefuseGrid(std::string_view reason);
    int rows() const { return row; }
    int cols() const { return col; }

    // The search on the converted grid from s to e ({x, y}, 0-based) in mode
    // `f` ("Diagonal", "Euclidean", "DiagonalFree", "EuclideanFree", or any
    // other text for four neighbours). A start or goal outside the grid is
    // refused like a bad grid.
    const std::vector<engine::Vector2>& getPath(std::array<int, 2> s, std::array<int, 2> e, std::string_view f);
    // Converts rows of numbers (row 0 first, each as long as the first at
    // least) and searches; an absent mode is "Diagonal".
    const std::vector<engine::Vector2>& getPath(const std::vector<std::vector<double>>& grid, std::array<int, 2> s,
                                                std::array<int, 2> e, std::string_view f = "Diagonal");

    // Nodes made so far (the pool only grows).
    std::size_t poolSize() const { return objPool_.size(); }

private:
    enum class Diagonals { None, NoCornerCut, Free };

    int Cell(int x, int y) const { return cells_[std::size_t(y) * std::size_t(col) + std::size_t(x)]; }
    bool Free(int x, int y) const { return x >= 0 && y >= 0 && x < col && y < row && Cell(x, y) == 0; }
    void LogRefusal(std::string_view reason);
    int TakeNode(int x, int y);
    void Generate(int parent, int x, int y, const AObject& goal);
    void Expand(int node, Diagonals mode, const AObject& goal);
    void BuildPath(int node);
    void PushOpen(int node);
    int PopOpen();
    void ClearOpen();

    std::vector<int> cells_;
    bool gridOk_ = false;
    int row = 0, col = 0;
    std::vector<AObject> objPool_;
    std::size_t objPoolUsed_ = 0;
    // The generation mark of each cell: equal to `generation_` once generated.
    std::vector<std::uint32_t> list;
    std::uint32_t generation_ = 0;
    // The open list as one first-in first-out chain per f (f is a whole
    // number; from the grid's cell count on, one chain holds all): the head
    // of the lowest chain is the earliest node of the smallest f, the node
    // that a scan of the list in order would pick.
    std::vector<int> openNext_;
    std::vector<int> chainHead_, chainTail_;
    int lowestChain_ = 0, highestChain_ = -1;
    std::size_t openCount_ = 0;
};

}  // namespace kez
