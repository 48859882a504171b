/*
 * Checks how a set of owned cells is traced into closed outline loops, one build at a time. The
 * cell bitmap is shared static state, so a test first sizes it through the manager, then makes an
 * item for a window of it, adds tiles and takes the loops. Hand-written shapes pin down the exact
 * points and their order, and refused input must throw. The last test traces seeded random maps
 * and compares the result, side by side, with the boundary GEOS computes for the same squares.
 */
#include "worldmap/TerritoryMapItem.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/log/Debug.h"
#include "worldmap/TerritoryManager.h"

namespace kez {
namespace {

using engine::Vector2;
using Loop = std::vector<Vector2>;
using Cell = std::pair<int, int>;  // (row, column)

// Map units along one cell side. It has to equal the default grid size, since the tracing tests
// here never set one themselves.
constexpr int kCell = 18;

// Resets the static territory state around each test and records the log lines that name either of
// the two classes, so tests can count errors and warnings.
class TerritoryMapItemTest : public ::testing::Test {
protected:
    // The reset comes before the listener is added, so anything it logs stays out of the recorded
    // lines.
    void SetUp() override {
        TerritoryManager::ResetForTests();
        listener_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (text.find("TerritoryMapItem") != std::string::npos ||
                text.find("TerritoryManager") != std::string::npos)
                lines_.emplace_back(t, text);
        });
    }
    // The listener captures this fixture, so it has to be removed before the fixture goes away.
    void TearDown() override {
        engine::Debug::RemoveListener(listener_);
        TerritoryManager::ResetForTests();
    }

    // Traces the cells with the window's origin at (xMin, yMin).
    static std::vector<Loop> Trace(const std::vector<Cell>& cells, int rows, int cols, int xMin = 0, int yMin = 0) {
        // Columns give the width and rows the height. With the origin at 0, cell (1, 2) becomes
        // the tile from (36, 18) to (54, 36).
        TerritoryMapItem item(cols * kCell, rows * kCell, xMin, yMin);
        for (auto [r, c] : cells)
            item.addTerritoryItem(TerritoryItem("a", engine::Color::red(), xMin + c * kCell, yMin + r * kCell,
                                                xMin + c * kCell + kCell, yMin + r * kCell + kCell));
        return item.getPosList();
    }

    // Handle from AddListener, kept because TearDown needs it to remove the listener.
    engine::LogListenerId listener_ = 0;
    std::vector<std::pair<engine::LogType, std::string>> lines_;
};

Loop Points(std::initializer_list<std::pair<float, float>> xy) {
    Loop loop;
    for (auto [x, y] : xy) loop.emplace_back(x, y);
    return loop;
}

// Makes loops comparable as text, so a failed check prints readable points. Coordinates are
// truncated to whole numbers, so a difference in the fraction would not show. No loops at all give
// the empty string.
std::string Text(const std::vector<Loop>& loops) {
    std::string s;
    for (const Loop& loop : loops) {
        s += "[";
        for (Vector2 p : loop) s += "(" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ")";
        s += "]";
    }
    return s;
}

// A loop starts and ends at the middle of the side that leads from its last corner to its first.
// Outer loops run counterclockwise with y pointing up, holes clockwise, so the owned cells stay on
// the left.
TEST_F(TerritoryMapItemTest, TracesTheLoopsOfSmallShapesExactly) {
    TerritoryManager::SetMapSize(8, 8);
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        std::vector<Loop> loops;
    };
    // Corners on a straight run are dropped: two cells side by side have no point at (18, 0).
    // Cells that touch at one corner give a single loop passing (18, 18) twice. In the two-group
    // case row 0 is scanned first, although its cell is added last.
    const std::vector<Case> cases = {
        {"one cell", {{0, 0}}, {Points({{0, 9}, {0, 0}, {18, 0}, {18, 18}, {0, 18}, {0, 9}})}},
        {"two side by side", {{0, 0}, {0, 1}}, {Points({{0, 9}, {0, 0}, {36, 0}, {36, 18}, {0, 18}, {0, 9}})}},
        {"pinch",
         {{0, 0}, {1, 1}},
         {Points({{0, 9}, {0, 0}, {18, 0}, {18, 18}, {36, 18}, {36, 36}, {18, 36}, {18, 18}, {0, 18}, {0, 9}})}},
        {"ring with a hole",
         {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}},
         {Points({{0, 27}, {0, 0}, {54, 0}, {54, 54}, {0, 54}, {0, 27}}),
          Points({{27, 18}, {18, 18}, {18, 36}, {36, 36}, {36, 18}, {27, 18}})}},
        {"two groups, the first scanned first",
         {{3, 3}, {0, 5}},
         {Points({{90, 9}, {90, 0}, {108, 0}, {108, 18}, {90, 18}, {90, 9}}),
          Points({{54, 63}, {54, 54}, {72, 54}, {72, 72}, {54, 72}, {54, 63}})}},
        {"no cells", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Trace(c.cells, 4, 6)), Text(c.loops)) << c.name;
    }
}

