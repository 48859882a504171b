/*
 * Describes a sound's sample layout and derives its duration from it.
 */
#pragma once

#include "platform/assets/Asset.h"

namespace engine {

class AudioClip : public Asset {
    KEZ_OBJECT_TYPE_DECL(AudioClip)
public:
    int frequency = 44100;
    int channels = 1;
    int samples = 0;  // per channel
    // Seconds: 88200 samples at 44100 give 2, whatever the channel count.
    float length() const { return frequency > 0 ? float(samples) / float(frequency) : 0.f; }
};

}  // namespace engine
