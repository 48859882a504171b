#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {
class Object;
}

namespace kez {

// One handler of a control's event list (clicks, value changes, submits,
// finished tweens). A handler with a target and a method name (a script
// handler: its function) is the same handler wherever it was made, so that it
// can be removed again and is not added twice.
class EventDelegate {
public:
    using Callback = std::function<void()>;
    using List = std::vector<EventDelegate>;

    EventDelegate() = default;
    explicit EventDelegate(Callback callback, bool oneShot = false);
    EventDelegate(const void* target, std::string methodName, Callback callback, bool oneShot = false);

    // Removed from its list after its first run.
    bool oneShot = false;

    bool isValid() const { return static_cast<bool>(callback_); }
    const void* target() const { return target_; }
    const std::string& methodName() const { return methodName_; }
    // Runs the callback; false when it has none.
    bool Execute() const;
    // The same handler: equal target and method when it has a target, else
    // the very entry (or a copy of it).
    bool SameHandler(const EventDelegate& other) const;

    // Runs the list in order. A handler may add to or remove from the list
    // while it runs (itself included); the handler after it still runs once.
    // One-shot handlers leave the list after they ran.
    static void Execute(List& list) { Execute(list, nullptr); }
    // The same for a list that owner holds: a handler may destroy the owner
    // (and the list with it); then the run stops and this returns false, and
    // the caller must not touch the owner again.
    static bool Execute(List& list, const engine::Object* owner);
    // Whether any handler in the list has a callback.
    static bool IsValid(const List& list);
    // Appends the handler unless the same handler is already there (then only
    // its one-shot flag is taken); the existing ones stay.
    static void Add(List& list, EventDelegate handler, bool oneShot);
    static void Add(List& list, EventDelegate handler) { Add(list, handler, handler.oneShot); }
    static void Add(List& list, Callback callback, bool oneShot = false) {
        Add(list, EventDelegate(std::move(callback)), oneShot);
    }
    // The list becomes this one handler.
    static void Set(List& list, EventDelegate handler);
    // Removes the same handler; false when it was not there.
    static bool Remove(List& list, const EventDelegate& handler);

private:
    Callback callback_;
    const void* target_ = nullptr;
    std::string methodName_;
    std::uint64_t serial_ = 0;  // which entry this is, for removal during a run
};

}  // namespace kez
