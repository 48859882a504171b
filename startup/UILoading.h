#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/UIBase.h"
#include "platform/scene/Ref.h"

namespace engine {
class AudioSource;
}

namespace kez {

class AbstractLoader;
class UILabel;
class UIProgressBar;
class UIWidget;

// The loading window: version, message, status and progress texts, a
// progress bar that eases towards the target the scripts set, a contact and a
// self-repair button, loading music and particle effects. It stays until the
// scripts close it.
class UILoading : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UILoading)
    UILoading();

    static constexpr std::string_view MusicPath = "Loading/Asset/bgm_zelk_loading";

    UICallback _contactCallback;
    UICallback _autoRepairCallback;
    engine::Ref<UIWidget> VersionLabelContainer;
    engine::Ref<UILabel> VersionLabel;
    engine::Ref<UIWidget> ContactButton;
    engine::Ref<UIWidget> AutoRepairButton;
    engine::Ref<UILabel> MessageLabel;
    engine::Ref<UILabel> ProgressLabel;
    engine::Ref<UILabel> StatusLabel;
    engine::Ref<UIProgressBar> ProgressSlider;
    float _progress = 0;
    float _progressStep = 0;
    bool _progressNotify = false;
    std::shared_ptr<AbstractLoader> _loader;

    // Hangs the version holder and the buttons below the display cut-out,
    // starts the loading music when music is on, and plays every particle
    // system of the window.
    void Init();

    void SetVersionLabel(std::optional<std::string_view> text);
    void SetMessageLabel(std::optional<std::string_view> text);
    void SetProgressLabel(std::optional<std::string_view> text);
    void SetStatusLabel(std::optional<std::string_view> text);
    // The bar at once.
    void SetProgress(float progress, bool notify);
    // The eased target and speed (value units per second).
    void SetProgress(float progress, float step, bool notify);
    void SetContactCallback(UICallback callback) { _contactCallback = std::move(callback); }
    void SetAutoRepairCallback(UICallback callback) { _autoRepairCallback = std::move(callback); }
    void OnContactClick(engine::GameObject* go);
    void OnAutoRepairClick(engine::GameObject* go);
    // Every particle system below the window, inactive ones included.
    void PlayParticleAll(bool play);
    // Gives the music's loader back, then destroys the window.
    void Dispose() override;

    // The voice of the loading music, once it was started.
    engine::AudioSource* musicSource() const;

protected:
    void Update() override;

private:
    void StartMusic();

    engine::Ref<engine::AudioSource> musicSource_;
    bool hungBelowNotch_ = false;
};

}  // namespace kez