// The window starts at (100, 200), so the tile at (136, 236) is two cells in on both axes, and the
// loops come back in map units with the origin added.
TEST_F(TerritoryMapItemTest, UsesOnlyTheStartCornerAndTheWindowOrigin) {
    TerritoryManager::SetMapSize(4, 4);
    TerritoryMapItem item(72, 72, 100, 200);
    // The end corner is 54 units away, three cells, yet the expected outline covers one cell of
    // 18.
    item.addTerritoryItem(TerritoryItem("a", engine::Color::green(), 100, 200, 154, 254));
    item.addTerritoryItem(TerritoryItem("a", engine::Color::blue(), 136, 236, 154, 254));
    EXPECT_EQ(Text(item.getPosList()),
              Text({Points({{100, 209}, {100, 200}, {118, 200}, {118, 218}, {100, 218}, {100, 209}}),
                    Points({{136, 245}, {136, 236}, {154, 236}, {154, 254}, {136, 254}, {136, 245}})}));
    // The tiles differ in colour, and the one added last decides. After the trace no edges may
    // remain in the item.
    EXPECT_EQ(item.lineColor(), engine::Color::blue());
    EXPECT_EQ(item.edgeKeyCount(), 0u);
}

// Cells (0, 0) and (1, 1) of the first build lie inside the second window and share a side with
// (0, 1). If their marks survived, the second outline would grow around them.
TEST_F(TerritoryMapItemTest, EachBuildClearsItsWindowOfEarlierBuilds) {
    TerritoryManager::SetMapSize(4, 4);
    Trace({{0, 0}, {1, 1}, {2, 2}}, 3, 3);
    EXPECT_EQ(Text(Trace({{0, 1}}, 2, 2)), Text({Points({{18, 9}, {18, 0}, {36, 0}, {36, 18}, {18, 18}, {18, 9}})}));
}

TEST_F(TerritoryMapItemTest, EdgesAndSidesFollowTheirCorners) {
    using D = TerritoryMapItem::Edge::Direction;
    using V = TerritoryMapItem::Vertex;
    // Corners are given as x, then y, with y growing upwards. A diagonal or zero-length pair has
    // no direction.
    EXPECT_EQ(TerritoryMapItem::Edge(V(0, 0), V(1, 0)).dir, D::LeftToRight);
    EXPECT_EQ(TerritoryMapItem::Edge(V(1, 0), V(1, 1)).dir, D::BottomToTop);
    EXPECT_EQ(TerritoryMapItem::Edge(V(1, 1), V(0, 1)).dir, D::RightToLeft);
    EXPECT_EQ(TerritoryMapItem::Edge(V(0, 1), V(0, 0)).dir, D::TopToBottom);
    EXPECT_EQ(TerritoryMapItem::Edge(V(0, 0), V(1, 1)).dir, D::None);
    EXPECT_EQ(TerritoryMapItem::Edge(V(0, 0), V(0, 0)).dir, D::None);

    TerritoryManager::SetMapSize(3, 3);
    TerritoryMapItem item(54, 54, 0, 0);
    // An L of three cells: (0, 0) shares one side with each of the other two. The end corners can
    // be 0 because they play no part.
    for (auto [r, c] : std::vector<Cell>{{0, 0}, {0, 1}, {1, 0}})
        item.addTerritoryItem(TerritoryItem("a", engine::Color::red(), c * kCell, r * kCell, 0, 0));
    EXPECT_TRUE(item.CheckInside(0, 1, 1, 1));   // between (0,0) and (0,1)
    EXPECT_TRUE(item.CheckInside(1, 1, 0, 1));   // the same side walked down
    EXPECT_TRUE(item.CheckInside(1, 0, 1, 1));   // between (0,0) and (1,0)
    EXPECT_TRUE(item.CheckInside(1, 1, 1, 0));   // the same side walked left
    EXPECT_FALSE(item.CheckInside(1, 1, 1, 2));  // (1,1) is not owned
    EXPECT_FALSE(item.CheckInside(0, 0, 1, 0));  // the map's edge
    EXPECT_FALSE(item.CheckInside(0, 0, 1, 1));  // not a side
    // Valid indices on this 3 x 3 bitmap run from 0 to 2, so both calls are one step outside.
    EXPECT_FALSE(TerritoryMapItem::isInside(-1, 0));
    EXPECT_FALSE(TerritoryMapItem::isInside(0, 3));
}

