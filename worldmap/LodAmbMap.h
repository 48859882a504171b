#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/audio/AudioSource.h"
#include "platform/scene/Ref.h"
#include "services/AmbienceVoice.h"
#include "worldmap/LodBase.h"

namespace kez {

// One voice of the map ambience: its volume is a curve over the LOD distance
// times the stored sound volume and the ratios the audio manager sets, with
// a pause and resume fade of its own that it steps every frame.
class LodAmbMap : public LodBase, public AmbienceVoice {
public:
    ENGINE_COMPONENT(LodAmbMap)
    enum class PauseOrResumeState { None = 0, Pause = 1, Resume = 2 };

    LodAmbMap() = default;
    LodAmbMap(const LodAmbMap& other);

    engine::AnimationCurve dxfVolumeCurve;
    engine::Ref<engine::AudioSource> audioSource;
    float _baseVolumeRatio = 1;
    float _crossFadeVolumeRatio = 1;
    float _withBgmVolumeRatio = 1;
    PauseOrResumeState _pauseOrResumeState = PauseOrResumeState::None;
    float _pauseOrResumeFadeVolumeRatio = 1;
    float _pauseOrResumeFadeTotalTime = 2;
    float _pauseOrResumeFadeCurrTime = 0;

    void SetBaseVolumeRatio(float ratio) override { _baseVolumeRatio = ratio; }
    void SetCrossFadeVolumeRatio(float ratio) override { _crossFadeVolumeRatio = ratio; }
    void SetWithBgmVolumeRatio(float ratio) override { _withBgmVolumeRatio = ratio; }
    void SetPauseOrResumeFadeTotalTime(float seconds) override { _pauseOrResumeFadeTotalTime = seconds; }
    // Sets the source's volume and returns it; 0 without a source.
    float UpdateVolume() override;
    void Pause() override;
    void Resume() override;
    void UpdateLod() override { UpdateVolume(); }

    // (1 - currTime / totalTime)^4, the ratio clamped to 0..1.
    static float FadeOutCurve(float currTime, float totalTime);

    // Fields from data: "dxfVolumeCurve" (a curve), the ratios and the fade
    // time, and those of LodBase.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace kez
