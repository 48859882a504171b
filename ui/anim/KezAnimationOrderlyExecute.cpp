/*
 * Rebuilds the list that a trigger plays in sequence. Both initialize methods run Rebuild, which
 * empties the trigger's ListEvent entry, walks the child tree, resets and gathers the enabled
 * groups and sorts them if asked; they then hand mChildren to the trigger with the step delay. The
 * trigger is found in Awake, so Awake has to run before either of them. Resetting a group can run
 * a callback that destroys this component, which is why the walk holds Refs and Rebuild's result
 * is checked before another member is used.
 */
#include "ui/anim/KezAnimationOrderlyExecute.h"

#include <algorithm>

#include "core/KEZLog.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"
#include "ui/TemplateFields.h"

namespace KezAnimation {

namespace {

// A group with the world position it is sorted by, read once.
struct Placed {
    float x;
    float y;
    engine::Ref<KezAnimatorTotalCommander> group;
};

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<KezAnimationOrderlyExecute>([](engine::Component& c, const nlohmann::json& f) {
        using namespace kez::template_fields;
        if (!f.is_object()) return;
        auto& o = dynamic_cast<KezAnimationOrderlyExecute&>(c);
        Read(f, "delay", o.delay);
        Read(f, "stackDepth", o.stackDepth);
        Read(f, "sortY", o.sortY);
        Read(f, "sortX", o.sortX);
        Read(f, "reverse", o.reverse);
        Read(f, "ignoreHide", o.ignoreHide);
        ReadReference(f, "animationCommonTrigger", o.animationCommonTrigger);
    });
    return true;
}();

}  // namespace

KezAnimationOrderlyExecute::KezAnimationOrderlyExecute() { (void)kRegistered; }

// mChildren and mTrigger start empty here, and a new settings field must be added to this list by
// hand or copies lose it.
KezAnimationOrderlyExecute::KezAnimationOrderlyExecute(const KezAnimationOrderlyExecute& other)
    : engine::Behaviour(other),
      delay(other.delay),
      stackDepth(other.stackDepth),
      sortY(other.sortY),
      sortX(other.sortX),
      reverse(other.reverse),
      ignoreHide(other.ignoreHide),
      animationCommonTrigger(other.animationCommonTrigger) {}

engine::GameObject* KezAnimationOrderlyExecute::TargetTrigger() const {
    engine::GameObject* named = animationCommonTrigger.get();
    return named != nullptr ? named : gameObject();
}

void KezAnimationOrderlyExecute::Awake() {
    mChildren.clear();
    // Resolved once: a later change of animationCommonTrigger has no effect on mTrigger until
    // Awake runs again.
    mTrigger = TargetTrigger()->GetComponent<KezAnimationCommonTrigger>();
}

void KezAnimationOrderlyExecute::initializeAll(int num) {
    if (Rebuild()) mTrigger->InitCommanderToType(CommonTriggerType::ListEvent, mChildren, delay, num);
}

void KezAnimationOrderlyExecute::initializeAllWithDelay(float predelay) {
    if (Rebuild()) mTrigger->InitCommanderToType(CommonTriggerType::ListEvent, mChildren, delay, predelay);
}

bool KezAnimationOrderlyExecute::Rebuild() {
    mChildren.clear();
    if (!mTrigger) {
        kez::KEZLog::LogError("KezAnimationOrderlyExecute", "no animation trigger on {0}",
                              {kez::FormatArg(TargetTrigger()->name())});
        return false;
    }
    mTrigger->clearOneType(CommonTriggerType::ListEvent);
    engine::Ref<KezAnimationOrderlyExecute> self(this);
    Collect(transform(), 0);
    // When a callback destroyed this component, return before sortY or another member is read; the
    // callers then skip the trigger call as well.
    if (!self) return false;
    if (sortY || sortX) Sort();
    // A reset's callback may have taken the trigger.
    return static_cast<bool>(mTrigger);
}

void KezAnimationOrderlyExecute::Collect(engine::Transform* under, int depth) {
    // The walk re-reads the child count: a group's reset may run a finish
    // callback that changes the tree.
    engine::Ref<KezAnimationOrderlyExecute> self(this);
    engine::Ref<engine::Transform> parent(under);
    // Walking backwards serves the unsorted case only, since Sort applies reverse itself. With 3
    // children, k = 0, 1, 2 gives index 2, 1, 0; a child's own group still comes before those of
    // its descendants.
    const bool backwards = reverse && !sortY && !sortX;
    const int count = under->childCount();
    for (int k = 0; k < count && self && parent; ++k) {
        const int n = parent->childCount();
        const int index = backwards ? n - 1 - k : k;
        if (index < 0 || index >= n) break;
        engine::Transform* child = parent->GetChild(index);
        engine::GameObject* go = child->gameObject();
        // A hidden child is skipped with its whole subtree, because the recursion below is not
        // reached.
        if (ignoreHide && !go->activeInHierarchy()) continue;
        auto* group = go->GetComponent<KezAnimatorTotalCommander>();
        if (group != nullptr && group->enabled()) {
            engine::Ref<KezAnimatorTotalCommander> kept(group);
            group->ResetAll();
            if (!self) return;
            if (kept) mChildren.push_back(kept);
        }
        // stackDepth 0 takes the direct children only, 1 adds the grandchildren, and so on.
        if (child->childCount() > 0 && depth < stackDepth) Collect(child, depth + 1);
    }
}

void KezAnimationOrderlyExecute::Sort() {
    std::vector<Placed> placed;
    placed.reserve(mChildren.size());
    for (const auto& g : mChildren) {
        if (!g) continue;
        const engine::Vector3 p = g->transform()->position();
        placed.push_back({p.x, p.y, g});
    }
    // Higher y first, then smaller x (by y), or greater x first, then higher
    // y (by x alone); reverse turns the whole order. Ties keep the order of
    // collection.
    const bool byY = sortY;
    const bool rev = reverse;
    // By y, the points (1, 5), (0, 5) and (3, 9) come out as (3, 9), (0, 5), (1, 5), and reverse
    // gives (1, 5), (0, 5), (3, 9). Swapping the operands instead of negating the result keeps
    // this a strict ordering, which stable_sort requires.
    std::stable_sort(placed.begin(), placed.end(), [byY, rev](const Placed& a, const Placed& b) {
        const Placed& l = rev ? b : a;
        const Placed& r = rev ? a : b;
        if (byY) return l.y != r.y ? l.y > r.y : l.x < r.x;
        return l.x != r.x ? l.x > r.x : l.y > r.y;
    });
    mChildren.clear();
    for (auto& p : placed) mChildren.push_back(std::move(p.group));
}

}  // namespace KezAnimation
