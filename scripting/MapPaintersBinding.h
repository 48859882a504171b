#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Adds to the scripts' KEZUtils the texture painters and blurs of the
// rendering subsystem: SetTextureColor, SetFogColor (state text or
// bit-packed cells), SetupDualFilteringMaterial, DoDualFiltering,
// FilterTexture, MapFogFilter, SetupNewbieFogMat, SetupCloudMat, FourToOne.
// Binds the camera blur RapidBlurEffect. KEZUtils and the engine's camera
// and texture classes must be bound first. Lets the blurs find the world
// camera's object for the material they load.
void RegisterMapPainters(engine::LuaState& state);

}  // namespace kez
