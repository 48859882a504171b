/*
 * Turns tile entries into territory border lines. For each entry the tiles become map rectangles,
 * are gathered into one list per alliance, and CreateTerritoryLine passes each list through a
 * TerritoryMapItem and asks TerritoryLineManager for one line per loop. The plain updates keep
 * their records on the stack and group by the alliance named on each tile, while the pooled ones
 * reuse records and lists held by the manager and take the alliance from the entry. Grid sizes and
 * line root are static, and both paths share the scratch buffer entry_.
 */
#include "worldmap/TerritoryManager.h"

#include <algorithm>
#include <limits>

#include "core/KEZLog.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "worldmap/TerritoryLineManager.h"
#include "worldmap/TerritoryMapItem.h"

namespace kez {

namespace {

// The pointer is a local static, so it exists from the first call on, whatever order the static
// initialisers of different source files run in.
std::unique_ptr<TerritoryManager>& Slot() {
    static std::unique_ptr<TerritoryManager> instance;
    return instance;
}

const bool kResetRegistered = engine::ResetList::Add("TerritoryManager", &TerritoryManager::ResetForTests);

}  // namespace

// The defaults agree with each other: a check distance of 9 gives cells of 2 * 9 = 18, the same as
// one grid step, so neighbouring tiles land in neighbouring cells.
int TerritoryManager::gridSizeX_ = 18;
int TerritoryManager::gridSizeY_ = 18;
int TerritoryManager::checkDistance_ = 9;
engine::Ref<engine::Transform> TerritoryManager::lineRoot_;

TerritoryManager* TerritoryManager::GetInstance() {
    if (!Slot()) Slot() = std::make_unique<TerritoryManager>();
    return Slot().get();
}

// The tile size takes effect on the next update, but the cell size is fixed at its first use. With
// cells already fixed at 18, a distance of 10 asks for 20 and only logs the warning. To change
// both, call this before SetMapSize, which fixes the cell size.
void TerritoryManager::SetGridSize(double gridSizeX, double gridSizeY, double distance) {
    gridSizeX_ = static_cast<int>(gridSizeX);
    gridSizeY_ = static_cast<int>(gridSizeY);
    checkDistance_ = static_cast<int>(distance);
    if (TerritoryMapItem::CellSizeFixed() && 2 * checkDistance_ != TerritoryMapItem::TerritoryItemSize()) {
        KEZLog::Warning("TerritoryManager",
                        "SetGridSize: the check distance {0} asks for cells of {1}, but the cell size stays {2}",
                        checkDistance_, 2 * checkDistance_, TerritoryMapItem::TerritoryItemSize());
    }
}

void TerritoryManager::SetMapSize(int x, int y) { TerritoryMapItem::SetMap(x, y); }

engine::Transform* TerritoryManager::lineRoot() { return lineRoot_.get(); }

void TerritoryManager::SetLineRoot(engine::Transform* root) { lineRoot_ = engine::Ref<engine::Transform>(root); }

// Without a root only the line manager is told, so the update switch still follows isShow.
void TerritoryManager::SetLineShow(bool isShow) {
    if (engine::Transform* root = lineRoot()) root->gameObject()->SetActive(isShow);
    TerritoryLineManager::GetInstance()->SetCanUpdate(isShow);
}

void TerritoryManager::ResetForTests() {
    gridSizeX_ = 18;
    gridSizeY_ = 18;
    checkDistance_ = 9;
    lineRoot_.reset();
    Slot().reset();
    TerritoryLineManager::Reset();
    TerritoryMapItem::ResetForTests();
}

// Scales a grid position to a rectangle one grid step wide and high. With steps of 18, position
// (2, 3) gives start (36, 54) and end (54, 72). Fractions are cut first, so 2.7 counts as 2 and
// -0.5 as 0.
void TerritoryManager::TileRect(const TileInfo& tile, int& startX, int& startY, int& endX, int& endY) {
    // Script numbers far outside the int range would overflow the cast.
    auto truncate = [](double v) {
        constexpr double lo = std::numeric_limits<int>::min();
        constexpr double hi = std::numeric_limits<int>::max();
        // Only NaN differs from itself. It becomes 0 here because clamp would let it through to
        // the cast, which is undefined for NaN.
        return v != v ? 0 : static_cast<int>(std::clamp(v, lo, hi));
    };
    // Held as long long so that the product of two ints, plus one more step, cannot overflow
    // before clampInt brings it back into range.
    const long long gx = truncate(tile.gridPosX);
    const long long gy = truncate(tile.gridPosY);
    auto clampInt = [](long long v) {
        return static_cast<int>(
            std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    startX = clampInt(gx * gridSizeX_);
    startY = clampInt(gy * gridSizeY_);
    endX = clampInt(gx * gridSizeX_ + gridSizeX_);
    endY = clampInt(gy * gridSizeY_ + gridSizeY_);
}

void TerritoryManager::UpdateTerritory(EntrySource* territoryInfos) {
    if (territoryInfos == nullptr) return;
    const int count = territoryInfos->Count();
    // Entries are built one by one, so when Read throws at entry 2, the lines of entries 0 and 1
    // are already made and stay.
    for (int i = 0; i < count; ++i) UpdateEntry(*territoryInfos, i);
}

void TerritoryManager::UpdateTerritoryFake(EntrySource* fakeInfos) {
    if (fakeInfos != nullptr) UpdateEntry(*fakeInfos, 0);
}

// Splits one entry by the alliance of its tiles and draws each group. Tiles owned by A, B, A give
// the groups A with records 0 and 2, then B with record 1.
void TerritoryManager::UpdateEntry(EntrySource& source, int index) {
    entry_.list.clear();
    source.Read(index, false, entry_);
    // Each tile its own record; alliances in the order they first appear.
    std::vector<TerritoryItem> records;
    // The groups hold pointers into records, so the full capacity must be reserved up front; a
    // reallocation during the loop would leave them dangling.
    records.reserve(entry_.list.size());
    std::vector<std::pair<std::string, TileList>> groups;
    std::unordered_map<std::string, std::size_t> groupOf;
    for (const TileInfo& tile : entry_.list) {
        int sx, sy, ex, ey;
        TileRect(tile, sx, sy, ex, ey);
        records.emplace_back(tile.allianceId, tile.lineColor, sx, sy, ex, ey);
        // The map stores an index, not a pointer, because groups may reallocate as it grows.
        // try_emplace leaves the index of a known alliance unchanged.
        auto [it, added] = groupOf.try_emplace(tile.allianceId, groups.size());
        if (added) groups.emplace_back(tile.allianceId, TileList{});
        groups[it->second].second.push_back(&records.back());
    }
    // Copied out because drawLineDelegate runs inside the loop below and may start another update,
    // which overwrites entry_.
    const float uvStep = entry_.uvStep;
    const float width = entry_.width;
    for (const auto& [allianceId, tiles] : groups) CreateTerritoryLine(allianceId, tiles, uvStep, width);
}

void TerritoryManager::UpdateTerritoryPromote(EntrySource* territoryInfos) { UpdatePooled(territoryInfos, false); }

void TerritoryManager::UpdateTerritoryFakePromote(EntrySource* fakeInfos) { UpdatePooled(fakeInfos, true); }

// Shared body of the pooled updates. The lists and records belong to the manager and are reused
// from update to update, so a repeat of similar size needs few new allocations.
void TerritoryManager::UpdatePooled(EntrySource* source, bool oneEntry) {
    // The lists are emptied and the records returned on every way out, a
    // failing entry included, so its tiles never leak into a later update.
    struct EmptyOnExit {
        TerritoryManager& self;
        ~EmptyOnExit() {
            for (auto& [id, list] : self.territoryDic_) list.clear();
            self.resetPool();
        }
    } emptyOnExit{*this};
    if (source == nullptr) return;
    // A one-entry update reads index 0 without asking the source for its count.
    const int count = oneEntry ? 1 : source->Count();
    for (int i = 0; i < count; ++i) {
        entry_.list.clear();
        source->Read(i, true, entry_);
        // territoryIndex_ maps an alliance to its position in territoryDic_, and the two must grow
        // together. Entries are never erased, so a stored index stays valid for the manager's
        // life.
        auto [it, added] = territoryIndex_.try_emplace(entry_.allianceId, territoryDic_.size());
        if (added) territoryDic_.emplace_back(entry_.allianceId, TileList{});
        // Lists are emptied only when the update ends, so a second entry for the same alliance is
        // traced together with the tiles of the first.
        TileList& list = territoryDic_[it->second].second;
        for (const TileInfo& tile : entry_.list) {
            int sx, sy, ex, ey;
            TileRect(tile, sx, sy, ex, ey);
            list.push_back(getObject(entry_.allianceId, entry_.lineColor, sx, sy, ex, ey));
        }
        // A copy: the scripts' callback may start another update, which reuses entry_.
        const std::string allianceId = entry_.allianceId;
        if (!list.empty()) CreateTerritoryLine(allianceId, list, entry_.uvStep, entry_.width);
    }
}

// Finds the box around all tiles, marks the tiles in a TerritoryMapItem of that size and makes a
// line from each loop. Tiles (0, 0)-(18, 18) and (18, 0)-(36, 18) give a box 36 wide and 18 high,
// which is two cells by one.
void TerritoryManager::CreateTerritoryLine(const std::string& allianceId, const TileList& territory_list, float uvStep,
                                           float width) {
    if (territory_list.empty()) return;
    // Starting from the opposite extremes lets the first tile replace all four values.
    int xMin = std::numeric_limits<int>::max();
    int yMin = std::numeric_limits<int>::max();
    int xMax = std::numeric_limits<int>::min();
    int yMax = std::numeric_limits<int>::min();
    for (const TerritoryItem* t : territory_list) {
        xMin = std::min(xMin, t->startPosX);
        yMin = std::min(yMin, t->startPosY);
        xMax = std::max(xMax, t->endPosX);
        yMax = std::max(yMax, t->endPosY);
    }
    // The subtraction is done in long long because xMin may be near the lowest int and xMax near
    // the highest; the result is then capped to int.
    const long long w = static_cast<long long>(xMax) - xMin;
    const long long h = static_cast<long long>(yMax) - yMin;
    TerritoryMapItem item(static_cast<int>(std::min<long long>(w, std::numeric_limits<int>::max())),
                          static_cast<int>(std::min<long long>(h, std::numeric_limits<int>::max())), xMin, yMin);
    // Each added tile overwrites the item's colour, so the last tile in the list decides the
    // colour of all the loops.
    for (const TerritoryItem* t : territory_list) item.addTerritoryItem(*t);
    // Tracing is complete before the delegate first runs, so a nested update may reuse the shared
    // bitmap without disturbing these loops.
    const auto& loops = item.getPosList();
    TerritoryLineManager* lines = TerritoryLineManager::GetInstance();
    for (const auto& loop : loops) {
        engine::GameObject* line = lines->CreateLine(loop, item.lineColor(), uvStep, width);
        // Calling an empty std::function throws, so the delegate is tested first; the line is made
        // either way.
        if (drawLineDelegate) drawLineDelegate(allianceId, line);
    }
}

// Takes the most recently freed record, or makes a new one when none is free. Every field is
// overwritten on reuse, so nothing of the last owner remains.
TerritoryItem* TerritoryManager::getObject(const std::string& allianceId, engine::Color color, int startX, int startY,
                                           int endX, int endY) {
    TerritoryItem* record;
    if (!objPoolUnused_.empty()) {
        record = objPoolUnused_.back();
        objPoolUnused_.pop_back();
        record->allianceId = allianceId;
        record->color = color;
        record->startPosX = startX;
        record->startPosY = startY;
        record->endPosX = endX;
        record->endPosY = endY;
    } else {
        // A deque keeps the addresses of its elements when it grows at the end, so pointers
        // already in the lists and pools stay valid.
        record = &records_.emplace_back(allianceId, color, startX, startY, endX, endY);
    }
    objPool_.push_back(record);
    return record;
}

// Moves every record in use to the free list. The per-alliance lists still point at those records,
// so they must be cleared in the same step, as EmptyOnExit does.
void TerritoryManager::resetPool() {
    for (TerritoryItem* record : objPool_) {
        record->allianceId.clear();
        record->color = engine::Color::black();
        record->startPosX = record->startPosY = record->endPosX = record->endPosY = 0;
        objPoolUnused_.push_back(record);
    }
    objPool_.clear();
}

void TerritoryManager::RemoveLine(engine::GameObject* line) { TerritoryLineManager::GetInstance()->ClearLine(line); }

void TerritoryManager::ClealAllLine() { TerritoryLineManager::GetInstance()->ClearAllLine(); }

// Includes alliances whose lists are empty now, since an update clears the lists but keeps the
// keys.
std::vector<std::string> TerritoryManager::pooledAlliances() const {
    std::vector<std::string> ids;
    for (const auto& [id, list] : territoryDic_) ids.push_back(id);
    return ids;
}

}  // namespace kez
