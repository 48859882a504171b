#include "ui/KEZUIUtils.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "resources/WebManager.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRect.h"
#include "ui/toolkit/UISlider.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"
#include "ui/toolkit/UiText.h"

namespace kez {
namespace {

// By depth with `<`: a subtraction overflows for far-apart depths.
void SortByDepth(std::vector<UIPanel*>& panels) {
    std::stable_sort(panels.begin(), panels.end(),
                     [](const UIPanel* a, const UIPanel* b) { return a->depth() < b->depth(); });
}

engine::GameObject* EndOf(const std::vector<UIPanel*>& sorted, bool maxDepth) {
    if (sorted.empty()) return nullptr;
    return (maxDepth ? sorted.back() : sorted.front())->gameObject();
}

// One anchor group being ordered: its rects in walk order, each with its
// order (0 until computed).
class AnchorGroup {
public:
    void Add(UIRect* r) {
        index_.emplace(r, entries_.size());
        entries_.push_back({r, 0});
    }
    std::size_t size() const { return entries_.size(); }

    // The order of the rect at nesting depth `level`: 1 + the highest order
    // of its anchor targets' rects; a target past level 9 counts as 0 and is
    // not recorded, so that a cycle ends.
    int Order(UIRect* r, int level) {
        if (!r) return 0;
        auto known = index_.find(r);
        if (known != index_.end() && entries_[known->second].order > 0) return entries_[known->second].order;
        if (level + 1 > 9) return 0;
        int highest = 0;
        for (const UIRect::AnchorPoint* a : {&r->leftAnchor, &r->rightAnchor, &r->topAnchor, &r->bottomAnchor}) {
            if (!a->target) continue;
            highest = std::max(highest, Order(a->target->GetComponent<UIRect>(), level + 1));
        }
        const int order = highest + 1;
        known = index_.find(r);
        if (known == index_.end()) {
            Add(r);
            entries_.back().order = order;
        } else {
            entries_[known->second].order = order;
        }
        return order;
    }