TEST_F(TerritoryMapItemTest, RefusesCellsAndWindowsOutsideTheBitmap) {
    // No bitmap yet: the constructor clears nothing, the first tile fails.
    {
        TerritoryMapItem item(36, 36, 0, 0);
        EXPECT_THROW(item.addTerritoryItem(TerritoryItem("a", engine::Color::red(), 0, 0, 18, 18)), std::logic_error);
    }
    TerritoryManager::SetMapSize(2, 3);  // 3 rows, 2 columns
    // 54 units of width need three columns, and the next window's 72 units of height need four
    // rows; the bitmap has one fewer in both cases.
    EXPECT_THROW(TerritoryMapItem(54, 36, 0, 0), std::out_of_range);
    EXPECT_THROW(TerritoryMapItem(36, 72, 0, 0), std::out_of_range);
    TerritoryMapItem item(36, 54, 0, 0);
    // Column 2 and row 3 are the first ones past the end. An x of -1 matters because integer
    // division by 18 would turn it into column 0, a valid cell.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{36, 0}, {0, 54}, {-1, 0}, {0, -18}}) {
        EXPECT_THROW(item.addTerritoryItem(TerritoryItem("a", engine::Color::red(), x, y, x + 18, y + 18)),
                     std::out_of_range)
            << x << "," << y;
    }
    // Refused tiles must leave no mark, so the same item still traces to nothing.
    EXPECT_EQ(Text(item.getPosList()), "");
    size_t errors = std::count_if(lines_.begin(), lines_.end(), [](const auto& l) {
        return l.first == engine::LogType::Error && l.second.find("[TerritoryMapItem]") != std::string::npos;
    });
    // One error for the tile without a bitmap, two for the windows and four for the tiles.
    EXPECT_EQ(errors, 7u);
}

// Sizes are given as columns, then rows. The old size is read after both refusals, so a
// half-applied change would show. One column more than 4096 x 4096 is refused, while 0 x 0 is
// accepted and traces to nothing.
TEST_F(TerritoryMapItemTest, RefusedMapSizeKeepsTheOldBitmap) {
    TerritoryManager::SetMapSize(3, 2);
    EXPECT_THROW(TerritoryManager::SetMapSize(-1, 5), std::out_of_range);
    EXPECT_THROW(TerritoryManager::SetMapSize(4097, 4096), std::out_of_range);
    EXPECT_EQ(TerritoryMapItem::MapRows(), 2);
    EXPECT_EQ(TerritoryMapItem::MapColumns(), 3);
    TerritoryManager::SetMapSize(4096, 4096);
    EXPECT_EQ(TerritoryMapItem::MapRows(), 4096);
    TerritoryManager::SetMapSize(0, 0);
    EXPECT_EQ(Text(Trace({}, 0, 0)), "");
}

