/*
 * Lets engine code reach a behaviour's protected callbacks and private slots through static
 * functions, relying on the friendship Behaviour grants to this struct.
 */
#pragma once

// Internal: the engine's access to a behaviour's callbacks and bookkeeping.

#include "platform/scene/Behaviour.h"

namespace engine::detail {

struct BehaviourAccess {
    // The slot accessors return references, so callers can assign through them; a new behaviour's
    // slots hold -1.
    static int& updateSlot(Behaviour* b) { return b->updateSlot_; }
    static int& startSlot(Behaviour* b) { return b->startSlot_; }
    static int& liveSlot(Behaviour* b) { return b->liveSlot_; }
    // The capitalised functions only make the virtual call, so the most derived override runs and
    // no flag such as awoken_ or started_ changes here.
    static void Awake(Behaviour* b) { b->Awake(); }
    static void OnEnable(Behaviour* b) { b->OnEnable(); }
    static void Start(Behaviour* b) { b->Start(); }
    static void Update(Behaviour* b) { b->Update(); }
    static void LateUpdate(Behaviour* b) { b->LateUpdate(); }
    static void FixedUpdate(Behaviour* b) { b->FixedUpdate(); }
    static void OnDisable(Behaviour* b) { b->OnDisable(); }
    static void OnDestroy(Behaviour* b) { b->OnDestroy(); }
    static void OnApplicationPause(Behaviour* b, bool p) { b->OnApplicationPause(p); }
    static void OnApplicationQuit(Behaviour* b) { b->OnApplicationQuit(); }
    // Defined with the lifecycle.
    static void awaken(Behaviour* b);
    static void enable(Behaviour* b);
    static void disable(Behaviour* b);
};

}  // namespace engine::detail
