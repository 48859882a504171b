/*
 * Hooks the object's click event; each click disables the box collider and starts a coroutine that
 * enables it again.
 */
#include "ui/behaviours/UILimitClickTime.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIEventListener.h"

namespace kez {

void UILimitClickTime::Start() {
    // The listener holds the handler, so the handler checks this handle before calling into the
    // component.
    engine::Ref<UILimitClickTime> self(this);
    mHandler = UIEventListener::Get(gameObject())->onClick.Add([self](engine::GameObject*) {
        if (self) self->OnClicked();
    });
    mCollider = gameObject()->GetComponent<engine::BoxCollider>();
}

void UILimitClickTime::OnDestroy() {
    // mHandler is still 0 if Start never ran; then there is nothing to remove.
    if (auto* listener = gameObject()->GetComponent<UIEventListener>(); listener && mHandler)
        listener->onClick.Remove(mHandler);
}

void UILimitClickTime::OnClicked() {
    if (!mCollider) {
        engine::Object::Destroy(this);
        return;
    }
    mCollider->SetEnabled(false);
    StartCoroutine(EnableAfterInterval());
}

engine::Routine UILimitClickTime::EnableAfterInterval() {
    co_await engine::WaitForSeconds(_chickInterval);
    if (mCollider) mCollider->SetEnabled(true);
}

}  // namespace kez
