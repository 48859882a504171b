#pragma once

#include "platform/anim/AnimationCurve.h"
#include "platform/scene/Ref.h"
#include "worldmap/LodBase.h"

namespace kez {

// Evaluates the map's seven shared scale curves once per update, keyed by
// the LOD distance, for the reactors that read the cached values instead of
// curves of their own. A reader that runs before it in a dispatch, or outside
// one, sees the values of the last update, or 1 before the first.
class LodScaleManager : public LodBase {
public:
    ENGINE_COMPONENT(LodScaleManager)

    // The one a map scene holds: the last one created.
    static LodScaleManager* instance() { return recorded_.get(); }

    engine::AnimationCurve mapUIScaleCurve;
    engine::AnimationCurve mapHighSpUIScaleCurve;
    engine::AnimationCurve treeScaleCurve;
    engine::AnimationCurve unitScaleCurve;
    engine::AnimationCurve unitFadeCurve;
    engine::AnimationCurve unitModelScaleCurve;
    engine::AnimationCurve unitModelFadeCurve;

    float mapUIScale() const { return m_mapUIScale; }
    float mapHighSpUIScale() const { return m_mapHighSpUIScale; }
    float treeScale() const { return m_treeScale; }
    float unitScale() const { return m_unitScale; }
    float unitFadeScale() const { return m_unitFadeScale; }
    float unitModelScale() const { return m_unitModelScale; }
    float unitModelFadeScale() const { return m_unitModelFadeScale; }

    void UpdateLod() override;

    // LodBase's fields, and the curves under their field names.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;

private:
    // Inline: every scale reader asks for it on every update.
    static inline engine::Ref<LodScaleManager> recorded_;
    static const bool kResetRegistered;

    float m_mapUIScale = 1;
    float m_mapHighSpUIScale = 1;
    float m_treeScale = 1;
    float m_unitScale = 1;
    float m_unitFadeScale = 1;
    float m_unitModelScale = 1;
    float m_unitModelFadeScale = 1;
};

}  // namespace kez
