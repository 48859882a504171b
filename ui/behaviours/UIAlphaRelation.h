#pragma once

#include <vector>

#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

// Shows its objects while an alpha (a widget's final alpha, or the alpha of
// "_BaseColor" on a renderer's shared material) compares true with
// `targetAlpha`, and hides them otherwise; checked every frame.
class UIAlphaRelation : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIAlphaRelation)

    enum class AlphaType { UI = 0, Mesh = 1, Particle = 2 };
    enum class Comparison { Less = 0, Equal = 1, Greater = 2 };
    enum class EndAction { Enable = 0 };

    AlphaType alphaType = AlphaType::UI;
    Comparison operation = Comparison::Greater;
    EndAction endAction = EndAction::Enable;
    float targetAlpha = 1;
    engine::Ref<UIWidget> targetWidget;
    engine::Ref<engine::MeshRenderer> targetMesh;
    engine::Ref<engine::ParticleSystemRenderer> targetParticle;
    std::vector<engine::Ref<engine::GameObject>> objects;

    float lastAlpha() const { return mLastAlpha; }
    // The frame's check: read, compare, show or hide on a change.
    void Evaluate();
    bool lastResult() const { return mLastResult; }

protected:
    void Start() override;
    void Update() override;

private:
    float ReadAlpha();

    float mLastAlpha = -1;
    bool mLastResult = false;
};

}  // namespace kez
