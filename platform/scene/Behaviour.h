#pragma once

#include "platform/loop/Coroutine.h"
#include "platform/scene/Component.h"

namespace engine {

namespace detail {
struct BehaviourAccess;
}

// A component with the engine's callbacks and an enabled switch.
//
// Order: Awake, then OnEnable, when the component is added to an active
// object (or its object first becomes active); Start once, before its first
// FixedUpdate/Update/LateUpdate; then Update and LateUpdate every frame and
// FixedUpdate every fixed step while active and enabled; OnDisable when it is
// disabled, its object deactivated or it is destroyed; OnDestroy when it is
// destroyed after Awake ran. OnApplicationPause and OnApplicationQuit reach
// every live (awoken, not destroyed) behaviour.
class Behaviour : public Component, public RoutineOwner {
public:
    Behaviour() = default;
    Behaviour(const Behaviour& other);
    ~Behaviour() override;
    std::string_view GetTypeName() const override { return "Behaviour"; }

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const { return on_; }

    // Routines. The first step runs inside the call. A routine ends with its
    // behaviour: when the behaviour is destroyed or its object deactivated.
    // Starting on an inactive object logs an error and returns an empty handle.
    Coroutine StartCoroutine(Routine routine);
    // Named routines: StopCoroutine(name) stops every running routine this
    // behaviour started under that name, and no other.
    Coroutine StartCoroutine(std::string name, Routine routine);
    void StopCoroutine(const Coroutine& coroutine);
    void StopCoroutine(std::string_view name);
    void StopAllCoroutines();

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool paused) { (void)paused; }
    virtual void OnApplicationQuit() {}

private:
    friend struct detail::BehaviourAccess;
    friend class Lifecycle;
    friend class GameObject;
    bool enabled_ = true;
    bool awoken_ = false;
    bool on_ = false;  // OnEnable ran and OnDisable has not
    bool started_ = false;
    int updateSlot_ = -1;
    int startSlot_ = -1;
    int liveSlot_ = -1;
};

}  // namespace engine
