#include "core/KEZScheduler.h"

#include "core/AppManagers.h"

namespace kez {

KEZScheduler::~KEZScheduler() { AppManagers::Unregister(AppRole::KEZScheduler, this); }

void KEZScheduler::Awake() {
    sInstance = engine::Ref<KEZScheduler>(this);
    engine::Ref<KEZScheduler> self(this);
    AppManagers::Register(AppRole::KEZScheduler, this,
                          {[self] {
                               if (self) self->Reset();
                           },
                           [self] {
                               if (self) self->Run();
                           }});
}

void KEZScheduler::OnDestroy() { AppManagers::Unregister(AppRole::KEZScheduler, this); }

void KEZScheduler::Reset() { StopAllCoroutines(); }

}  // namespace kez
