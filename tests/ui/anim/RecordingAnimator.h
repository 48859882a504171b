#pragma once

// A kind of animator for tests and benchmarks: it writes lerp(from, to, v) of
// each channel value into `out` (when set) and, with `record`, logs every
// hook and evaluation. `Driver` advances the animators of the tests as their
// group does: UpdateSelf for each playing one, every frame.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "ui/anim/KezAnimator.h"

namespace KezAnimation::test {

class RecordingAnimator : public KezAnimator {
public:
    ENGINE_COMPONENT(RecordingAnimator)

    explicit RecordingAnimator(int channels = 1) : KezAnimator(channels) {}

    float from = 0;
    float to = 1;
    float* out = nullptr;
    bool record = true;
    // Hooks and evaluations in order: "Play", "Start", "Stop", "=v0,v1,...".
    std::vector<std::string> log;
    // Every evaluation's channel values.
    std::vector<std::vector<float>> written;
    int updates = 0;

    void Note(std::string text) {
        if (record) log.push_back(std::move(text));
    }

    static std::string Text(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.4g", static_cast<double>(v));
        return buf;
    }

    void OnUpdate() override { ++updates; }

protected:
    void OnPlay() override { Note("Play"); }
    void OnStartPlay() override { Note("Start"); }
    void OnStop() override { Note("Stop"); }
    void Interpolate(const std::vector<float>& values) override {
        if (out != nullptr)
            for (size_t i = 0; i < values.size(); ++i) out[i] = from + values[i] * (to - from);
        if (!record) return;
        written.push_back(values);
        std::string text = "=";
        for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + Text(values[i]);
        log.push_back(text);
    }
};

// Steps its animators every frame, as an animator group does.
class Driver : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Driver)
    std::vector<engine::Ref<KezAnimator>> animators;

protected:
    void Update() override {
        for (auto& a : animators)
            if (a && a->IsPlaying()) a->UpdateSelf();
    }
};

}  // namespace KezAnimation::test
