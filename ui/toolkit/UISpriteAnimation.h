#pragma once

#include <string>
#include <vector>

#include "platform/scene/Behaviour.h"

namespace kez {

// Plays the sprites of the atlas of the sprite on its object whose names
// start with `namePrefix`, in name order, at `framesPerSecond` (unscaled
// time), looping unless told otherwise.
class UISpriteAnimation : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UISpriteAnimation)

    int framesPerSecond = 30;
    bool loop = true;
    // Each frame takes its sprite's pixel size.
    bool snap = true;

    const std::string& namePrefix() const { return mPrefix; }
    void SetNamePrefix(std::string prefix);
    int frames() const { return static_cast<int>(mSpriteNames.size()); }
    int frameIndex() const { return mIndex; }
    bool isPlaying() const { return mActive; }

    void Play() { mActive = true; }
    void Pause() { mActive = false; }
    // The first frame, shown.
    void ResetToBeginning();
    void RebuildSpriteList();

protected:
    void Start() override;
    void Update() override;

private:
    void ShowFrame();

    std::string mPrefix;
    std::vector<std::string> mSpriteNames;
    int mIndex = 0;
    float mDelta = 0;
    bool mActive = true;
};

}  // namespace kez
