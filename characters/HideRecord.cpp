/*
 * Keeps a list of holders on each hidden object and moves the object between layers as holds come
 * and go. Hide and Show walk the transform tree and treat every object by its own list, so a child
 * can stay hidden while its parent is shown.
 */
#include "characters/HideRecord.h"

#include <algorithm>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"

namespace kez {

namespace {
const bool kRegistered = (engine::ComponentRegistry::Register<HideRecord>(), true);
}

bool HideRecord::Holds(const engine::Object& holder) const {
    return std::any_of(holders_.begin(), holders_.end(), [&](const auto& h) { return h.get() == &holder; });
}

bool HideRecord::AnyHolder() {
    std::erase_if(holders_, [](const auto& h) { return !h; });
    return !holders_.empty();
}

void HideRecord::Hide(engine::GameObject& go, const engine::Object& holder, int hideLayer, bool children) {
    (void)kRegistered;
    HideRecord* record = go.GetComponent<HideRecord>();
    if (!record) record = go.AddComponent<HideRecord>();
    // Added once per holder, so a repeated Hide still needs only one Show.
    if (!record->Holds(holder)) record->holders_.emplace_back(const_cast<engine::Object*>(&holder));
    go.SetLayer(hideLayer);
    if (!children) return;
    for (engine::Transform* child : go.transform()->children())
        if (child) Hide(*child->gameObject(), holder, hideLayer, true);
}

bool HideRecord::Show(engine::GameObject& go, const engine::Object& holder, int showLayer, bool children) {
    bool free = true;
    if (HideRecord* record = go.GetComponent<HideRecord>()) {
        std::erase_if(record->holders_, [&](const auto& h) { return h.get() == &holder; });
        // Destroyed holders are dropped before the test, so they cannot keep the object hidden. An
        // object without a record counts as free.
        free = !record->AnyHolder();
    }
    if (free) go.SetLayer(showLayer);
    if (children)
        for (engine::Transform* child : go.transform()->children())
            if (child) Show(*child->gameObject(), holder, showLayer, true);
    // Answers for this object alone; the results of the children are ignored.
    return free;
}

bool HideRecord::IsHeldBy(const engine::GameObject& go, const engine::Object& holder) {
    const HideRecord* record = go.GetComponent<HideRecord>();
    return record && record->Holds(holder);
}

bool HideRecord::IsHeld(const engine::GameObject& go) {
    HideRecord* record = go.GetComponent<HideRecord>();
    return record && record->AnyHolder();
}

}  // namespace kez
