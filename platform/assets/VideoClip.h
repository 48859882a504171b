/*
 * Plain data of a video asset: length, picture size and frame rate.
 */
#pragma once

#include "platform/assets/Asset.h"

namespace engine {

class VideoClip : public Asset {
    KEZ_OBJECT_TYPE_DECL(VideoClip)
public:
    double length = 0;
    int width = 0;
    int height = 0;
    double frameRate = 30;
};

}  // namespace engine