    // Every rect, walked by index so that targets added meanwhile are
    // ordered too; then a stable sort by order.
    std::vector<KEZUIUtils::RectOrder> Ordered() {
        for (std::size_t i = 0; i < entries_.size(); ++i) Order(entries_[i].rect, 1);
        std::vector<KEZUIUtils::RectOrder> out = entries_;
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
        return out;
    }

private:
    std::vector<KEZUIUtils::RectOrder> entries_;
    std::unordered_map<const UIRect*, std::size_t> index_;
};

// The length of the UTF-8 character at `i` (1 for a stray byte).
std::size_t CharLength(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + n > text.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// How much of the text a failed wrap took: the wrap copies the text, turns
// the spaces it breaks at into line breaks, adds breaks inside words and
// drops the spaces at the cut, which are taken here too.
std::size_t WrappedLength(std::string_view text, std::string_view wrapped) {
    std::size_t i = 0;
    for (std::size_t j = 0; j < wrapped.size(); ++j) {
        if (i < text.size() && (wrapped[j] == text[i] || (wrapped[j] == '\n' && text[i] == ' '))) {
            ++i;
        } else if (wrapped[j] != '\n') {
            break;
        }
    }
    while (i < text.size() && text[i] == ' ') ++i;
    return i;
}

}  // namespace

void KEZUIUtils::AddEventDelegate(EventDelegate::List* list, EventDelegate callback, bool oneShot) {
    if (list && callback.isValid()) EventDelegate::Add(*list, std::move(callback), oneShot);
}

void KEZUIUtils::RemoveEventDelegate(EventDelegate::List* list, const EventDelegate& callback) {
    if (list) EventDelegate::Remove(*list, callback);
}

void KEZUIUtils::AddUISliderDragFinish(UISlider* slider, std::function<void()> callback) {
    if (slider && callback) slider->onDragFinished.push_back(std::move(callback));
}

std::vector<UIPanel*> KEZUIUtils::GetPanelSorted(const engine::GameObject* go, bool includeInactive) {
    if (!go) return {};
    std::vector<UIPanel*> panels = go->GetComponentsInChildren<UIPanel>(includeInactive);
    SortByDepth(panels);
    return panels;
}

std::vector<UIPanel*> KEZUIUtils::GetParentPanelSorted(const engine::GameObject* go, bool includeInactive) {
    std::vector<UIPanel*> panels;
    if (!go) return panels;
    for (engine::Transform* t = go->transform(); t; t = t->parent()) {
        if (!includeInactive && !t->gameObject()->activeInHierarchy()) continue;
        for (UIPanel* p : t->gameObject()->GetComponents<UIPanel>()) panels.push_back(p);
    }
    SortByDepth(panels);
    return panels;
}

void KEZUIUtils::SetTargetMinPanel(const engine::GameObject* go, int depth) {
    std::int64_t next = depth;
    for (UIPanel* p : GetPanelSorted(go, true)) {
        p->SetDepth(static_cast<int>(std::clamp<std::int64_t>(next, INT_MIN, INT_MAX)));
        ++next;
    }
}

int KEZUIUtils::GetMaxTargetDepth(const engine::GameObject* go, bool includeInactive) {
    const std::vector<UIPanel*> panels = GetPanelSorted(go, includeInactive);
    return panels.empty() ? -1 : panels.back()->depth();
}

engine::GameObject* KEZUIUtils::GetPanelDepthMaxMin(const engine::GameObject* go, bool maxDepth, bool includeInactive) {
    return EndOf(GetPanelSorted(go, includeInactive), maxDepth);
}

engine::GameObject* KEZUIUtils::GetParentPanelDepthMaxMin(const engine::GameObject* go, bool maxDepth,
                                                          bool includeInactive) {
    return EndOf(GetParentPanelSorted(go, includeInactive), maxDepth);
}

void KEZUIUtils::SetHeadIcon(UISprite* sprite, const std::string& filePath, const std::string& spriteName,
                             bool useZoff) {
    WebManager::SetUISpriteRGBA(filePath, sprite, spriteName, useZoff);
}

void KEZUIUtils::SetHeadTexture(UITexture* texture, const std::string& filePath, const std::string& textureName) {
    WebManager::SetUITextureRGBA(filePath, texture, textureName);
}

std::vector<KEZUIUtils::RectOrder> KEZUIUtils::AnchorApplyOrder(const engine::GameObject* root, bool includeInactive) {
    if (!root) return {};
    // On enable, on update, on start.
    AnchorGroup groups[3];
    for (UIRect* r : root->GetComponentsInChildren<UIRect>(includeInactive)) {
        if (!r->isAnchored()) continue;
        const int mode = static_cast<int>(r->updateAnchors);
        if (mode >= 0 && mode <= 2) groups[mode].Add(r);
    }
    std::vector<RectOrder> out;
    for (int mode : {int(UIRect::AnchorUpdate::OnEnable), int(UIRect::AnchorUpdate::OnStart),
                     int(UIRect::AnchorUpdate::OnUpdate)}) {
        const std::vector<RectOrder> ordered = groups[mode].Ordered();
        out.insert(out.end(), ordered.begin(), ordered.end());
    }
    return out;
}

void KEZUIUtils::ResetAndUpdateAllAnchors(const engine::GameObject* root, bool includeInactive) {
    for (const RectOrder& r : AnchorApplyOrder(root, includeInactive)) r.rect->ResetAndUpdateAnchors();
}

namespace {

void FillCutPoints(std::string_view text, std::size_t limit, std::vector<std::size_t>& cuts) {
    cuts.clear();
    for (std::size_t i = 0; i < text.size();) {
        cuts.push_back(i);
        if (i > limit) break;
        const std::size_t tag = text[i] == '[' ? UiText::ParseSymbol(text, i) : 0;
        i += tag > 0 ? tag : CharLength(text, i);
    }
}

}  // namespace

std::vector<std::size_t> KEZUIUtils::CutPoints(std::string_view text, std::size_t limit) {
    std::vector<std::size_t> cuts;
    FillCutPoints(text, limit, cuts);
    return cuts;
}

void KEZUIUtils::CutTextWithEllipsis(UILabel* label, std::optional<std::string_view> text,
                                     std::optional<std::string_view> suffix) {
    if (!label) return;
    const std::string_view full = text.value_or("");
    const std::string_view tail = suffix.value_or("");
    const int height = label->height();
    // Buffers kept between calls: a cut allocates nothing once they grew.
    thread_local std::string wrapped, candidate;
    // The candidates share the text's lines above the last: their wraps go
    // on from where that line began.
    thread_local UiText::WrapCheckpoint checkpoint;
    checkpoint.Reset();
    if (label->Wrap(full, wrapped, height, checkpoint)) {
        label->SetText(wrapped);
        return;
    }
    // A longer prefix wraps into the same lines and runs out of room at the
    // same character, so the walk back starts where the failed wrap stopped.
    // The wrap looks ahead only to see whether a character is the text's
    // last: without a suffix, the prefix that ends with the stopping
    // character may break before it differently, so it is tried too.
    std::size_t bound = WrappedLength(full, wrapped);
    thread_local std::vector<std::size_t> cuts;
    FillCutPoints(full, bound, cuts);
    if (tail.empty()) {
        auto next = std::upper_bound(cuts.begin(), cuts.end(), bound);
        bound = next == cuts.end() ? full.size() : *next;
    }
    for (auto it = std::upper_bound(cuts.begin(), cuts.end(), bound); it != cuts.begin();) {
        --it;
        candidate.assign(full.substr(0, *it));
        candidate.append(tail);
        if (label->Wrap(candidate, wrapped, height, checkpoint)) {
            label->SetText(wrapped);
            return;
        }
    }
    // Not even the bare suffix fits: it is what the label shows.
    label->SetText(tail);
}

}  // namespace kez
