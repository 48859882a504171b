#pragma once

#include <cstddef>
#include <string>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Vector3.h"
#include "worldmap/LodBase.h"

namespace kez {

// Reactors that set their object's local scale from the LOD distance: from a
// curve of their own or from a value the scene's LodScaleManager cached (1
// when the scene has none).

// The family's model: scale from its curve, and with m_is_change_layer the
// hide rule between "Hide" and "Scene" (or showLayer).
class LodAutoScale : public LodBase {
public:
    ENGINE_COMPONENT(LodAutoScale)
    LodAutoScale();

    engine::AnimationCurve mScaleCurve;
    engine::Vector3 _scale = engine::Vector3::one();
    bool m_is_change_layer = false;
    int m_show_layer = 0;
    int m_hide_layer = 0;
    // Whether this reactor holds the object on the hide layer.
    bool isHide() const;

    int showLayer() const { return m_show_layer; }
    // Stores the layer; a shown object that changes layer moves there at once.
    void SetShowLayer(int layer);

    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// Scale from its curve, the hide rule always, to a show layer by name.
class LodHideAndShow : public LodBase {
public:
    ENGINE_COMPONENT(LodHideAndShow)
    LodHideAndShow();

    engine::AnimationCurve scaleCurve;
    std::string m_show_layer_name;
    bool changeChildren = true;
    bool isHide() const;
    int m_show_layer = 0;
    int m_hide_layer = 0;

    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
};

// Scale from a cached value; the fading ones also hide below 0.01.
class LodCachedScale : public LodBase {
public:
    enum class Source { UnitFade, UnitModelFade, Unit, UnitModel, Tree, MapUI, MapHighSpUI };
    // `scaleOnly`: the reader writes the cached value and nothing else.
    explicit LodCachedScale(Source source, bool hides, bool scaleOnly = false);
    // A copy finds its own transform.
    LodCachedScale(const LodCachedScale& other);
    ~LodCachedScale() override;

    bool isHide() const;
    int m_show_layer = 0;
    int m_hide_layer = 0;

    // The cached value, or 1 without a scale manager.
    float CachedScale() const { return CachedValue(source_); }
    static float CachedValue(Source source);
    void UpdateLod() override;

protected:
    // The scale applied: the cached value, by default.
    virtual float Scale() const { return CachedScale(); }
    void UpdateHookChanged() override;

private:
    struct Record;
    void Init();
    void RefreshRecord();
    template <Source S>
    static EventDispatcher::EventHandler HandlerOf(Record& record);
    template <Source S>
    static std::size_t RunStretch(const EventDispatcher::EventHandler* entries, std::size_t count);

    Source source_;
    bool hides_;
    bool scaleOnly_;
    // Dispatched in this reader's place: a dispatch over many readers then
    // reads dense records and the transforms it writes, not the readers.
    Record* record_ = nullptr;
};

class LodUnitFade : public LodCachedScale {
public:
    ENGINE_COMPONENT(LodUnitFade)
    LodUnitFade() : LodCachedScale(Source::UnitFade, true) {}
};

class LodModelFade : public LodCachedScale {
public:
    ENGINE_COMPONENT(LodModelFade)
    LodModelFade() : LodCachedScale(Source::UnitModelFade, true) {}
};

class LodUnit : public LodCachedScale {
public:
    ENGINE_COMPONENT(LodUnit)
    LodUnit() : LodCachedScale(Source::Unit, false, true) {}
};

class LodModel : public LodCachedScale {
public:
    ENGINE_COMPONENT(LodModel)
    LodModel() : LodCachedScale(Source::UnitModel, false) {}
    float rate = 1;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    float Scale() const override { return CachedScale() * rate; }
};

class Lod3DTree : public LodCachedScale {
public:
    ENGINE_COMPONENT(Lod3DTree)
    Lod3DTree() : LodCachedScale(Source::Tree, false, true) {}
};

}  // namespace kez
