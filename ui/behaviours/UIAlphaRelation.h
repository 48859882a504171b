#pragma once

#include <vector>

#include "platform/loop/Time.h"
#include "platform/math/Mathf.h"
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

    // What the frame's check reads sits together on one cache line.
    alignas(64) AlphaType alphaType = AlphaType::UI;
    Comparison operation = Comparison::Greater;
    EndAction endAction = EndAction::Enable;
    float targetAlpha = 1;
    engine::Ref<UIWidget> targetWidget;

private:
    // The widget read last: checked against the handle, never used unchecked,
    // so reading it need not wait for the handle's life record.
    UIWidget* mWidget = nullptr;
    float mLastAlpha = -1;
    bool mLastResult = false;

public:
    engine::Ref<engine::MeshRenderer> targetMesh;
    engine::Ref<engine::ParticleSystemRenderer> targetParticle;
    std::vector<engine::Ref<engine::GameObject>> objects;

    float lastAlpha() const { return mLastAlpha; }
    // The frame's check: read, compare, show or hide on a change. Inline:
    // it runs for every relation every frame.
    void Evaluate() {
        if (alphaType == AlphaType::UI) {
            UIWidget* widget = mWidget;
            if (targetWidget.get() != widget) mWidget = widget = targetWidget.get();
            mLastAlpha = widget ? widget->CalculateFinalAlpha(engine::Time::frameCount()) : targetAlpha;
        } else {
            mLastAlpha = ReadRendererAlpha();
        }
        bool result = false;
        switch (operation) {
            case Comparison::Less: result = mLastAlpha <= targetAlpha; break;
            case Comparison::Equal: result = engine::Mathf::Approximately(mLastAlpha, targetAlpha); break;
            case Comparison::Greater: result = mLastAlpha >= targetAlpha; break;
        }
        if (result != mLastResult && endAction == EndAction::Enable) Show(result);
    }
    bool lastResult() const { return mLastResult; }

protected:
    void Start() override;
    void Update() override;

private:
    float ReadRendererAlpha() const;
    void Show(bool shown);
};

}  // namespace kez
