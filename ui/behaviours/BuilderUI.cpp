/*
 * Keeps five state values and shows them as text on a label. Each setter stores its value and
 * calls Refresh, which rebuilds the whole text through Text() and hands it to the label that Start
 * looked up. A direct write to a public field therefore shows only after the next setter call.
 */
#include "ui/behaviours/BuilderUI.h"

#include <algorithm>

#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {
namespace {

constexpr const char* kPositions[3] = {"front", "middle", "back"};

const char* YesNo(bool v) { return v ? "yes" : "no"; }

}  // namespace

BuilderUI::BuilderUI(const BuilderUI& other)
    : engine::Behaviour(other),
      dxfLevel(other.dxfLevel),
      tankPos(other.tankPos),
      isBattle(other.isBattle),
      isMass(other.isMass),
      isPassGate(other.isPassGate) {}

void BuilderUI::Start() {
    if (engine::Transform* t = transform()->Find("plane/can_hide/show/Text"))
        mText = t->gameObject()->GetComponent<UILabel>();
}

std::string BuilderUI::Text() const {
    // Out-of-range values show the nearest entry, as the camera clamps its preset.
    const int dxf = kDxf[std::clamp(dxfLevel, 1, 4) - 1];
    // The default tankPos 2 gives index 1, "middle"; 0 is clamped to 1 and gives "front".
    const char* position = kPositions[std::clamp(tankPos, 1, 3) - 1];
    return std::string("mass:") + YesNo(isMass) + "\ndxf:" + std::to_string(dxf) + "\nposition:" + position +
           "\nbattle:" + YesNo(isBattle) + "\npass gate:" + YesNo(isPassGate);
}

void BuilderUI::Refresh() {
    if (mText) mText->SetText(Text());
}

void BuilderUI::SetDxfLevel(int level) {
    dxfLevel = level;
    Refresh();
}

void BuilderUI::SetTankPos(int pos) {
    tankPos = pos;
    Refresh();
}

void BuilderUI::SetInBattle(bool battle) {
    isBattle = battle;
    // Cleared on entering and on leaving battle, so SetPassGate(true) has to come after this call
    // to last.
    isPassGate = false;
    Refresh();
}

void BuilderUI::SetIsMass(bool mass) {
    isMass = mass;
    isPassGate = false;
    Refresh();
}

void BuilderUI::SetPassGate(bool passGate) {
    isPassGate = passGate;
    Refresh();
}

}  // namespace kez
