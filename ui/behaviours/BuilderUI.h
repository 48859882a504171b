#pragma once

#include <string>

#include "platform/scene/Behaviour.h"
#include "ui/toolkit/UILabel.h"

namespace kez {

// The developer status overlay: the mass preset, the camera preset's
// distance, the tank position and the battle and pass-gate states as five
// labelled lines on the label at "plane/can_hide/show/Text".
class BuilderUI : public engine::Behaviour {
public:
    ENGINE_COMPONENT(BuilderUI)
    BuilderUI() = default;
    // A copy finds its own label when it starts.
    BuilderUI(const BuilderUI& other);

    int dxfLevel = 1;
    int tankPos = 2;
    bool isBattle = false;
    bool isMass = false;
    bool isPassGate = false;

    // The distances of the four camera presets, by dxfLevel 1 to 4.
    static constexpr int kDxf[4] = {1000, 2001, 3001, 5500};

    void SetDxfLevel(int level);
    void SetTankPos(int pos);
    void SetInBattle(bool battle);
    void SetIsMass(bool mass);
    void SetPassGate(bool passGate);

    // The overlay's text for the current values (levels and positions out
    // of range are clamped).
    std::string Text() const;

protected:
    void Start() override;

private:
    void Refresh();

    engine::Ref<UILabel> mText;
};

}  // namespace kez
