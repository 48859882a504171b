#pragma once

namespace kez {

// What the audio manager needs of the map's ambience level-of-detail
// component on each ambience voice, which the world map (above this library)
// implements: the ratios the manager sets, its pause and resume fades and the
// volume computation.
class AmbienceVoice {
public:
    virtual ~AmbienceVoice() = default;
    // Each stores its value only; UpdateVolume applies them.
    virtual void SetBaseVolumeRatio(float ratio) = 0;
    virtual void SetCrossFadeVolumeRatio(float ratio) = 0;
    virtual void SetWithBgmVolumeRatio(float ratio) = 0;
    virtual void SetPauseOrResumeFadeTotalTime(float seconds) = 0;
    // Sets the voice's volume from the ratios and returns it.
    virtual float UpdateVolume() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

}  // namespace kez
