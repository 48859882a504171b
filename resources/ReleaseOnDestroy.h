#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"

namespace kez {

class UIWidget;

// What a binding shows on its target. A target shows one asset per slot:
// binding another asset to the same slot gives back the reference of the one
// it replaces. Plain holds (None) stay until the target is destroyed.
enum class BindSlot : std::uint8_t {
    None = 0,
    UISprite,
    UITexture,
    UIMaterial,
    RendererSprite,
    RendererMesh,
    RendererMaterial,
    ParticleMesh,
    AnimatorController,
};

// The references one holder owns: at most one per loader UID, each given
// back exactly once.
class LoaderHolding {
public:
    using LoaderPtr = std::shared_ptr<AbstractLoader>;

    LoaderHolding() = default;
    LoaderHolding(const LoaderHolding&) = delete;
    LoaderHolding& operator=(const LoaderHolding&) = delete;
    LoaderHolding(LoaderHolding&&) = default;
    LoaderHolding& operator=(LoaderHolding&&) = default;

    // Takes over one reference of the loader: kept, or given back at once
    // when this holder already holds that loader.
    void Hold(const LoaderPtr& loader, BindSlot slot);
    // Gives back every reference held and forgets them.
    void ReleaseAll();
    // Forgets every reference without giving any back.
    void Forget();

    std::size_t size() const { return held_.size(); }
    bool Holds(const AbstractLoader& loader) const;

private:
    struct Held {
        LoaderPtr loader;
        int slots = 0;       // slots showing it
        bool plain = false;  // also held without a slot
    };
    void Drop(std::uint32_t uid);

    std::unordered_map<std::uint32_t, Held> held_;
    std::unordered_map<std::uint8_t, std::uint32_t> slots_;
};

// Ties loader references to the lifetime of what shows them: an interface
// widget keeps them in the process-wide widget registry, emptied by the
// toolkit when the widget is destroyed; any other object gets a binding
// component that gives them back when it is destroyed. A bare
// ReleaseOnDestroy holds nothing. Main thread only.
class ReleaseOnDestroy : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(ReleaseOnDestroy)
    using LoaderPtr = std::shared_ptr<AbstractLoader>;

    virtual void Register(const LoaderPtr& loader, BindSlot slot) {
        (void)loader;
        (void)slot;
    }
    void Register(const LoaderPtr& loader) { Register(loader, BindSlot::None); }
    virtual void Clear() {}

    // Hands one reference over to the target's object: its first widget's
    // registry entry, else its binding component of kind T (added when
    // missing). The target must be present.
    template <class T>
    static void Register(const engine::Component& comp, const LoaderPtr& loader, BindSlot slot = BindSlot::None) {
        Register<T>(comp.gameObject(), loader, slot);
    }
    template <class T>
    static void Register(const engine::Transform& trans, const LoaderPtr& loader, BindSlot slot = BindSlot::None) {
        Register<T>(trans.gameObject(), loader, slot);
    }
    template <class T>
    static void Register(engine::GameObject* go, const LoaderPtr& loader, BindSlot slot = BindSlot::None) {
        if (go == nullptr || TryRegisterUIWidget(go, loader, slot)) return;
        T* holder = go->GetComponent<T>();
        if (holder == nullptr) holder = go->AddComponent<T>();
        holder->Register(loader, slot);
    }

    static bool TryRegisterUIWidget(engine::GameObject* go, const LoaderPtr& loader, BindSlot slot = BindSlot::None);
    static void RegisterUIWidget(UIWidget* ui, const LoaderPtr& loader, BindSlot slot = BindSlot::None);
    // Gives back every reference registered for the widget and forgets it.
    static void OnDestroyUIWidget(UIWidget& ui);
    // Forgets every widget entry without giving anything back (the reset,
    // which ends every loader right afterwards).
    static void ClearAll();
    static void Cache(const LoaderPtr& loader) { (void)loader; }
    static void UnCache(const LoaderPtr& loader) {
        if (loader) loader->Release();
    }

    // Introspection (tests, diagnostics).
    static std::size_t UIWidgetCount();
    static std::size_t UIWidgetHeldCount(const UIWidget& ui);

protected:
    void OnDestroy() override { Clear(); }
};

// The binding component the system attaches to objects. Parking a pooled
// object does not clear it, hence its name.
class CacheNoClear final : public ReleaseOnDestroy {
public:
    static constexpr std::string_view kTypeName = "CacheNoClear";
    std::string_view GetTypeName() const override { return kTypeName; }
    // A copy of an object holds nothing of the original's.
    std::unique_ptr<engine::Component> Clone() const override { return std::make_unique<CacheNoClear>(); }

    CacheNoClear() = default;
    // Also when the component goes before it ever woke (an inactive object).
    ~CacheNoClear() override { Clear(); }

    using ReleaseOnDestroy::Register;
    void Register(const LoaderPtr& loader, BindSlot slot) override;
    void Clear() override;

    std::size_t HeldCount() const { return _loaders.size(); }
    bool Holds(const AbstractLoader& loader) const { return _loaders.Holds(loader); }

    // Takes an asset made for this object alone (a mesh or material copy
    // made per request): unloaded with the object, or when another one
    // takes its slot. Plain ones (None) stay until the object goes.
    void Own(BindSlot slot, std::shared_ptr<engine::Asset> asset);
    // What the slot owns, else null.
    std::shared_ptr<engine::Asset> Owned(BindSlot slot) const;

private:
    LoaderHolding _loaders;
    std::unordered_map<std::uint8_t, std::shared_ptr<engine::Asset>> _ownedBySlot;
    std::vector<std::shared_ptr<engine::Asset>> _owned;
};

}  // namespace kez
