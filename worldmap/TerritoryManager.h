#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/math/Color.h"
#include "platform/scene/Ref.h"
#include "worldmap/TerritoryMapItem.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace kez {

// The scripts' entry to territory borders: turns the owned tiles they send
// into one line object per traced loop of each alliance and reports each new
// line. Lines accumulate until the scripts remove them.
class TerritoryManager {
public:
    using DrawLineDelegate = std::function<void(const std::string& allianceId, engine::GameObject* line)>;

    // One tile as the scripts send it. The pooled updates take the alliance
    // and colour from the entry instead.
    struct TileInfo {
        double gridPosX = 0;
        double gridPosY = 0;
        std::string allianceId;
        engine::Color lineColor = engine::Color::black();
    };
    struct EntryInfo {
        std::vector<TileInfo> list;
        float uvStep = 0;
        float width = 0;
        std::string allianceId;
        engine::Color lineColor = engine::Color::black();
    };
    // The scripts' table of entries, read an entry at a time; a value that is
    // missing or of the wrong kind throws from Read, so that what was built
    // from earlier entries stays.
    class EntrySource {
    public:
        virtual ~EntrySource() = default;
        virtual int Count() = 0;
        // Fills `entry` (its list emptied first); `pooled` reads the entry's
        // "allianceId" and "lineColor" and only the positions of its tiles.
        virtual void Read(int index, bool pooled, EntryInfo& entry) = 0;
    };

    static TerritoryManager* GetInstance();

    static int GridSizeX() { return gridSizeX_; }
    static int GridSizeY() { return gridSizeY_; }
    static int CheckDistatnce() { return checkDistance_; }
    // Truncated toward zero. The tracer's cell size stays what it was at its
    // first use; a different check distance after that is only warned about.
    static void SetGridSize(double gridSizeX, double gridSizeY, double distance);
    // The tracer's bitmap: y rows and x columns.
    static void SetMapSize(int x, int y);
    static engine::Transform* lineRoot();
    static void SetLineRoot(engine::Transform* root);
    // Shows or hides the line root and allows or stops the lines' rebuilds.
    static void SetLineShow(bool isShow);
    // Back to the default sizes, no bitmap, no root, no managers, the cell
    // size not yet fixed (the process-wide reset).
    static void ResetForTests();

    // A null source is an absent table.
    void UpdateTerritory(EntrySource* territoryInfos);
    void UpdateTerritoryFake(EntrySource* fakeInfos);
    void UpdateTerritoryPromote(EntrySource* territoryInfos);
    void UpdateTerritoryFakePromote(EntrySource* fakeInfos);
    void RemoveLine(engine::GameObject* line);
    void ClealAllLine();

    DrawLineDelegate drawLineDelegate;

    // Tile records: handed out in the current pooled update, and free.
    std::size_t pooledRecordsInUse() const { return objPool_.size(); }
    std::size_t pooledRecordsFree() const { return objPoolUnused_.size(); }
    // The alliances the pooled updates have seen, in first-use order.
    std::vector<std::string> pooledAlliances() const;

private:
    using TileList = std::vector<TerritoryItem*>;

    // Reads and builds one entry of a plain update.
    void UpdateEntry(EntrySource& source, int index);
    void UpdatePooled(EntrySource* source, bool oneEntry);
    void CreateTerritoryLine(const std::string& allianceId, const TileList& territory_list, float uvStep, float width);
    TerritoryItem* getObject(const std::string& allianceId, engine::Color color, int startX, int startY, int endX,
                             int endY);
    void resetPool();
    // The tile rectangle of a grid position, truncated toward zero.
    static void TileRect(const TileInfo& tile, int& startX, int& startY, int& endX, int& endY);

    // Pooled per-alliance lists: keys in first-use order, kept for the manager's life.
    std::vector<std::pair<std::string, TileList>> territoryDic_;
    std::unordered_map<std::string, std::size_t> territoryIndex_;
    std::deque<TerritoryItem> records_;  // owns every pooled record
    std::vector<TerritoryItem*> objPool_;
    std::vector<TerritoryItem*> objPoolUnused_;
    // Reused between updates.
    EntryInfo entry_;

    static int gridSizeX_;
    static int gridSizeY_;
    static int checkDistance_;
    static engine::Ref<engine::Transform> lineRoot_;
};

}  // namespace kez
