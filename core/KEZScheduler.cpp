/*
 * Records the instance on Awake; Reset stops its running coroutines.
 */
#include "core/KEZScheduler.h"

namespace kez {

void KEZScheduler::Awake() { sInstance = engine::Ref<KEZScheduler>(this); }

void KEZScheduler::Reset() { StopAllCoroutines(); }

}  // namespace kez
