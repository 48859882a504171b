/*
 * Turns the LOD distance, the stored ratios and a timed fade into the volume of one audio source.
 * UpdateVolume multiplies them all and is reached from an LOD update, from an outside call or from
 * Update while a fade runs. The ratio setters and the field reader only store values, so a new
 * ratio is heard at the next UpdateVolume. Pause and Resume merely arm the fade; Update then steps
 * it until the state returns to None.
 */
#include "worldmap/LodAmbMap.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"
#include "services/AudioManager.h"
#include "ui/toolkit/UiTools.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodAmbMap>(&LodAmbMap::ReadFields);
    return true;
}();

}  // namespace

// The audio source and the fade's state, clock and ratio are left at their defaults, so a copy of
// a paused voice starts at full fade ratio and finds its own source.
LodAmbMap::LodAmbMap(const LodAmbMap& other)
    : LodBase(other),
      AmbienceVoice(other),
      dxfVolumeCurve(other.dxfVolumeCurve),
      _baseVolumeRatio(other._baseVolumeRatio),
      _crossFadeVolumeRatio(other._crossFadeVolumeRatio),
      _withBgmVolumeRatio(other._withBgmVolumeRatio),
      _pauseOrResumeFadeTotalTime(other._pauseOrResumeFadeTotalTime) {}

void LodAmbMap::Awake() { audioSource = GetComponent<engine::AudioSource>(); }

float LodAmbMap::FadeOutCurve(float currTime, float totalTime) {
    return AudioManager::FadeOutRatio(currTime, totalTime);
}

float LodAmbMap::UpdateVolume() {
    engine::AudioSource* source = audioSource.get();
    // The lookup is repeated while the reference is empty, which covers an update before Awake or
    // a source added later.
    if (source == nullptr) source = audioSource = GetComponent<engine::AudioSource>();
    const float d = WorldCameraImpl::GetLodDistance();
    const float v =
        _withBgmVolumeRatio * (dxfVolumeCurve.Evaluate(d) * (UiTools::soundVolume() * _baseVolumeRatio *
                                                             _crossFadeVolumeRatio * _pauseOrResumeFadeVolumeRatio));
    if (source == nullptr) return 0;
    source->SetVolume(v);
    return v;
}

void LodAmbMap::Pause() {
    _pauseOrResumeFadeCurrTime = 0;
    _pauseOrResumeState = PauseOrResumeState::Pause;
}

void LodAmbMap::Resume() {
    _pauseOrResumeFadeCurrTime = 0;
    _pauseOrResumeState = PauseOrResumeState::Resume;
}

void LodAmbMap::Update() {
    if (_pauseOrResumeState == PauseOrResumeState::None) return;
    // The ratio is clamped, so a long frame ends the fade at its end value
    // rather than past it; a fade of no length ends at once.
    const float f = FadeOutCurve(_pauseOrResumeFadeCurrTime, _pauseOrResumeFadeTotalTime);
    // Resume mirrors the fade-out curve. With a total of 2 seconds and 1 second elapsed, f is (1 -
    // 0.5)^4 = 0.0625, so a pause stands at 0.0625 and a resume at 0.9375.
    _pauseOrResumeFadeVolumeRatio = _pauseOrResumeState == PauseOrResumeState::Pause ? f : 1 - f;
    UpdateVolume();
    // Tested after the volume is set, so the end value reaches the source before the state is
    // cleared. The negated comparison also catches a negative or NaN total.
    if (_pauseOrResumeFadeCurrTime > _pauseOrResumeFadeTotalTime || !(_pauseOrResumeFadeTotalTime > 0)) {
        _pauseOrResumeState = PauseOrResumeState::None;
        _pauseOrResumeFadeCurrTime = 0;
    } else {
        _pauseOrResumeFadeCurrTime += engine::Time::deltaTime();
    }
}

void LodAmbMap::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodAmbMap&>(component);
    if (auto it = fields.find("dxfVolumeCurve"); it != fields.end() && !it->is_null()) {
        std::string error;
        std::optional<engine::AnimationCurve> curve = engine::AnimationCurve::FromJson(*it, &error);
        // Thrown before the assignment, so a malformed curve leaves the previous one in place.
        if (!curve) throw std::runtime_error("LodAmbMap: dxfVolumeCurve: " + error);
        self.dxfVolumeCurve = std::move(*curve);
    }
    // A missing or null key keeps the current value; any other value that is not a number throws.
    auto number = [&fields](const char* key, float& out) {
        auto it = fields.find(key);
        if (it == fields.end() || it->is_null()) return;
        if (!it->is_number()) throw std::runtime_error(std::string("LodAmbMap: ") + key + " is not a number");
        out = it->get<float>();
    };
    number("_baseVolumeRatio", self._baseVolumeRatio);
    number("_crossFadeVolumeRatio", self._crossFadeVolumeRatio);
    number("_withBgmVolumeRatio", self._withBgmVolumeRatio);
    number("_pauseOrResumeFadeTotalTime", self._pauseOrResumeFadeTotalTime);
}

}  // namespace kez
