#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the audio manager (effects, music, map ambience, listener, the
// stored settings as properties), its voices' AudioSource and the map's
// ambience component LodAmbMap. PlaySFX, PlayBSFX, PlayCSFX and
// PlaySFXCloseBGM return (started, index) in place of the out parameter.
void RegisterAudioManager(engine::LuaState& state);

}  // namespace kez
