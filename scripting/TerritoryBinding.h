#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the territory borders: TerritoryManager (sizes, the line root, the
// four updates that read the scripts' territory tables, showing and removing
// lines, the drawLineDelegate callback) and the line component
// LodTerritoryLine. LodBase, the renderer classes and AnimationCurve must be
// bound first.
void RegisterTerritory(engine::LuaState& state);

}  // namespace kez
