#include "worldmap/EventDispatcher.h"

#include <algorithm>

namespace kez {

namespace {

// Handlers ahead whose objects a dispatch asks for: reactors are scattered
// over the heap, and each call reads two of their cache lines.
constexpr std::size_t kPrefetchDistance = 8;

// Every dispatcher that exists. Never destroyed: reactors leave it while the
// process winds down.
std::vector<EventDispatcher*>& Live() {
    static auto* live = new std::vector<EventDispatcher*>();
    return *live;
}

}  // namespace

EventDispatcher::EventDispatcher() {
    _handlers.reserve(kInitialCapacity);
    _handlerInstanceIdDic.reserve(kInitialCapacity);
    Live().push_back(this);
}

EventDispatcher::~EventDispatcher() { std::erase(Live(), this); }

void EventDispatcher::RemoveEverywhere(const EventHandler& handler, int instanceId) {
    for (EventDispatcher* d : Live()) d->RemoveHandler(handler, instanceId);
}

void EventDispatcher::Append(const EventHandler& handler, int instanceId) {
    _handlerInstanceIdDic.insert(instanceId);
    _handlers.push_back(handler);
}

void EventDispatcher::RemoveHandler(const EventHandler& handler, int instanceId) {
    if (_handlerInstanceIdDic.erase(instanceId) == 0) return;
    auto it = std::find(_handlers.begin(), _handlers.end(), handler);
    if (it == _handlers.end()) return;
    if (it != _handlers.end() - 1) *it = std::move(_handlers.back());
    _handlers.pop_back();
}

void EventDispatcher::Dispath() {
    for (std::size_t i = 0; i < _handlers.size();) {
        // The entry may move or be dropped during the call: nothing of it is
        // read afterwards.
        const EventHandler& handler = _handlers[i];
        if (EventHandler::StretchRunner stretch = handler.stretch()) {
            i += stretch(&handler, _handlers.size() - i);
            continue;
        }
        if (i + kPrefetchDistance < _handlers.size()) _handlers[i + kPrefetchDistance].Prefetch();
        handler();
        ++i;
    }
}

void EventDispatcher::Clear() {
    _handlers.clear();
    _handlerInstanceIdDic.clear();
}

}  // namespace kez
