/*
 * Clamps and stores two process-wide upload settings, so that 0 milliseconds becomes 1, and puts
 * all three settings back to their defaults.
 */
#include "platform/render/QualitySettings.h"

#include <algorithm>

namespace engine {

void QualitySettings::SetAsyncUploadTimeSlice(int milliseconds) { timeSlice_ = std::clamp(milliseconds, 1, 33); }

void QualitySettings::SetAsyncUploadBufferSize(int megabytes) { bufferSize_ = std::clamp(megabytes, 2, 2047); }

void QualitySettings::Reset() {
    timeSlice_ = 2;
    bufferSize_ = 16;
    asyncUploadPersistentBuffer = true;
}

}  // namespace engine
