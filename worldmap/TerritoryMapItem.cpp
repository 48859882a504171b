/*
 * Marks owned tiles in a byte grid, collects the cell sides that border unowned ground and chains
 * them into closed loops. A build runs in a fixed order: the constructor sets and clears the
 * window, addTerritoryItem marks cells, and getPosList collects the edges and traces them. SetMap
 * must have supplied a bitmap before the first tile is added. Bitmap, window and cell size are
 * static, so a build has to finish tracing before another item is constructed; edges and finished
 * loops belong to the item.
 */
#include "worldmap/TerritoryMapItem.h"

#include <algorithm>
#include <stdexcept>

#include "core/KEZLog.h"
#include "worldmap/TerritoryManager.h"

namespace kez {

// Row-major, one byte per cell, 1 for owned. A row is mapColumns_ bytes long even when the window
// is narrower, so indexing always steps by mapColumns_ and not by mapWidth_.
std::vector<std::uint8_t> TerritoryMapItem::map_;
bool TerritoryMapItem::hasMap_ = false;
int TerritoryMapItem::mapRows_ = 0;
int TerritoryMapItem::mapColumns_ = 0;
int TerritoryMapItem::mapWidth_ = 0;
int TerritoryMapItem::mapHeight_ = 0;
int TerritoryMapItem::xMin_ = 0;
int TerritoryMapItem::yMin_ = 0;
int TerritoryMapItem::itemSize_ = 0;

int TerritoryMapItem::TerritoryItemSize() {
    // Zero or less means not fixed yet. Once positive, the value ignores later changes of the
    // check distance until ResetForTests.
    if (itemSize_ <= 0) itemSize_ = 2 * TerritoryManager::CheckDistatnce();
    return itemSize_;
}

// Converts a cell corner to map units from the current window, so a Vertex is only right after the
// constructor has set the origin. With origin (36, 54) and cells of 18, row 2, column 1 lies at
// (54, 90).
TerritoryMapItem::Vertex::Vertex(int row_, int col_) : row(row_), col(col_) {
    int size = TerritoryItemSize();
    pos = engine::Vector2(static_cast<float>(xMin_ + col * size), static_cast<float>(yMin_ + row * size));
}

// Go by the comparisons, not the names: a growing row, which is growing y, gives LeftToRight, and
// a growing column gives BottomToTop. Tracing only compares directions for equality. An edge with
// no length or a diagonal one keeps None.
TerritoryMapItem::Edge::Edge(const Vertex& start_, const Vertex& end_) : start(start_), end(end_) {
    if (start.col == end.col && end.row > start.row) {
        dir = Direction::LeftToRight;
    } else if (start.row == end.row && end.col > start.col) {
        dir = Direction::BottomToTop;
    } else if (start.col == end.col && end.row < start.row) {
        dir = Direction::RightToLeft;
    } else if (start.row == end.row && end.col < start.col) {
        dir = Direction::TopToBottom;
    }
}

// Logs before throwing, so the message is recorded even if a caller swallows the exception.
void TerritoryMapItem::Fail(const std::string& what, bool outOfRange) {
    KEZLog::Error("TerritoryMapItem", "{0}", what);
    if (outOfRange) throw std::out_of_range("TerritoryMapItem: " + what);
    throw std::logic_error("TerritoryMapItem: " + what);
}

std::string TerritoryMapItem::CellText(int row, int col) {
    return "(row " + std::to_string(row) + ", column " + std::to_string(col) + ")";
}

void TerritoryMapItem::SetMap(int x, int y) {
    // Fixes the cell size before the size check, so even a refused call settles it.
    TerritoryItemSize();
    // The product is taken in long long so that it cannot wrap past the limit. 4096 by 4096 is
    // exactly 16,777,216 and passes; one more column is refused. A zero size passes too, giving a
    // bitmap with no cell to mark.
    if (x < 0 || y < 0 || static_cast<long long>(x) * y > kMaxMapCells) {
        Fail("SetMap: a bitmap of " + std::to_string(y) + " rows and " + std::to_string(x) +
                 " columns is refused (at most " + std::to_string(kMaxMapCells) + " cells); the old one stays",
             true);
    }
    // A new buffer even at the same size, so nothing of an earlier map shows.
    std::vector<std::uint8_t>(static_cast<std::size_t>(x) * static_cast<std::size_t>(y), 0).swap(map_);
    mapRows_ = y;
    mapColumns_ = x;
    hasMap_ = true;
}

void TerritoryMapItem::ResetForTests() {
    std::vector<std::uint8_t>().swap(map_);
    hasMap_ = false;
    mapRows_ = mapColumns_ = mapWidth_ = mapHeight_ = xMin_ = yMin_ = 0;
    itemSize_ = 0;
}

// Tests against the window, not the whole bitmap. Cells beyond its rim count as unowned, which
// closes the border there and hides marks left by earlier builds outside the window.
bool TerritoryMapItem::isInside(int row, int col) {
    if (row < 0 || row >= mapHeight_ || col < 0 || col >= mapWidth_) return false;
    // The window always fits the bitmap when one exists (the constructor checks).
    if (!hasMap_) return false;
    return map_[static_cast<std::size_t>(row) * static_cast<std::size_t>(mapColumns_) + col] == 1;
}

// Sizes the window in whole cells: 54 by 36 map units with cells of 18 give 3 columns and 2 rows.
// The fit is checked before any static changes, so a refusal leaves the previous window in place.
TerritoryMapItem::TerritoryMapItem(int width, int height, int xMin, int yMin) {
    int size = TerritoryItemSize();
    int columns = width / size;
    int rows = height / size;
    if (hasMap_ && (columns > mapColumns_ || rows > mapRows_)) {
        Fail("a window of " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                 " columns does not fit the bitmap of " + std::to_string(mapRows_) + " rows and " +
                 std::to_string(mapColumns_) + " columns",
             true);
    }
    mapWidth_ = std::max(columns, 0);
    mapHeight_ = std::max(rows, 0);
    xMin_ = xMin;
    yMin_ = yMin;
    if (!hasMap_) return;
    // Clears only the window's part of each row, so the cost follows the size of the territory and
    // not that of the bitmap.
    for (int r = 0; r < mapHeight_; ++r) {
        auto row = map_.begin() + static_cast<std::ptrdiff_t>(r) * mapColumns_;
        std::fill(row, row + mapWidth_, std::uint8_t{0});
    }
}

// Marks the one cell that holds the tile's start corner; the end corner is not used. With xMin_ 36
// and cells of 18, a start x of 54 falls in column 1. Marking a cell twice changes nothing.
void TerritoryMapItem::addTerritoryItem(const TerritoryItem& item) {
    lineColor_ = item.color;
    if (!hasMap_) Fail("addTerritoryItem: no bitmap yet (SetMapSize first)", false);
    int size = TerritoryItemSize();
    int row = (item.startPosY - yMin_) / size;
    int col = (item.startPosX - xMin_) / size;
    // The start is compared with the origin directly because integer division rounds toward zero:
    // an offset of -5 would give cell 0 and pass as valid.
    if (item.startPosY < yMin_ || item.startPosX < xMin_ || row >= mapRows_ || col >= mapColumns_) {
        Fail("addTerritoryItem: the cell " + CellText(row, col) + " of the tile at (" + std::to_string(item.startPosX) +
                 ", " + std::to_string(item.startPosY) + ") lies outside the bitmap of " + std::to_string(mapRows_) +
                 " rows and " + std::to_string(mapColumns_) + " columns",
             true);
    }
    map_[static_cast<std::size_t>(row) * static_cast<std::size_t>(mapColumns_) + col] = 1;
}

// Tells whether both cells beside an edge are owned, which makes it an inner side and no border.
// The edge from (1, 0) to (1, 1) lies between cells (1, 0) and (0, 0), and the reverse edge tests
// the same pair.
bool TerritoryMapItem::CheckInside(int row1, int col1, int row2, int col2) const {
    if (col1 == col2) {
        int r = row2 > row1 ? row1 : row1 - 1;
        return isInside(r, col1) && isInside(r, col1 - 1);
    }
    if (row1 == row2) {
        if (col2 > col1) return isInside(row1, col1) && isInside(row1 - 1, col1);
        return isInside(row1, col1 - 1) && isInside(row1 - 1, col1 - 1);
    }
    return false;
}

std::uint64_t TerritoryMapItem::KeyOf(const Vertex& v) {
    // Row in the high half, column in the low half. The column goes through a 32-bit unsigned type
    // first, so a negative one could not spread its sign bits over the row.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.row)) << 32) | static_cast<std::uint32_t>(v.col);
}

TerritoryMapItem::EdgeSlot* TerritoryMapItem::FindSlot(const Vertex& v) {
    auto it = edgeKeys_.find(KeyOf(v));
    return it == edgeKeys_.end() ? nullptr : &edgeSlots_[it->second];
}

// Files the edge under its start vertex. The index handed to try_emplace is the place where a new
// slot is about to be appended, so the push must follow at once.
void TerritoryMapItem::addEdge(const Edge& e) {
    std::uint64_t key = KeyOf(e.start);
    auto [it, added] = edgeKeys_.try_emplace(key, edgeSlots_.size());
    if (added) {
        edgeSlots_.push_back(EdgeSlot{key, {}, true});
        edgeSlots_.back().edges.reserve(1);
    }
    edgeSlots_[it->second].edges.push_back(e);
}

void TerritoryMapItem::RemoveSlot(EdgeSlot& slot) {
    // The slot is flagged and not erased, because erasing it would shift the slots behind it and
    // break the indices kept in edgeKeys_.
    slot.present = false;
    edgeKeys_.erase(slot.key);
}

TerritoryMapItem::EdgeSlot* TerritoryMapItem::FirstSlot() {
    while (firstSlot_ < edgeSlots_.size() && !edgeSlots_[firstSlot_].present) ++firstSlot_;
    if (firstSlot_ == edgeSlots_.size()) {
        // Everything traced: start the order afresh for later edges.
        edgeSlots_.clear();
        firstSlot_ = 0;
        return nullptr;
    }
    return &edgeSlots_[firstSlot_];
}

// Copies the edge before erasing it, since the reference into the slot would not survive.
TerritoryMapItem::Edge TerritoryMapItem::TakeEdge(EdgeSlot& slot, std::size_t index) {
    Edge taken = slot.edges[index];
    slot.edges.erase(slot.edges.begin() + static_cast<std::ptrdiff_t>(index));
    if (slot.edges.empty()) RemoveSlot(slot);
    return taken;
}

// Walks the four sides of each owned cell and keeps those not shared with another owned cell.
// Cells (0, 0) and (0, 1) have eight sides; each drops the common one, which leaves six edges.
void TerritoryMapItem::getEdgeList() {
    edgeKeys_.reserve(edgeKeys_.size() + 64);
    for (int r = 0; r < mapHeight_; ++r) {
        for (int c = 0; c < mapWidth_; ++c) {
            if (!isInside(r, c)) continue;
            // Clockwise round the cell, the cell on the right of each edge.
            if (!CheckInside(r, c, r + 1, c)) addEdge(Edge(Vertex(r, c), Vertex(r + 1, c)));
            if (!CheckInside(r + 1, c, r + 1, c + 1)) addEdge(Edge(Vertex(r + 1, c), Vertex(r + 1, c + 1)));
            if (!CheckInside(r + 1, c + 1, r, c + 1)) addEdge(Edge(Vertex(r + 1, c + 1), Vertex(r, c + 1)));
            if (!CheckInside(r, c + 1, r, c)) addEdge(Edge(Vertex(r, c + 1), Vertex(r, c)));
        }
    }
}

// Follows edges from end to start until the position returns to the first point, then begins again
// with the first slot left. Holes and separate areas thus get loops of their own. Each edge is
// removed as it is used, so the outer loop ends when none remain.
void TerritoryMapItem::getLineList() {
    while (EdgeSlot* first = FirstSlot()) {
        std::vector<engine::Vector2> points;
        // Copied because taking the edge below may empty the slot.
        Vertex startVertex = first->edges.front().start;
        engine::Vector2 s = startVertex.pos;
        points.push_back(s);
        Edge previous = TakeEdge(*first, 0);
        Edge::Direction running = previous.dir;
        points.push_back(previous.end.pos);
        for (;;) {
            engine::Vector2 c = previous.end.pos;
            float dx = s.x - c.x;
            float dy = s.y - c.y;
            if (dx * dx + dy * dy < 9.9999994e-11f) break;
            EdgeSlot* slot = FindSlot(previous.end);
            // Only an inconsistent edge map leaves a loop open; every step
            // consumes an edge, so this ends the build rather than spinning.
            if (slot == nullptr) {
                Fail("getLineList: no edge leaves " + CellText(previous.end.row, previous.end.col) +
                         "; the loop from " + CellText(startVertex.row, startVertex.col) + " stays open",
                     false);
            }
            std::size_t pick = 0;
            // Two edges leave a corner where owned cells touch only diagonally. The sign of the
            // cross product selects the left turn. For cells (0, 0) and (1, 1) of size 18,
            // arriving with (18, 0) and finding (0, -18) in front gives 324, so the other edge is
            // taken and both cells end up in one loop.
            if (slot->edges.size() >= 2) {
                const Edge& a = slot->edges.front();
                float px = previous.end.pos.x - previous.start.pos.x;
                float py = previous.end.pos.y - previous.start.pos.y;
                float ax = a.end.pos.x - a.start.pos.x;
                float ay = a.end.pos.y - a.start.pos.y;
                pick = py * ax - px * ay < 0 ? 0 : 1;
            }
            Edge taken = TakeEdge(*slot, pick);
            // Going straight on moves the last point instead of adding one, so a side two cells
            // long keeps just its two end points.
            if (taken.dir == running) {
                points.back() = taken.end.pos;
            } else {
                points.push_back(taken.end.pos);
                running = taken.dir;
            }
            previous = taken;
        }
        // The edges run clockwise; reversing them puts the owned area on the left. The start point
        // is in the list twice at this stage, so one copy is dropped.
        std::reverse(points.begin(), points.end());
        points.pop_back();
        engine::Vector2 last = points.back();
        engine::Vector2 front = points.front();
        // Opens and closes the loop halfway along a side. A single cell of 18 at the origin
        // becomes (0, 9), (0, 0), (18, 0), (18, 18), (0, 18), (0, 9).
        engine::Vector2 mid((last.x + front.x) * 0.5f, (last.y + front.y) * 0.5f);
        points.insert(points.begin(), mid);
        points.push_back(mid);
        lineList_.push_back(std::move(points));
    }
}

// Call once per item: the marks stay in the bitmap, so a second call would trace the same loops
// again and append them. The reference is valid while the item lives.
std::vector<std::vector<engine::Vector2>>& TerritoryMapItem::getPosList() {
    getEdgeList();
    getLineList();
    return lineList_;
}

}  // namespace kez
