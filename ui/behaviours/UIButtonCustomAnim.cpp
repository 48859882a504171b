#include "ui/behaviours/UIButtonCustomAnim.h"

#include "characters/placeholders/AsyncEffect.h"

namespace kez {

UIButtonCustomAnim::UIButtonCustomAnim() {
    RegisterMessage<UIButtonCustomAnim>("OnClick", &UIButtonCustomAnim::OnClick);
}

// A copy has no timer running.
UIButtonCustomAnim::UIButtonCustomAnim(const UIButtonCustomAnim& other)
    : engine::Behaviour(other), isEffect(other.isEffect), effectObj(other.effectObj), delay(other.delay) {
    RegisterMessage<UIButtonCustomAnim>("OnClick", &UIButtonCustomAnim::OnClick);
}

void UIButtonCustomAnim::Start() {
    if (!effectObj) return;
    if (auto* placeholder = effectObj->GetComponent<AsyncEffect>()) placeholder->Load();
}

void UIButtonCustomAnim::OnClick() {
    if (!isEffect || !effectObj) return;
    if (mHideTimer.IsRunning()) {
        StopCoroutine(mHideTimer);
        effectObj->SetActive(false);
    }
    effectObj->SetActive(true);
    mHideTimer = StartCoroutine(HideAfterDelay());
}

engine::Routine UIButtonCustomAnim::HideAfterDelay() {
    co_await engine::WaitForSeconds(delay);
    // The effect object may be gone by now: then there is nothing to hide.
    if (effectObj) effectObj->SetActive(false);
    mHideTimer = {};
}

}  // namespace kez
