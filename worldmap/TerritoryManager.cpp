#include "worldmap/TerritoryManager.h"

#include "core/KEZLog.h"
#include "worldmap/TerritoryMapItem.h"

namespace kez {

int TerritoryManager::gridSizeX_ = 18;
int TerritoryManager::gridSizeY_ = 18;
int TerritoryManager::checkDistance_ = 9;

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

void TerritoryManager::ResetForTests() {
    gridSizeX_ = 18;
    gridSizeY_ = 18;
    checkDistance_ = 9;
    TerritoryMapItem::ResetForTests();
}

}  // namespace kez
