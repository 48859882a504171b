#pragma once

#include <algorithm>
#include <any>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"

namespace engine::detail {

struct TriggerMessages {
    const char* enter;
    const char* stay;
    const char* exit;
};

// The pairs of colliders (3D or 2D) that touch in a trigger way, from one
// fixed step to the next, and the messages their objects receive: each
// object of a pair gets the message with the other collider (C*) as its
// argument, the first collider's object first.
//
// A step sends, in this order: "exit" for the pairs that no longer touch,
// "enter" for the new ones and "stay" for those that touched before, each
// group in the order of the colliders' instance ids. A pair that a receiver
// ends meanwhile (by disabling or destroying a collider) gets nothing more.
// A collider that leaves the world (disabled, its object deactivated or
// destroyed) ends its pairs at once with "exit".
template <class C>
class TriggerContacts {
public:
    using Pair = std::pair<C*, C*>;

    // `touching`: the pairs touching now, in any order and either way round.
    void Step(std::vector<Pair> touching, const TriggerMessages& names) {
        std::vector<Contact> now;
        now.reserve(touching.size());
        for (auto [a, b] : touching) now.push_back(Contact::Of(a, b));
        std::sort(now.begin(), now.end());
        now.erase(std::unique(now.begin(), now.end()), now.end());

        std::vector<Contact> exits, enters, stays;
        std::set_difference(contacts_.begin(), contacts_.end(), now.begin(), now.end(), std::back_inserter(exits));
        std::set_difference(now.begin(), now.end(), contacts_.begin(), contacts_.end(), std::back_inserter(enters));
        std::set_intersection(now.begin(), now.end(), contacts_.begin(), contacts_.end(), std::back_inserter(stays));
        contacts_ = std::move(now);

        for (const Contact& c : exits) Send(c, names.exit, false);
        for (const Contact& c : enters) Send(c, names.enter, true);
        for (const Contact& c : stays) Send(c, names.stay, true);
    }

    // Ends every pair of `collider` now.
    void Remove(C* collider, const TriggerMessages& names) {
        std::vector<Contact> ended;
        std::erase_if(contacts_, [&](const Contact& c) {
            if (c.a.get() != collider && c.b.get() != collider) return false;
            ended.push_back(c);
            return true;
        });
        for (const Contact& c : ended) Send(c, names.exit, false);
    }

    bool Touching(const C* a, const C* b) const {
        for (const Contact& c : contacts_)
            if ((c.a.get() == a && c.b.get() == b) || (c.a.get() == b && c.b.get() == a)) return true;
        return false;
    }
    std::size_t size() const { return contacts_.size(); }
    void Clear() { contacts_.clear(); }

private:
    struct Contact {
        int ida = 0, idb = 0;
        Ref<C> a, b;
        static Contact Of(C* x, C* y) {
            if (y->GetInstanceID() < x->GetInstanceID()) std::swap(x, y);
            return {x->GetInstanceID(), y->GetInstanceID(), Ref<C>(x), Ref<C>(y)};
        }
        bool operator<(const Contact& o) const { return ida != o.ida ? ida < o.ida : idb < o.idb; }
        bool operator==(const Contact& o) const { return ida == o.ida && idb == o.idb; }
    };

    bool Has(const Contact& c) const { return std::binary_search(contacts_.begin(), contacts_.end(), c); }

    // `current`: the pair must still touch for each side to hear it.
    void Send(const Contact& c, const char* name, bool current) {
        for (int side = 0; side < 2; ++side) {
            C* a = c.a.get();
            C* b = c.b.get();
            if (!a || !b || (current && !Has(c))) return;
            if (side == 0) SendTo(a, b, name);
            else SendTo(b, a, name);
        }
    }

    // An object whose destruction is under way hears nothing more.
    static void SendTo(C* receiver, C* other, const char* name) {
        GameObject* g = receiver->gameObject();
        if (g && !g->isDestroying()) g->SendMessage(name, std::any(other), SendMessageOptions::DontRequireReceiver);
    }

    std::vector<Contact> contacts_;  // sorted by instance ids
};

}  // namespace engine::detail
