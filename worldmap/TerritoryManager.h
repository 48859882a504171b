#pragma once

namespace kez {

// The scripts' entry to territory borders: the tile and cell sizes shared by
// every border build.
class TerritoryManager {
public:
    static int GridSizeX() { return gridSizeX_; }
    static int GridSizeY() { return gridSizeY_; }
    static int CheckDistatnce() { return checkDistance_; }
    // Truncated toward zero. The tracer's cell size stays what it was at its
    // first use; a different check distance after that is only warned about.
    static void SetGridSize(double gridSizeX, double gridSizeY, double distance);
    // The tracer's bitmap: y rows and x columns.
    static void SetMapSize(int x, int y);
    // Back to the default sizes, no bitmap, the cell size not yet fixed (tests only).
    static void ResetForTests();

private:
    static int gridSizeX_;
    static int gridSizeY_;
    static int checkDistance_;
};

}  // namespace kez