TEST_F(TerritoryMapItemTest, AnOpenEdgeMapEndsTheTraceWithAnError) {
    using V = TerritoryMapItem::Vertex;
    using E = TerritoryMapItem::Edge;
    TerritoryManager::SetMapSize(4, 4);
    TerritoryMapItem item(72, 72, 0, 0);
    // Edges are added directly, bypassing the tiles. The chain reaches (1, 1) and no edge leaves
    // it, so the loop cannot close.
    item.addEdge(E(V(0, 0), V(1, 0)));
    item.addEdge(E(V(1, 0), V(1, 1)));
    EXPECT_THROW(item.getLineList(), std::logic_error);
    EXPECT_FALSE(lines_.empty());
}

TEST_F(TerritoryMapItemTest, TheCellSizeStaysFixedAndALaterChangeIsWarnedAbout) {
    TerritoryManager::SetGridSize(30.9, 30.2, 15.7);
    // Fractions are cut off, not rounded: 30.9 gives 30 and 15.7 gives 15.
    EXPECT_EQ(TerritoryManager::GridSizeX(), 30);
    EXPECT_EQ(TerritoryManager::CheckDistatnce(), 15);
    TerritoryManager::SetMapSize(2, 2);
    EXPECT_EQ(TerritoryMapItem::TerritoryItemSize(), 30);
    lines_.clear();
    TerritoryManager::SetGridSize(18, 18, 15);
    EXPECT_TRUE(lines_.empty());
    // This call differs from the silent one before it just in the third value, 9 instead of 15.
    // The numbers fit a cell of twice that value: 2 x 15 is the 30 in force, 2 x 9 is the 18 named
    // in the warning.
    TerritoryManager::SetGridSize(18, 18, 9);
    EXPECT_EQ(TerritoryMapItem::TerritoryItemSize(), 30);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].first, engine::LogType::Warning);
    EXPECT_NE(lines_[0].second.find("18"), std::string::npos);
    EXPECT_NE(lines_[0].second.find("30"), std::string::npos);
}

// ---- the oracle: GEOS's union of the owned squares ---------------------------------

// One cell side, undirected: its two corners in map units, the smaller first.
using Side = std::tuple<int, int, int, int>;

// Ordering the corners makes a side equal whichever way it was walked: (36, 18) to (18, 18) is
// stored as 18, 18, 36, 18.
Side MakeSide(int x1, int y1, int x2, int y2) {
    if (std::make_pair(x2, y2) < std::make_pair(x1, y1)) return {x2, y2, x1, y1};
    return {x1, y1, x2, y2};
}

// Adds the cell sides of the segment a-b (axis-aligned, on the grid).
void CutIntoSides(double ax, double ay, double bx, double by, std::vector<Side>& out) {
    int x1 = int(std::lround(ax)), y1 = int(std::lround(ay)), x2 = int(std::lround(bx)), y2 = int(std::lround(by));
    ASSERT_TRUE(x1 == x2 || y1 == y2) << "diagonal segment";
    // From (54, 0) to (0, 0) there are three steps with dx -1, starting at x 54, 36 and 18. Sides
    // are appended in walking order, which the left and right check relies on.
    int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) / kCell;
    int dx = (x2 > x1) - (x2 < x1), dy = (y2 > y1) - (y2 < y1);
    for (int i = 0; i < steps; ++i) {
        int sx = x1 + dx * kCell * i, sy = y1 + dy * kCell * i;
        out.push_back(MakeSide(sx, sy, sx + dx * kCell, sy + dy * kCell));
    }
}

