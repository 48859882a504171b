/*
 * Drives the loading window: its texts, progress bar, music and particles. Init may run again on
 * an open window, so hungBelowNotch_, musicSource_ and _loader guard the steps that must not be
 * repeated. The eased SetProgress only stores a target and a step, which Update applies frame by
 * frame, while the other overload sets the bar directly. The music's loader arrives in a callback
 * and is kept until Dispose releases it.
 */
#include "startup/UILoading.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <limits>
#include <string>

#include "platform/assets/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/loop/Time.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"
#include "resources/ResManager.h"
#include "services/KEZSDK.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

namespace {

void SetLabel(const engine::Ref<UILabel>& label, std::optional<std::string_view> text) {
    if (label) label->SetText(text);
}

// Within a millionth of the larger magnitude (or of the smallest float).
bool Approximately(float a, float b) {
    const float scale = std::max(std::fabs(a), std::fabs(b));
    // The small floor keeps two zeros equal: their scaled tolerance is 0, and the strict
    // comparison would fail.
    return std::fabs(b - a) < std::max(0.000001f * scale, std::numeric_limits<float>::denorm_min() * 8);
}

// Top and bottom hang from the window's top edge, moved down by `h`.
void HangBelow(UIWidget& w, engine::Transform* window, int h) {
    // With h 80 an offset of -20 becomes -100. Both edges are set before the anchors are
    // recomputed.
    w.topAnchor.Set(window, 1, static_cast<float>(w.topAnchor.absolute - h));
    w.bottomAnchor.Set(window, 1, static_cast<float>(w.bottomAnchor.absolute - h));
    w.ResetAndUpdateAnchors();
}

}  // namespace

UILoading::UILoading() {
    RegisterMessage("OnContactClick", [](engine::Component& self, const std::any& a) {
        // The pointer form of any_cast gives null for an argument of another type instead of
        // throwing, and the handler then receives nullptr.
        const auto* go = std::any_cast<engine::GameObject*>(&a);
        static_cast<UILoading&>(self).OnContactClick(go ? *go : nullptr);
    });
    RegisterMessage("OnAutoRepairClick", [](engine::Component& self, const std::any& a) {
        const auto* go = std::any_cast<engine::GameObject*>(&a);
        static_cast<UILoading&>(self).OnAutoRepairClick(go ? *go : nullptr);
    });
}

void UILoading::Init() {
    const int notch = KEZSDK::GetNotchHeight();
    // Once per window: a second show must not move the widgets down again.
    if (notch > 0 && !hungBelowNotch_) {
        hungBelowNotch_ = true;
        for (const engine::Ref<UIWidget>& w : {VersionLabelContainer, ContactButton, AutoRepairButton})
            if (w) HangBelow(*w, transform(), notch);
    }
    if (UiTools::musicOn()) StartMusic();
    PlayParticleAll(true);
}

void UILoading::StartMusic() {
    // A window shown again keeps its one voice and its one loader.
    if (!musicSource_)
        musicSource_ = engine::Ref<engine::AudioSource>(gameObject()->AddComponent<engine::AudioSource>());
    if (_loader) return;
    // The window may be gone when the reply comes, so the lambda holds a Ref that it can test.
    engine::Ref<UILoading> self(this);
    ResManager::LoadAsset<engine::AudioClip>(std::string(MusicPath),
                                             [self](bool success, const std::shared_ptr<engine::Object>& obj,
                                                    const std::shared_ptr<AbstractLoader>& loader) {
                                                 auto clip = std::dynamic_pointer_cast<engine::AudioClip>(obj);
                                                 if (!success || !clip || !self || !self->musicSource_) {
                                                     // Dispose releases only the loader stored in
                                                     // _loader, so a reply that cannot be used has to
                                                     // give its loader back here.
                                                     if (loader) loader->Release();
                                                     return;
                                                 }
                                                 engine::AudioSource& source = *self->musicSource_;
                                                 source.SetClip(clip);
                                                 source.loop = true;
                                                 // The music plays at two fifths of the set volume:
                                                 // 0.5 becomes 0.2.
                                                 source.SetVolume(UiTools::musicVolume() * 0.4f);
                                                 source.Play();
                                                 // Stored only after success, so a later Init tries a
                                                 // failed load again but does not reload a clip that
                                                 // is playing.
                                                 self->_loader = loader;
                                             });
}

engine::AudioSource* UILoading::musicSource() const { return musicSource_.get(); }

void UILoading::SetVersionLabel(std::optional<std::string_view> text) { SetLabel(VersionLabel, text); }
void UILoading::SetMessageLabel(std::optional<std::string_view> text) { SetLabel(MessageLabel, text); }
void UILoading::SetProgressLabel(std::optional<std::string_view> text) { SetLabel(ProgressLabel, text); }
void UILoading::SetStatusLabel(std::optional<std::string_view> text) { SetLabel(StatusLabel, text); }

// Leaves the eased target and step as they were, so Update may move the bar on from the new value.
void UILoading::SetProgress(float progress, bool notify) {
    if (ProgressSlider) ProgressSlider->Set(progress, notify);
}

// The step's sign should match the direction. Going from 0.8 down to 0.5 takes a negative step; a
// positive one would land on 0.5 in the next Update, through std::min.
void UILoading::SetProgress(float progress, float step, bool notify) {
    _progress = progress;
    _progressStep = step;
    _progressNotify = notify;
}

void UILoading::OnContactClick(engine::GameObject*) {
    if (_contactCallback) _contactCallback();
}

void UILoading::OnAutoRepairClick(engine::GameObject*) {
    if (_autoRepairCallback) _autoRepairCallback();
}

void UILoading::PlayParticleAll(bool play) {
    for (engine::ParticleSystem* ps : gameObject()->GetComponentsInChildren<engine::ParticleSystem>(true)) {
        if (play) ps->Play(true);
        else ps->Stop(true);
    }
}

void UILoading::Dispose() {
    // Moved out first, so that _loader is empty and a second Dispose releases nothing.
    if (auto loader = std::move(_loader)) loader->Release();
    UIBase::Dispose();
}

// Moves the bar by step times deltaTime, clamped at the target. From 0 to 0.5 at 0.2 per second it
// takes 2 seconds to reach 0.4; past that the step becomes the remaining gap, so at 0.45 a frame
// of 0.02 seconds adds 0.001. Targets of 0.99 and above keep their step to the end.
void UILoading::Update() {
    if (!ProgressSlider) return;
    float v = ProgressSlider->value();
    const float t = _progress;
    // Close to a target below 0.99 the bar slows down.
    if (t - v > 0 && t < 0.99f && t - v < 0.1f) _progressStep = t - v;
    // A step that shrinks with the gap may never quite reach the target, so this tolerance ends
    // the easing and the calls to Set.
    if (Approximately(v, t)) return;
    const float s = _progressStep;
    const float d = engine::Time::deltaTime();
    if (s > 0) v = std::min(v + s * d, t);
    else if (s < 0) v = std::max(v + s * d, t);
    ProgressSlider->Set(v, _progressNotify);
}

}  // namespace kez
