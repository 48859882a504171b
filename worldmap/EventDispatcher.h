#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace kez {

// The registry of level-of-detail handlers: one list in dispatch order and
// the set of instance ids that registered, one handler per id.
class EventDispatcher {
public:
    // A callback without arguments: a method of an object (an engine object,
    // or a record an engine object keeps). It owns nothing; its engine
    // object, when destroyed, takes it out of every dispatcher
    // (RemoveEverywhere), so that no dispatch reaches it. Two words: the
    // target and what its kind of handler does, shared by all of the kind.
    class EventHandler {
    public:
        // Handlers that may run a stretch of list entries at once: from its
        // own entry on, `Stretch(entries, count)` runs entries of its kind as
        // long as they run no script and change no dispatcher, and returns
        // how many it ran (at least its own). Entries are read before the
        // first call that may change the list, never after it.
        using StretchRunner = std::size_t (*)(const EventHandler* entries, std::size_t count);

        EventHandler() = default;
        // `Hot` may name a data member of the target that the method reads,
        // so that a dispatch can ask for its cache lines ahead.
        template <auto Method, auto Hot = nullptr, class T>
        static EventHandler Of(T& target) {
            static const Kind kind = [&target] {
                Kind k{[](void* o) { (static_cast<T*>(o)->*Method)(); }};
                if constexpr (!std::is_null_pointer_v<decltype(Hot)>) {
                    const auto begin =
                        reinterpret_cast<const char*>(&(target.*Hot)) - reinterpret_cast<const char*>(&target);
                    k.hotBegin = static_cast<std::uint32_t>(begin);
                    k.hotEnd = static_cast<std::uint32_t>(begin + sizeof(target.*Hot) - 1);
                }
                return k;
            }();
            return EventHandler(&target, &kind);
        }
        template <auto Method, StretchRunner Stretch, class T>
        static EventHandler Stretching(T& target) {
            static const Kind kind{[](void* o) { (static_cast<T*>(o)->*Method)(); }, Stretch};
            return EventHandler(&target, &kind);
        }

        explicit operator bool() const { return kind_ != nullptr; }
        void operator()() const { kind_->call(object_); }
        // Same target object and same method.
        bool operator==(const EventHandler& other) const { return object_ == other.object_ && kind_ == other.kind_; }
        bool SameKind(const EventHandler& other) const { return kind_ == other.kind_; }
        StretchRunner stretch() const { return kind_->stretch; }
        void* target() const { return object_; }
        void Prefetch() const {
            __builtin_prefetch(object_);
            __builtin_prefetch(static_cast<const char*>(object_) + kind_->hotBegin);
            __builtin_prefetch(static_cast<const char*>(object_) + kind_->hotEnd);
        }

    private:
        struct Kind {
            void (*call)(void*);
            StretchRunner stretch = nullptr;
            std::uint32_t hotBegin = 0, hotEnd = 0;
        };
        EventHandler(void* object, const Kind* kind) : object_(object), kind_(kind) {}

        void* object_ = nullptr;
        const Kind* kind_ = nullptr;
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
