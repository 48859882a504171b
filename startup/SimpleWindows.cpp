/*
 * Times the callbacks and the self-closing of small startup windows through named waits in KEZCo.
 * A close action holds a reference that it checks when it runs, so a window that is gone by then
 * is skipped.
 */
#include "startup/SimpleWindows.h"

#include "core/KEZCo.h"
#include "ui/toolkit/UILabel.h"

namespace kez {

namespace {

// Closes the window when it still exists.
template <class T>
KEZCo::Action CloseLater(T* window) {
    return [self = engine::Ref<T>(window)] {
        if (self) self->Close();
    };
}

}  // namespace

// The waiting action captures the close step and not the window itself, so the callback does not
// depend on the window still being there.
void UISplash::Init(UICallback callback, int closeDelayFrame) {
    KEZCo::WaitForFrame(
        1,
        [close = CloseLater(this), callback = std::move(callback), closeDelayFrame] {
            if (callback) callback();
            KEZCo::WaitForFrame(closeDelayFrame, close, "__KEZ_SPLASH_CLOSE__");
        },
        "__KEZ_SPLASH__");
}

void UIKoInform::Init(UICallback callback) {
    KEZCo::WaitForTime(
        3.0f,
        [close = CloseLater(this), callback = std::move(callback)] {
            if (callback) callback();
            KEZCo::WaitForFrame(1, close, "__KEZ_KO_INFORM_CLOSE__");
        },
        "__KEZ_KO_INFORM__");
}

void UITip::ShowTip(std::optional<std::string_view> message) {
    // Cancels the close left over from the previous text. With texts at 0 s and 1.5 s the tip
    // closes at 3.5 s, not at 2 s. The name is the same for every UITip, so they share one pending
    // close.
    KEZCo::StopWait("__KEZ_TIP__");
    if (MessageLabel) MessageLabel->SetText(message);
    KEZCo::WaitForTime(2.0f, CloseLater(this), "__KEZ_TIP__");
}

void UIUpdateAnnounce::Init(const InitCallback& uiInitCallback) {
    if (uiInitCallback) uiInitCallback(gameObject());
}

}  // namespace kez
