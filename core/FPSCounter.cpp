#include "core/FPSCounter.h"

#include <cstdio>

#include "platform/loop/Time.h"

namespace kez {

std::string FPSCounter::FormatRate(float rate) {
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", static_cast<double>(rate));
    const char* color = rate < 20.0f ? "[FF0000]" : (rate < 25.0f ? "[FFFF00]" : "[00FF00]");
    return std::string(color) + "FPS: " + number;
}

void FPSCounter::Update() {
    if (!FPSLabel) return;
    ++_frame;
    const float elapsed = engine::Time::realtimeSinceStartup() - _lastShowTime;
    if (elapsed >= _showDeltaTime) {
        _frameRate = static_cast<float>(_frame) / elapsed;
        _frame = 0;
        _lastShowTime = engine::Time::realtimeSinceStartup();
    }
    FPSLabel->SetText(FormatRate(_frameRate));
}

}  // namespace kez
