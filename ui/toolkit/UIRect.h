#pragma once

#include <array>

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"

namespace engine {
class Camera;
class GameObject;
}  // namespace engine

namespace kez {

class UIRoot;

// Base of widgets and panels: a rectangle in its parent's space with an
// alpha that multiplies down the hierarchy, and four anchors. Each edge of an
// anchored side is the target's side at `relative` (0 = its left or bottom,
// 1 = its right or top) plus `absolute`, all in this rect's parent space; a
// target without a rect anchors to its position, a camera to its view.
class UIRect : public engine::Behaviour {
public:
    // When the anchors are applied: on enable (once after each enable), every
    // frame, or once after start. The numbers are the scripts'.
    enum class AnchorUpdate { OnEnable = 0, OnUpdate = 1, OnStart = 2 };

    struct AnchorPoint {
        engine::Ref<engine::Transform> target;
        float relative = 0;
        int absolute = 0;
        // Resolved from the target when the anchors are reset.
        engine::Ref<UIRect> rect;
        engine::Ref<engine::Camera> targetCam;

        AnchorPoint() = default;
        explicit AnchorPoint(float r) : relative(r) {}
        void Set(float r, float a);
        void Set(engine::Transform* t, float r, float a);
        // The target's sides (left, top, right, bottom) in `relativeTo`'s
        // space, or false when the target has neither a rect nor a camera.
        bool GetSides(engine::Transform* relativeTo, std::array<engine::Vector3, 4>& sides) const;
    };

    UIRect() = default;
    UIRect(const UIRect& other);
    std::string_view GetTypeName() const override { return "UIRect"; }

    AnchorPoint leftAnchor{0};
    AnchorPoint rightAnchor{1};
    AnchorPoint bottomAnchor{0};
    AnchorPoint topAnchor{1};
    AnchorUpdate updateAnchors = AnchorUpdate::OnUpdate;

    // Mirror this widget horizontally (its x scale negated) in Arabic mode.
    bool isArabicFlip = false;
    // The one-time Arabic start step has run.
    bool isArabicInitDone = false;
    // The Arabic start step: at most once per widget, on start (before the
    // toolkit's own start steps) or on the first script call.
    virtual void StartArabicInit();

    bool isFullyAnchored() const {
        return leftAnchor.target && rightAnchor.target && topAnchor.target && bottomAnchor.target;
    }
    bool isAnchoredHorizontally() const { return leftAnchor.target || rightAnchor.target; }
    bool isAnchoredVertically() const { return bottomAnchor.target || topAnchor.target; }
    bool isAnchored() const { return isAnchoredHorizontally() || isAnchoredVertically(); }

    // The nearest rect above this one, and the root above it.
    UIRect* parent();
    UIRoot* root();
    // The camera that draws this rect's layer.
    engine::Camera* anchorCamera();

    // The own alpha, and the product with every rect above it.
    virtual float alpha() const = 0;
    virtual void SetAlpha(float value) = 0;
    float finalAlpha();
    virtual float CalculateFinalAlpha(int frameID) = 0;

    // Corners: bottom left, top left, top right, bottom right.
    virtual std::array<engine::Vector3, 4> localCorners() const = 0;
    virtual std::array<engine::Vector3, 4> worldCorners() const = 0;
    // The side midpoints (left, top, right, bottom) in `relativeTo`'s space
    // (world space for null).
    virtual std::array<engine::Vector3, 4> GetSides(engine::Transform* relativeTo) const;
    // The rectangle in the parent's space (x, y its centre).
    virtual void SetRect(float x, float y, float width, float height) = 0;

    // Every side to the target's sides (offsets 0), or none for null.
    void SetAnchor(engine::Transform* t);
    void SetAnchor(engine::GameObject* go);
    // Every side to the object's sides with these offsets.
    void SetAnchor(engine::GameObject* go, int left, int bottom, int right, int top);
    void SetAnchor(engine::GameObject* go, float left, int leftOffset, float bottom, int bottomOffset, float right,
                   int rightOffset, float top, int topOffset);
    // Resolves the targets' rects and cameras again.
    void ResetAnchors();
    // Resolves the targets and applies the anchors now.
    void ResetAndUpdateAnchors();
    // Applies the anchors now (targets' anchors first).
    void UpdateAnchors();

    // The hierarchy above changed: the cached parent rect and root are found again.
    virtual void ParentHasChanged();
    // The alpha above changed.
    virtual void Invalidate(bool includeChildren);

protected:
    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnDisable() override {}

    // Applies the anchors (the rect moves and resizes itself).
    virtual void OnAnchor() = 0;
    virtual void OnInit();
    virtual void OnStart() {}
    virtual void OnUpdate() {}
    // The local position of a point anchor (a target without rect or camera).
    static engine::Vector3 GetLocalPos(const AnchorPoint& ac, engine::Transform* relativeTo);
    void UpdateAnchorsInternal(int frame);
    bool started() const { return mStarted; }

    float mFinalAlpha = 1;
    int mAlphaFrameID = -1;

private:
    engine::Ref<UIRect> mParent;
    bool mParentFound = false;
    engine::Ref<UIRoot> mRoot;
    bool mRootSet = false;
    engine::Ref<engine::Camera> mCam;
    bool mCamSet = false;
    bool mUpdateAnchors = true;
    int mUpdateFrame = -1;
    bool mAnchorsCached = false;
    bool mStarted = false;
};

}  // namespace kez
