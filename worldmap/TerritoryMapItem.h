#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Vector2.h"

namespace kez {

// One owned tile as the territory manager hands it over: its owner, line
// colour and rectangle in map units (start = lower-left, end = upper-right).
struct TerritoryItem {
    TerritoryItem() = default;
    TerritoryItem(std::string allianceId_, engine::Color color_, int startX, int startY, int endX, int endY)
        : allianceId(std::move(allianceId_)),
          color(color_),
          startPosX(startX),
          startPosY(startY),
          endPosX(endX),
          endPosY(endY) {}

    std::string allianceId;
    engine::Color color = engine::Color::black();
    int startPosX = 0;
    int startPosY = 0;
    int endPosX = 0;
    int endPosY = 0;
};

// Traces the owned cells of one alliance into closed loops, the owned area on
// their left. The cell bitmap, its window and the cell size are shared by all
// builds, so builds run one after another; each clears only its own window.
class TerritoryMapItem {
public:
    struct Vertex {
        Vertex() = default;
        Vertex(int row_, int col_);
        int row = 0;
        int col = 0;
        engine::Vector2 pos;
        bool operator==(const Vertex& o) const { return row == o.row && col == o.col; }
    };

    struct Edge {
        enum class Direction { None = -1, LeftToRight = 0, BottomToTop = 1, RightToLeft = 2, TopToBottom = 3 };
        Edge() = default;
        Edge(const Vertex& start_, const Vertex& end_);
        Direction dir = Direction::None;
        Vertex start;
        Vertex end;
        bool operator==(const Edge& o) const { return dir == o.dir && start == o.start && end == o.end; }
    };

    // Largest bitmap accepted, in cells.
    static constexpr long long kMaxMapCells = 16'777'216;

    // A new all-zero bitmap of y rows and x columns; a size below 0 or above
    // kMaxMapCells is refused and the old bitmap kept.
    static void SetMap(int x, int y);
    static bool HasMap() { return hasMap_; }
    static int MapRows() { return mapRows_; }
    static int MapColumns() { return mapColumns_; }
    // Cell edge in map units: twice the manager's check distance when the
    // class is first used, then fixed.
    static int TerritoryItemSize();
    static bool CellSizeFixed() { return itemSize_ > 0; }
    static bool isInside(int row, int col);
    // Forgets the bitmap, window and cell size (tests only).
    static void ResetForTests();

    // Width and height in map units; the window must fit the bitmap.
    TerritoryMapItem(int width, int height, int xMin, int yMin);

    void addTerritoryItem(const TerritoryItem& item);
    void getEdgeList();
    void getLineList();
    std::vector<std::vector<engine::Vector2>>& getPosList();
    bool CheckInside(int row1, int col1, int row2, int col2) const;
    void addEdge(const Edge& e);

    engine::Color lineColor() const { return lineColor_; }
    const std::vector<std::vector<engine::Vector2>>& lineList() const { return lineList_; }
    // Start positions still holding untraced edges.
    std::size_t edgeKeyCount() const { return edgeKeys_.size(); }

private:
    // The untraced edges under one start vertex; a pinch point holds two.
    struct EdgeSlot {
        std::uint64_t key = 0;
        std::vector<Edge> edges;
        bool present = false;
    };
    static std::uint64_t KeyOf(const Vertex& v);
    static std::string CellText(int row, int col);
    EdgeSlot* FindSlot(const Vertex& v);
    void RemoveSlot(EdgeSlot& slot);
    EdgeSlot* FirstSlot();
    // Takes the edge at `index` of the slot, dropping the key when it was the last.
    Edge TakeEdge(EdgeSlot& slot, std::size_t index);
    [[noreturn]] static void Fail(const std::string& what, bool outOfRange);

    engine::Color lineColor_ = engine::Color::black();
    std::vector<std::vector<engine::Vector2>> lineList_;
    // Edge map keeping insertion order: slots in order, a hash from the key
    // to the slot index, and a cursor past the leading removed slots.
    std::vector<EdgeSlot> edgeSlots_;
    std::unordered_map<std::uint64_t, std::size_t> edgeKeys_;
    std::size_t firstSlot_ = 0;

    static std::vector<std::uint8_t> map_;
    static bool hasMap_;
    static int mapRows_;
    static int mapColumns_;
    static int mapWidth_;
    static int mapHeight_;
    static int xMin_;
    static int yMin_;
    static int itemSize_;
};

}  // namespace kez
