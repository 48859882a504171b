#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace engine {
class Object;
}

namespace kez {

// The registry of level-of-detail handlers: one list in dispatch order and
// the set of instance ids that registered, one handler per id.
class EventDispatcher {
public:
    // A callback without arguments: a method of an engine object. It owns
    // nothing; its object, when destroyed, takes itself out of every
    // dispatcher (RemoveEverywhere), so that no dispatch reaches it.
    class EventHandler {
    public:
        EventHandler() = default;
        // `hot` may name a member of the target that the method reads, so
        // that a dispatch can ask for its cache lines ahead.
        template <auto Method, class T, class Member = char>
        static EventHandler Of(T& target, const Member* hot = nullptr) {
            EventHandler h;
            h.object_ = &target;
            h.call_ = [](engine::Object& o) { (static_cast<T&>(o).*Method)(); };
            if (hot != nullptr) {
                const auto begin = reinterpret_cast<const char*>(hot) - reinterpret_cast<const char*>(h.object_);
                h.hotBegin_ = static_cast<std::uint32_t>(begin);
                h.hotEnd_ = static_cast<std::uint32_t>(begin + sizeof(Member) - 1);
            }
            return h;
        }

        explicit operator bool() const { return call_ != nullptr; }
        void operator()() const { call_(*object_); }
        // Same target object and same method.
        bool operator==(const EventHandler& other) const { return object_ == other.object_ && call_ == other.call_; }
        void Prefetch() const {
            __builtin_prefetch(object_);
            __builtin_prefetch(reinterpret_cast<const char*>(object_) + hotBegin_);
            __builtin_prefetch(reinterpret_cast<const char*>(object_) + hotEnd_);
        }

    private:
        engine::Object* object_ = nullptr;
        void (*call_)(engine::Object&) = nullptr;
        std::uint32_t hotBegin_ = 0, hotEnd_ = 0;
    };

    static constexpr std::size_t kInitialCapacity = 512;

    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Nothing when the id is registered; otherwise the id is recorded and
    // the handler appended.
    void AddHandler(const EventHandler& handler, int instanceId) {
        if (_handlerInstanceIdDic.contains(instanceId)) return;
        Append(handler, instanceId);
    }
    // Nothing when the id is not registered; otherwise the id is dropped and
    // the last entry takes the slot of the first entry equal to the handler.
    void RemoveHandler(const EventHandler& handler, int instanceId);
    // Calls every handler in list order. The count is read again on every
    // step, so handlers appended during the call run in it; no copy is made.
    void Dispath();
    void Clear();
    // RemoveHandler on every dispatcher that exists: what a handler's object
    // does when it is destroyed, wherever the scripts have put dispatchers.
    static void RemoveEverywhere(const EventHandler& handler, int instanceId);

    std::size_t count() const { return _handlers.size(); }
    const std::vector<EventHandler>& handlers() const { return _handlers; }
    bool IsRegistered(int instanceId) const { return _handlerInstanceIdDic.contains(instanceId); }

private:
    void Append(const EventHandler& handler, int instanceId);

    std::vector<EventHandler> _handlers;
    std::unordered_set<int> _handlerInstanceIdDic;
};

}  // namespace kez
