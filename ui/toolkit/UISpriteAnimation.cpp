/*
 * Steps a sprite through a sorted list of atlas names by adding up unscaled time and changing the
 * sprite's name. The list is built at start and when the prefix changes, so a change of atlas
 * needs RebuildSpriteList.
 */
#include "ui/toolkit/UISpriteAnimation.h"

#include <algorithm>
#include "platform/scene/GameObject.h"

#include "platform/loop/Time.h"
#include "ui/toolkit/UISprite.h"

namespace kez {

void UISpriteAnimation::SetNamePrefix(std::string prefix) {
    if (mPrefix == prefix) return;
    mPrefix = std::move(prefix);
    RebuildSpriteList();
}

void UISpriteAnimation::RebuildSpriteList() {
    mSpriteNames.clear();
    const UISprite* sprite = GetComponent<UISprite>();
    if (sprite && sprite->atlas()) mSpriteNames = sprite->atlas()->GetListOfSprites(mPrefix);
    // This is plain character order: "run10" comes before "run2", so numbered frames need leading
    // zeros.
    std::sort(mSpriteNames.begin(), mSpriteNames.end());
    if (mIndex >= frames()) mIndex = 0;
}

void UISpriteAnimation::ResetToBeginning() {
    mActive = true;
    mIndex = 0;
    mDelta = 0;
    ShowFrame();
}

void UISpriteAnimation::Start() { RebuildSpriteList(); }

void UISpriteAnimation::ShowFrame() {
    UISprite* sprite = GetComponent<UISprite>();
    if (!sprite || mSpriteNames.empty()) return;
    sprite->SetSpriteName(mSpriteNames[std::size_t(mIndex)]);
    if (snap) sprite->MakePixelPerfect();
}

void UISpriteAnimation::Update() {
    if (!mActive || frames() < 2 || framesPerSecond <= 0) return;
    // Capping the step at one second limits the catch-up after a long stall.
    mDelta += std::min(1.0f, engine::Time::unscaledDeltaTime());
    const float rate = 1.0f / float(framesPerSecond);
    bool changed = false;
    // At 10 frames per second a delta of 0.25 advances two frames and carries 0.05 over, which
    // keeps the average speed right.
    while (rate <= mDelta) {
        mDelta -= rate;
        if (++mIndex >= frames()) {
            mIndex = 0;
            mActive = loop;
        }
        changed = true;
        if (!mActive) break;
    }
    // When a run without looping ends, the index is back at 0 but the sprite keeps the last frame
    // shown.
    if (changed && mActive) ShowFrame();
}

}  // namespace kez
