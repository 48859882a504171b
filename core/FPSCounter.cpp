/*
 * Counts updates and, once the interval has passed, divides the count by the real time elapsed: 20
 * updates in 0.4 s give 50. Between measurements the last rate is shown again, and without a label
 * nothing is counted.
 */
#include "core/FPSCounter.h"

#include "core/Format.h"
#include "platform/loop/Time.h"

namespace kez {

std::string FPSCounter::FormatRate(float rate) {
    const char* pattern =
        rate < 20.0f ? "[FF0000]FPS: {0:F2}" : (rate < 25.0f ? "[FFFF00]FPS: {0:F2}" : "[00FF00]FPS: {0:F2}");
    return FormatText(pattern, rate);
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
