#pragma once

#include <functional>

namespace engine {

class Behaviour;
class Component;
class GameObject;
class Object;

// The engine's side of the behaviour callbacks: the update lists, activation,
// destruction and the deferred-destruction queue. Used by the scene classes
// and the player loop, not by game code.
class Lifecycle {
public:
    static void RunStarts();
    static void RunFixedUpdate();
    static void RunUpdate();
    static void RunLateUpdate();
    // Destroys the objects whose Destroy is due (end of frame).
    static void ProcessDestroyQueue();
    static void DeliverApplicationPause(bool paused);
    static void DeliverApplicationQuit();
    // Every live (awoken, not destroyed) behaviour, in creation order.
    static void ForEachLiveBehaviour(const std::function<void(Behaviour&)>& fn);
    static size_t liveBehaviourCount();
    static size_t updatingBehaviourCount();
    static void Reset();

    // Internal steps.
    static void QueueDestroy(Object* object, float delay);
    static void OnComponentAdded(Component* component);
    static void SetTreeActive(GameObject* root, bool parentActive);
    static void SetBehaviourEnabled(Behaviour* behaviour, bool enabled);
    static void DestroyComponentNow(Component* component);
    static void DestroyGameObjectNow(GameObject* object);
    static void AwakenTree(GameObject* root);

private:
    static void endBehaviour(Behaviour* behaviour);
};

}  // namespace engine
