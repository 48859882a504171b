#pragma once

namespace kez {

// The terrain blend feature's process-wide redraw request.
class TerrainBlendRendering {
public:
    class TerrainBeforeDrawPass {
    public:
        // Set by the map cameras and the scripts: the terrain texture is
        // drawn again on the next camera frame.
        static inline bool BForceDraw = false;
    };
};

}  // namespace kez
