/*
 * Keeps loader references for as long as the widget or object showing them exists. A reference
 * comes in through RegisterUIWidget or CacheNoClear::Register and lands in a LoaderHolding, which
 * keeps one per loader UID and counts the slots showing it. Widgets have their holding in a
 * registry that the toolkit's destroy hook empties entry by entry, while other objects have theirs
 * in the component. A module reset drops the whole registry without releasing.
 */
#include "resources/ReleaseOnDestroy.h"

#include "platform/loop/ResetList.h"
#include "platform/scene/ComponentRegistry.h"
#include "resources/ResModule.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

struct WidgetEntry {
    engine::Ref<UIWidget> widget;
    LoaderHolding holding;
};

// The widget registry, by the widget's instance id.
std::unordered_map<int, WidgetEntry>& UILoaders() {
    // Built on first use, so static initializers can reach it in whatever order they run.
    static std::unordered_map<int, WidgetEntry> registry;
    return registry;
}

const bool kInstalled = [] {
    ToolkitHooks::Get().WidgetDestroyed.Install(&UILoaders(),
                                                [](UIWidget& w) { ReleaseOnDestroy::OnDestroyUIWidget(w); });
    engine::ComponentRegistry::Register<CacheNoClear>();
    // The module's reset forgets the registry right before it ends every
    // loader.
    ResModule::ClearLifetimeBindings.Install(&UILoaders(), [] { ReleaseOnDestroy::ClearAll(); });
    return true;
}();
// ClearAll can run from here as well as from the module's reset; a second run finds the registry
// empty and does nothing.
const bool kResetRegistered = engine::ResetList::Add("ReleaseOnDestroy", [] { ReleaseOnDestroy::ClearAll(); });

}  // namespace

// ---------------------------------------------------------------- holding

void LoaderHolding::Hold(const LoaderPtr& loader, BindSlot slot) {
    if (!loader) return;
    const std::uint32_t uid = loader->UID;
    auto it = held_.find(uid);
    if (it == held_.end()) {
        it = held_.emplace(uid, Held{loader}).first;
    } else if (it->second.loader == loader) {
        loader->Release();
    } else {
        // Another loader under a UID held from before: the one held is
        // given back and the new one kept.
        it->second.loader->Release();
        it->second.loader = loader;
    }
    if (slot == BindSlot::None) {
        it->second.plain = true;
        return;
    }
    const auto key = static_cast<std::uint8_t>(slot);
    auto shown = slots_.find(key);
    if (shown != slots_.end() && shown->second == uid) return;
    // The new loader is counted before the old one is let go. With UID 5 shown in a slot, binding
    // UID 7 there gives 7 one slot, points the slot at 7 and takes 5 from one slot to zero, so 5
    // is dropped unless it is also held plainly.
    it->second.slots += 1;
    if (shown == slots_.end()) {
        slots_.emplace(key, uid);
        return;
    }
    const std::uint32_t replaced = shown->second;
    shown->second = uid;
    auto old = held_.find(replaced);
    if (old == held_.end()) return;
    old->second.slots -= 1;
    if (old->second.slots <= 0 && !old->second.plain) Drop(replaced);
}

void LoaderHolding::Drop(std::uint32_t uid) {
    auto it = held_.find(uid);
    if (it == held_.end()) return;
    // Taken out of the map before the release, so that code run by Release finds the holding
    // already without it.
    LoaderPtr loader = std::move(it->second.loader);
    held_.erase(it);
    ReleaseOnDestroy::UnCache(loader);
}

void LoaderHolding::ReleaseAll() {
    // Emptied before releasing for the same reason as in Drop; clear() follows because a
    // moved-from map has no defined content.
    auto held = std::move(held_);
    held_.clear();
    slots_.clear();
    for (auto& [uid, h] : held) ReleaseOnDestroy::UnCache(h.loader);
}

void LoaderHolding::Forget() {
    held_.clear();
    slots_.clear();
}

bool LoaderHolding::Holds(const AbstractLoader& loader) const {
    auto it = held_.find(loader.UID);
    // The UID alone is not enough, since Hold can put another loader under it.
    return it != held_.end() && it->second.loader.get() == &loader;
}

// ---------------------------------------------------------------- registry

bool ReleaseOnDestroy::TryRegisterUIWidget(engine::GameObject* go, const LoaderPtr& loader, BindSlot slot) {
    UIWidget* widget = go ? go->GetComponent<UIWidget>() : nullptr;
    if (widget == nullptr) return false;
    RegisterUIWidget(widget, loader, slot);
    return true;
}

void ReleaseOnDestroy::RegisterUIWidget(UIWidget* ui, const LoaderPtr& loader, BindSlot slot) {
    if (!loader || ui == nullptr || ui->IsDestroyRequested() || !ui->life()->object) return;
    auto& entry = UILoaders()[ui->GetInstanceID()];
    entry.widget = ui;
    entry.holding.Hold(loader, slot);
}

void ReleaseOnDestroy::OnDestroyUIWidget(UIWidget& ui) {
    auto& registry = UILoaders();
    auto it = registry.find(ui.GetInstanceID());
    if (it == registry.end()) return;
    // The entry leaves the registry before its references go back, so a release that reaches the
    // registry does not meet it half emptied.
    WidgetEntry entry = std::move(it->second);
    registry.erase(it);
    entry.holding.ReleaseAll();
}

void ReleaseOnDestroy::ClearAll() {
    for (auto& [id, entry] : UILoaders()) entry.holding.Forget();
    UILoaders().clear();
}

std::size_t ReleaseOnDestroy::UIWidgetCount() { return UILoaders().size(); }

std::size_t ReleaseOnDestroy::UIWidgetHeldCount(const UIWidget& ui) {
    auto it = UILoaders().find(ui.GetInstanceID());
    return it == UILoaders().end() ? 0 : it->second.holding.size();
}

// ---------------------------------------------------------------- component

void CacheNoClear::Register(const LoaderPtr& loader, BindSlot slot) {
    if (!loader) return;
    _loaders.Hold(loader, slot);
    Cache(loader);
}

}  // namespace kez

namespace kez {

// Runs from OnDestroy and again from the destructor; the second run finds the containers empty.
void CacheNoClear::Clear() {
    _loaders.ReleaseAll();
    for (auto& [slot, asset] : _ownedBySlot)
        if (asset) asset->Unload();
    _ownedBySlot.clear();
    for (auto& asset : _owned)
        if (asset) asset->Unload();
    _owned.clear();
}

void CacheNoClear::Own(BindSlot slot, std::shared_ptr<engine::Asset> asset) {
    if (slot == BindSlot::None) {
        if (asset) _owned.push_back(std::move(asset));
        return;
    }
    auto& owned = _ownedBySlot[static_cast<std::uint8_t>(slot)];
    // Setting the asset the slot already owns must not unload it. A null asset unloads the present
    // one and leaves null in the slot, hence the checks in Clear.
    if (owned == asset) return;
    if (owned) owned->Unload();
    owned = std::move(asset);
}

std::shared_ptr<engine::Asset> CacheNoClear::Owned(BindSlot slot) const {
    auto it = _ownedBySlot.find(static_cast<std::uint8_t>(slot));
    return it == _ownedBySlot.end() ? nullptr : it->second;
}

}  // namespace kez