// Owns one GEOS context; copying is deleted because two owners would finish the same handle.
class Geos {
public:
    Geos() : h_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    // The boundary sides and the area of the union of the cells' squares.
    std::pair<std::vector<Side>, double> UnionOf(const std::vector<Cell>& cells) {
        std::vector<GEOSGeometry*> squares;
        for (auto [r, c] : cells) {
            double x = c * kCell, y = r * kCell;
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, 5, 2);
            const double xs[5] = {x, x + kCell, x + kCell, x, x}, ys[5] = {y, y, y + kCell, y + kCell, y};
            for (unsigned i = 0; i < 5; ++i) GEOSCoordSeq_setXY_r(h_, seq, i, xs[i], ys[i]);
            // The ring takes over the sequence and the polygon the ring, and the collection below
            // takes the polygons, so destroying the collection frees them all.
            squares.push_back(GEOSGeom_createPolygon_r(h_, GEOSGeom_createLinearRing_r(h_, seq), nullptr, 0));
        }
        GEOSGeometry* all =
            GEOSGeom_createCollection_r(h_, GEOS_GEOMETRYCOLLECTION, squares.data(), unsigned(squares.size()));
        GEOSGeometry* merged = GEOSUnaryUnion_r(h_, all);
        std::vector<Side> sides;
        double area = 0;
        GEOSArea_r(h_, merged, &area);
        // A single polygon counts as one geometry, so this loop serves both a plain polygon and a
        // multipolygon.
        for (int p = 0, n = GEOSGetNumGeometries_r(h_, merged); p < n; ++p) {
            const GEOSGeometry* poly = GEOSGetGeometryN_r(h_, merged, p);
            if (GEOSGeomTypeId_r(h_, poly) != GEOS_POLYGON || GEOSisEmpty_r(h_, poly)) continue;
            AddRing(GEOSGetExteriorRing_r(h_, poly), sides);
            for (int i = 0, holes = GEOSGetNumInteriorRings_r(h_, poly); i < holes; ++i)
                AddRing(GEOSGetInteriorRingN_r(h_, poly, i), sides);
        }
        // The rings read above belong to the merged geometry, so it is destroyed after their sides
        // have been copied out.
        GEOSGeom_destroy_r(h_, merged);
        GEOSGeom_destroy_r(h_, all);
        return {sides, area};
    }

private:
    void AddRing(const GEOSGeometry* ring, std::vector<Side>& sides) {
        const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h_, ring);
        unsigned size = 0;
        GEOSCoordSeq_getSize_r(h_, seq, &size);
        // Ring points repeat the first at the end, so consecutive pairs cover the closed outline.
        // Adding 1 to i avoids the unsigned wrap that size - 1 would have at 0.
        for (unsigned i = 0; i + 1 < size; ++i) {
            double ax, ay, bx, by;
            GEOSCoordSeq_getXY_r(h_, seq, i, &ax, &ay);
            GEOSCoordSeq_getXY_r(h_, seq, i + 1, &bx, &by);
            CutIntoSides(ax, ay, bx, by, sides);
        }
    }
    GEOSContextHandle_t h_;
};

// Seeded maps: blobs with holes, thin pinched diagonals, checkerboards.
std::vector<Cell> SeededMap(std::mt19937& rng, int rows, int cols, int kind) {
    std::vector<std::vector<bool>> owned(rows, std::vector<bool>(cols, false));
    // Sets the cells whose centre lies inside a random disc. The radius limit is at least 2, which
    // keeps the range valid on tiny maps; on 60 x 60 it is 20.
    auto disc = [&](bool value) {
        std::uniform_real_distribution<double> px(0, cols), py(0, rows),
            pr(1, std::max(2.0, std::min(rows, cols) / 3.0));
        double cx = px(rng), cy = py(rng), rad = pr(rng);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if ((c + 0.5 - cx) * (c + 0.5 - cx) + (r + 0.5 - cy) * (r + 0.5 - cy) < rad * rad) owned[r][c] = value;
    };
    std::bernoulli_distribution coin(0.5);
    if (kind == 0) {
        // Filled discs come first, so the cleared ones can cut holes into them.
        for (int i = 0; i < 5; ++i) disc(true);
        for (int i = 0; i < 4; ++i) disc(false);
        for (int r = 0; r < rows; ++r)  // scattered single holes and islands
            for (int c = 0; c < cols; ++c)
                if (std::bernoulli_distribution(0.04)(rng)) owned[r][c] = !owned[r][c];
    } else if (kind == 1) {
        // Owned cells lie on one colour of the board, so they never share a side and can meet only
        // at corners.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) owned[r][c] = (r + c) % 2 == 0 && coin(rng);
    } else {
        // A board of 2 x 2 blocks in which a cell is flipped when three coins all come up true, a
        // chance of 1 in 8.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                owned[r][c] = ((r / 2 + c / 2) % 2 == 0) != (coin(rng) && coin(rng) && coin(rng));
    }
    std::vector<Cell> cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (owned[r][c]) cells.emplace_back(r, c);
    return cells;
}

