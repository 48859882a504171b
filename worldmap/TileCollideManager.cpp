/*
 * Decides which decorations of one tile are shown at a given scale. Items enter through Add into a
 * list sorted by priority. SetScale returns early on an unchanged scale and otherwise runs
 * Evaluate, which scales the items, drops candidates by priority, area and overlap in that order,
 * and activates the survivors. State carries over between evaluations: while the scale grows, only
 * items whose mIsActive is still set may compete.
 */
#include "worldmap/TileCollideManager.h"

#include <algorithm>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/TemplateFields.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<TileCollideManager>(&TileCollideManager::ReadFields);
    return true;
}();

}  // namespace

TileCollideManager::TileCollideManager(const TileCollideManager& other)
    : engine::Behaviour(other),
      mCenter(other.mCenter),
      mSize(other.mSize),
      alwaysShowPriority(other.alwaysShowPriority),
      forceHidePriority(other.forceHidePriority) {}

void TileCollideManager::Add(TileCollideItem* tc) {
    (void)kRegistered;
    if (tc == nullptr) return;
    for (const auto& listed : tileCollision)
        if (listed.get() == tc) return;
    tc->mTileColliderManager = this;
    // An item at exactly alwaysShowPriority goes in front, and as the sort is stable, the newest
    // of several such items leads. Other items join behind their equals.
    if (tc->mPriority() == alwaysShowPriority) tileCollision.insert(tileCollision.begin(), tc);
    else tileCollision.emplace_back(tc);
    SortCol();
    // The flag lets the next SetScale through even at the scale last used. Against -1, a scale of
    // 0 or more counts as growth, so items already hidden do not compete.
    lastScale = -1;
    isNeedUpdateOnce = true;
}

void TileCollideManager::Remove(TileCollideItem* tc) {
    auto it = std::find_if(tileCollision.begin(), tileCollision.end(),
                           [tc](const engine::Ref<TileCollideItem>& r) { return r.get() == tc; });
    if (it != tileCollision.end()) tileCollision.erase(it);
}

void TileCollideManager::SortCol() {
    // Stable, so decorations of equal priority keep their order and the
    // same one wins every time.
    std::stable_sort(tileCollision.begin(), tileCollision.end(),
                     [](const engine::Ref<TileCollideItem>& a, const engine::Ref<TileCollideItem>& b) {
                         const int pa = a ? a->mPriority() : 0, pb = b ? b->mPriority() : 0;
                         return pa > pb;
                     });
}

TileCollideItem* TileCollideManager::FirstAlwaysShown() const {
    if (tileCollision.empty()) return nullptr;
    // Only the front item is looked at: with alwaysShowPriority 100, an item of priority 150 sorts
    // ahead of one at 100, the result is null and the shift methods do nothing.
    TileCollideItem* first = tileCollision.front().get();
    return first != nullptr && first->mPriority() == alwaysShowPriority ? first : nullptr;
}

void TileCollideManager::ShiftPos(float scale) {
    if (TileCollideItem* first = FirstAlwaysShown()) first->ShiftPos(scale);
}

void TileCollideManager::SetShiftPosStartScale(float scale) {
    if (TileCollideItem* first = FirstAlwaysShown()) first->mShiftPosStartScale = scale;
}

void TileCollideManager::SetShiftPosEndScale(float scale) {
    if (TileCollideItem* first = FirstAlwaysShown()) first->mShiftPosEndScale = scale;
}

const RotateRect& TileCollideManager::GetGlobalRect() {
    const engine::Vector3 p = transform()->position();
    mRect.UpdateRect({p.x, p.z}, mSize);
    return mRect;
}

void TileCollideManager::SetScale(float scale, bool isforce) {
    if (isNeedUpdateOnce) isNeedUpdateOnce = false;
    else if (scale == lastScale && !isforce) return;
    if (evaluating_) {
        // Re-entered from an item's activation: the shared list is in use.
        std::vector<TileCollideItem*> candidates;
        Evaluate(scale, candidates);
        return;
    }
    evaluating_ = true;
    Evaluate(scale, candidates_);
    evaluating_ = false;
}

void TileCollideManager::Evaluate(float scale, std::vector<TileCollideItem*>& candidates) {
    ShiftPos(scale);
    // While the scale grows, hidden decorations stay hidden; any other
    // change looks at every one again.
    const bool grown = scale > lastScale;
    candidates.clear();
    for (const auto& ref : tileCollision) {
        TileCollideItem* item = ref.get();
        if (item == nullptr) continue;
        if (!grown || item->mIsActive) candidates.push_back(item);
    }
    // Hidden items are scaled too, and before the rectangles below are taken, since those are
    // measured at the current scales.
    for (const auto& ref : tileCollision)
        if (TileCollideItem* item = ref.get()) item->SetScale(scale);

    const RotateRect& area = GetGlobalRect();
    std::size_t kept = 0;
    // Compacts in place: kept never passes the entry being read, so no unread candidate is
    // overwritten.
    for (TileCollideItem* item : candidates) {
        bool stays;
        // With forceHidePriority 0 and a start scale of 1, an item of priority 0 is hidden at
        // scale 1.2, but at exactly 1 it moves on to the other tests.
        if (item->mPriority() == forceHidePriority && item->mShiftPosStartScale < scale) stays = false;
        else if (item->mPriority() >= alwaysShowPriority) stays = true;
        else stays = area.Contains(item->GetGlobalRect());
        if (stays) candidates[kept++] = item;
        else item->Deactivate();
    }
    candidates.resize(kept);
    // Items kept on priority alone were not measured above, and the overlap pass reads mRect
    // directly.
    for (TileCollideItem* item : candidates) item->GetGlobalRect();
    // A loser is dropped before its own turn, so it hides nothing: if A beats B, and B overlaps C
    // but A does not, C stays.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const RotateRect& winner = candidates[i]->mRect;
        std::size_t out = i + 1;
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            if (winner.Overlaps(candidates[j]->mRect)) candidates[j]->Deactivate();
            else candidates[out++] = candidates[j];
        }
        candidates.resize(out);
    }
    for (TileCollideItem* item : candidates) item->Activate();
    lastScale = scale;

    const int remaining = static_cast<int>(candidates.size());
    // Only crossing one matters: going from 3 to 1 calls the hook with true, 1 to 0 with false,
    // and 3 to 2 not at all.
    const bool one = remaining == 1, wasOne = m_activeNum == 1;
    if (updateDelegate && one != wasOne) {
        // The script may replace the hook or destroy this tile.
        engine::Ref<TileCollideManager> self(this);
        const UpdateDelegate hook = updateDelegate;
        hook(one);
        if (!self) return;
    }
    m_activeNum = remaining;
}

void TileCollideManager::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& self = static_cast<TileCollideManager&>(component);
    fields::ReadVector2(f, "mCenter", self.mCenter, "TileCollideManager");
    fields::ReadVector2(f, "mSize", self.mSize, "TileCollideManager");
    fields::Read(f, "alwaysShowPriority", self.alwaysShowPriority);
    fields::Read(f, "forceHidePriority", self.forceHidePriority);
}

}  // namespace kez
