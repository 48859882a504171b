#pragma once

#include <memory>

#include "platform/scene/Behaviour.h"

namespace engine {
class AudioClip;
}

namespace kez {

// Plays an interface sound (UiTools::PlaySound) when the chosen event
// happens; Custom plays only through Play.
class UIPlaySound : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIPlaySound)
    enum class Trigger {
        OnClick = 0,
        OnMouseOver = 1,
        OnMouseOut = 2,
        OnPress = 3,
        OnRelease = 4,
        Custom = 5,
        OnEnable = 6,
        OnDisable = 7
    };

    UIPlaySound();
    UIPlaySound(const UIPlaySound& other) = default;

    std::shared_ptr<engine::AudioClip> audioClip;
    Trigger trigger = Trigger::OnClick;
    float volume = 1;
    float pitch = 1;

    // Plays the clip while enabled and, on a button, while the button is
    // enabled.
    void Play();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    bool canPlay() const;
};

}  // namespace kez
