#pragma once

namespace engine {

// The render objects' per-frame work in the player loop: after late update,
// renderer visibility against the enabled cameras and the culling groups;
// at the end of the frame, the mesh draws queued for it are dropped. Added
// once, when the first renderer, culling group or queued draw needs them.
class RenderSystems {
public:
    static void Ensure();
    // The render objects' process-wide state back to the engine's defaults
    // (an entry of the reset list): shader globals, render and lightmap
    // settings, quality settings, temporaries, the active target and queued
    // draws.
    static void ResetState();
};

}  // namespace engine
