#pragma once

#include <string>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/UILabel.h"

namespace kez {

// Shows the measured frame rate on an interface label, coloured red below 20,
// yellow below 25 and green otherwise; the rate is re-measured every 0.3 s of
// real time.
class FPSCounter : public engine::Behaviour {
public:
    ENGINE_COMPONENT(FPSCounter)
    FPSCounter() : _showDeltaTime(0.3f) {}

    engine::Ref<UILabel> FPSLabel;

    float frameRate() const { return _frameRate; }
    // The label text for a rate.
    static std::string FormatRate(float rate);

protected:
    void Update() override;

private:
    float _lastShowTime = 0.0f;
    float _showDeltaTime;
    int _frame = 0;
    float _frameRate = 0.0f;
};

}  // namespace kez
