#pragma once

#include <memory>

#include "worldmap/EventDispatcher.h"

namespace kez {

// Owns the dispatcher of level-of-detail handlers. One process-wide instance
// is made on first use; the scripts start every update through it.
class LodManager {
public:
    LodManager();

    static const std::shared_ptr<LodManager>& GetInstance();

    // Runs the dispatcher. A dispatcher the scripts replace meanwhile lives
    // until its dispatch has ended.
    void UpdateLod();
    void Clear();

    std::shared_ptr<EventDispatcher> eventDispatcher;
};

}  // namespace kez