TEST_F(TerritoryMapItemTest, LoopsGiveExactlyTheBoundaryOfTheUnionOfOwnedSquares) {
    TerritoryManager::SetMapSize(60, 60);
    Geos geos;
    // The fixed seed repeats the same maps from run to run with the same standard library.
    std::mt19937 rng(20261228);
    std::uniform_int_distribution<int> size(1, 60);
    for (int n = 0; n < 100; ++n) {
        int rows = size(rng), cols = size(rng);
        std::vector<Cell> cells = SeededMap(rng, rows, cols, n % 3);
        std::vector<std::vector<bool>> owned(rows, std::vector<bool>(cols, false));
        for (auto [r, c] : cells) owned[r][c] = true;
        // Cells beyond the map count as not owned, so sides on its border pass the right-hand
        // check.
        auto ownedAt = [&](int r, int c) { return r >= 0 && r < rows && c >= 0 && c < cols && owned[r][c]; };

        std::vector<Loop> loops = Trace(cells, rows, cols);
        std::vector<Side> traced;
        double signedArea = 0;
        for (const Loop& loop : loops) {
            ASSERT_GE(loop.size(), 5u);
            ASSERT_EQ(loop.front(), loop.back());
            Loop corners(loop.begin() + 1, loop.end() - 1);  // M dropped, closed from last to first
            for (size_t i = 0; i < corners.size(); ++i) {
                // The middle point had to go because it lies half a cell off the grid and would
                // spoil the cutting into sides.
                Vector2 a = corners[i], b = corners[(i + 1) % corners.size()];
                // Shoelace sum, twice the area. Holes run the other way and subtract: a 3 x 3 ring
                // gives 2916 - 324 = 2592, its eight cells.
                signedArea += double(a.x) * b.y - double(b.x) * a.y;
                size_t before = traced.size();
                CutIntoSides(a.x, a.y, b.x, b.y, traced);
                // Owned cell on the left of each directed side, none on its right.
                for (size_t k = before; k < traced.size(); ++k) {
                    float dx = (b.x - a.x) / Vector2::Distance(a, b), dy = (b.y - a.y) / Vector2::Distance(a, b);
                    float mx = a.x + dx * kCell * (float(k - before) + 0.5f),
                          my = a.y + dy * kCell * (float(k - before) + 0.5f);
                    // Steps half a cell to either side of the side's middle. For (0, 0) to (18, 0)
                    // the middle is (9, 0): left is (9, 9) in cell (0, 0), right is (9, -9) in row
                    // -1. Truncating instead of flooring would make that row 0 and fail.
                    int leftCol = int(std::floor((mx - dy * kCell / 2) / kCell)),
                        leftRow = int(std::floor((my + dx * kCell / 2) / kCell));
                    int rightCol = int(std::floor((mx + dy * kCell / 2) / kCell)),
                        rightRow = int(std::floor((my - dx * kCell / 2) / kCell));
                    ASSERT_TRUE(ownedAt(leftRow, leftCol)) << "map " << n;
                    ASSERT_FALSE(ownedAt(rightRow, rightCol)) << "map " << n;
                }
            }
        }
        signedArea /= 2;
        auto [boundary, area] = geos.UnionOf(cells);
        // Loops and GEOS rings start and run differently, so both lists are sorted before
        // comparing.
        std::sort(traced.begin(), traced.end());
        std::sort(boundary.begin(), boundary.end());
        EXPECT_TRUE(std::adjacent_find(traced.begin(), traced.end()) == traced.end())
            << "a side traced twice, map " << n;
        EXPECT_EQ(traced, boundary) << "map " << n;
        // Checks the oracle itself: squares that do not overlap must keep their full area of 324
        // each in the union.
        EXPECT_DOUBLE_EQ(area, double(cells.size()) * kCell * kCell) << "map " << n;
        EXPECT_DOUBLE_EQ(signedArea, area) << "map " << n;
    }
}

}  // namespace
}  // namespace kez
