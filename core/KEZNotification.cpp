#include "core/KEZNotification.h"

#include "core/AppManagers.h"

namespace kez {

KEZNotification::~KEZNotification() { AppManagers::Unregister(AppRole::KEZNotification, this); }

void KEZNotification::Awake() {
    sInstance = engine::Ref<KEZNotification>(this);
    engine::Ref<KEZNotification> self(this);
    AppManagers::Register(AppRole::KEZNotification, this,
                          {[self] {
                               if (self) self->Reset();
                           },
                           [self] {
                               if (self) self->Run();
                           }});
}

void KEZNotification::OnDestroy() { AppManagers::Unregister(AppRole::KEZNotification, this); }

void KEZNotification::Reset() {
    // Cancelling the recorded notification ids ("pelorand_notify_ids") and
    // dropping the pause callback come with the local-notification bridge;
    // nothing is scheduled or held before it exists.
}

}  // namespace kez
