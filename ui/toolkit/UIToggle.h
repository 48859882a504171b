#pragma once

#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/EventDelegate.h"

namespace kez {

class UIWidget;

// A check box: a click flips its value, shown by its active widget's alpha
// (faded in 0.15 s unless instant). Toggles sharing a group number other
// than 0 are radio buttons: turning one on turns the others off, and a
// click does not turn the one that is on off (unless `optionCanBeNone`).
class UIToggle : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIToggle)

    UIToggle();
    UIToggle(const UIToggle& other) = default;

    // Enabled toggles, and the one whose change handlers are running.
    static const std::vector<UIToggle*>& list();
    static UIToggle* current();
    // The toggle of the group that is on, or null.
    static UIToggle* GetActiveToggle(int group);

    int group = 0;
    engine::Ref<UIWidget> activeSprite;
    bool startsActive = false;
    bool instantTween = false;
    bool optionCanBeNone = false;
    EventDelegate::List onChange;

    bool value() const { return mStarted ? mIsActive : startsActive; }
    void SetValue(bool v) { Set(v, true); }
    // Before start only the starting state is set; afterwards a change
    // (radio partners first) shows itself and, with notify, runs the change
    // handlers.
    void Set(bool state, bool notify = true);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    void OnClick();
    void Show(bool state, bool instant);

    bool mIsActive = true;
    bool mStarted = false;
};

}  // namespace kez
