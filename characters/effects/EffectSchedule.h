#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/scene/GameObject.h"

namespace kez {

// An effect stored under its parent object and template path: two parents
// of one name, or "ab" + "c" and "a" + "bc", are different keys.
struct EffectKey {
    int parentId = 0;
    std::string path;
    bool operator<(const EffectKey& o) const { return parentId != o.parentId ? parentId < o.parentId : path < o.path; }
};

// What the effect controllers share: the effects shown for the current
// animation state, the state's entries waiting for their delays and the
// effects to hide at the next frame step.
template <class Entry>
class EffectSchedule {
public:
    std::vector<engine::Ref<engine::GameObject>> effectList;
    std::vector<Entry> effectWait;
    std::vector<engine::Ref<engine::GameObject>> effectWaitHide;
    float keepTime = 0;

protected:
    // The delay clock starts again and nothing waits.
    void ClearWaiting() {
        keepTime = 0;
        effectWait.clear();
        ++generation_;
    }
    // A new state: its entries wait (in array order); what was shown goes at
    // the next step.
    template <class Matches>
    void BeginState(const std::vector<Entry>& entries, Matches matches) {
        ClearWaiting();
        for (const Entry& e : entries)
            if (matches(e)) effectWait.push_back(e);
        for (auto& shown : effectList) effectWaitHide.push_back(std::move(shown));
        effectList.clear();
    }
    // One frame: entries whose delay has passed show their effects (`show`,
    // which may start another state: the walk then ends), last to first;
    // then the effects to hide are deactivated.
    template <class Show>
    void StepSchedule(float deltaTime, Show show) {
        keepTime += deltaTime;
        const unsigned generation = generation_;
        for (std::size_t i = effectWait.size(); i-- > 0;) {
            if (effectWait[i].delay > keepTime) continue;
            Entry entry = std::move(effectWait[i]);
            effectWait.erase(effectWait.begin() + static_cast<std::ptrdiff_t>(i));
            show(entry);
            if (generation != generation_) break;
        }
        // By index: deactivating may run code that queues more to hide.
        for (std::size_t i = 0; i < effectWaitHide.size(); ++i)
            if (engine::GameObject* go = effectWaitHide[i].get()) go->SetActive(false);
        effectWaitHide.clear();
    }
    static EffectKey KeyOf(engine::GameObject* parent, const std::string& path) {
        return EffectKey{parent->GetInstanceID(), path};
    }

private:
    unsigned generation_ = 0;
};

}  // namespace kez
