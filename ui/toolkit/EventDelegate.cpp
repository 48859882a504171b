/*
 * Runs and edits ordered lists of callbacks, with a serial number as the identity of an entry.
 * Building a handler from a callback takes a fresh serial and copying keeps it, so the list run
 * can tell whether the entry it just ran still sits at its index after the callback changed the
 * list. Add and Remove match through SameHandler instead, which prefers target and method name
 * over the serial.
 */
#include "ui/toolkit/EventDelegate.h"

#include <algorithm>
#include <memory>

#include "platform/scene/Object.h"

namespace kez {
namespace {

// Counts from 1, which leaves 0 to default-constructed handlers.
std::uint64_t NextSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

}  // namespace

EventDelegate::EventDelegate(Callback callback, bool oneShot)
    : oneShot(oneShot), callback_(std::move(callback)), serial_(NextSerial()) {}

EventDelegate::EventDelegate(const void* target, std::string methodName, Callback callback, bool oneShot)
    : oneShot(oneShot),
      callback_(std::move(callback)),
      target_(target),
      methodName_(std::move(methodName)),
      serial_(NextSerial()) {}

bool EventDelegate::Execute() const {
    if (!callback_) return false;
    callback_();
    return true;
}

bool EventDelegate::SameHandler(const EventDelegate& other) const {
    // One target is enough to decide here: a handler with a target never equals one without, and
    // the serials are not consulted.
    if (target_ || other.target_) return target_ == other.target_ && methodName_ == other.methodName_;
    return serial_ == other.serial_;
}

bool EventDelegate::Execute(List& list, const engine::Object* owner) {
    // Kept past the owner's end: it tells whether the list still exists.
    const std::shared_ptr<engine::ObjectLife> life = owner ? owner->life() : nullptr;
    for (std::size_t i = 0; i < list.size();) {
        // A copy: the handler may change the list under it.
        const EventDelegate handler = list[i];
        handler.Execute();
        // Must come before the next use of list, which may have gone with its owner.
        if (life && !life->object) return false;
        if (i >= list.size()) break;
        // Entries before it or itself were removed: what sits at i now has not run.
        if (list[i].serial_ != handler.serial_) continue;
        // The erase moves the next entry to i, so i stays: in [A, B, C] with B one-shot, C moves
        // to 1 and runs next.
        if (handler.oneShot) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    return true;
}

bool EventDelegate::IsValid(const List& list) {
    return std::any_of(list.begin(), list.end(), [](const EventDelegate& d) { return d.isValid(); });
}

void EventDelegate::Add(List& list, EventDelegate handler, bool oneShot) {
    for (EventDelegate& d : list)
        if (d.SameHandler(handler)) {
            d.oneShot = oneShot;
            return;
        }
    handler.oneShot = oneShot;
    list.push_back(std::move(handler));
}

void EventDelegate::Set(List& list, EventDelegate handler) {
    list.clear();
    list.push_back(std::move(handler));
}

bool EventDelegate::Remove(List& list, const EventDelegate& handler) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const EventDelegate& d) { return d.SameHandler(handler); });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace kez
