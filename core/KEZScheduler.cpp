#include "core/KEZScheduler.h"

#include "core/AppManagers.h"

namespace kez {

KEZScheduler::~KEZScheduler() { AppManagers::Unregister(AppRole::KEZScheduler, this); }

void KEZScheduler::Awake() {
    RegisterManager(AppRole::KEZScheduler, this, sInstance);
}

void KEZScheduler::OnDestroy() { AppManagers::Unregister(AppRole::KEZScheduler, this); }

void KEZScheduler::Reset() { StopAllCoroutines(); }

}  // namespace kez
