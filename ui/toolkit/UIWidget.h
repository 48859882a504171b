#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/Vector4.h"
#include "ui/toolkit/UIGeometry.h"
#include "ui/toolkit/UIRect.h"
#include "ui/toolkit/UiMath.h"

namespace kez {

class UIDrawCall;
class UIPanel;

// A rectangle that draws: an integer size around a pivot, a depth that
// orders it within its panel, a colour, and the geometry it fills for its
// panel's draw calls. A plain widget draws nothing (a container to anchor and
// size things by); sprites, textures and labels fill quads.
class UIWidget : public UIRect {
public:
    ENGINE_COMPONENT(UIWidget)
    using Pivot = UIPivot;

    UIWidget() = default;
    UIWidget(const UIWidget& other);

    // Runs after the size changed.
    std::function<void()> onChange;
    // Runs after each fill with the widget's own fresh geometry.
    using PostFill = std::function<void(UIWidget& widget, int bufferOffset, std::vector<engine::Vector3>& verts,
                                        std::vector<engine::Vector2>& uvs, std::vector<engine::Color>& cols)>;
    PostFill onPostFill;

    // Stencil clipping: a widget drawn only where the stencil holds 1, and
    // one that writes the stencil. Draw calls split where these differ.
    bool mStencilClip = false;
    bool mStencilClear = false;
    // Whether the object's box collider (3D, else 2D) follows the widget's
    // rectangle.
    bool autoResizeBoxCollider = false;
    // For a label: swap left and right alignment in Arabic mode; for the
    // label's ApplyOffset: allow the vertex mirror.
    bool isflipVert = false;
    // The label's alignment swap has run.
    bool isFlipVertDone = false;

    UIGeometry geometry;

    engine::Color color() const { return mColor; }
    void SetColor(engine::Color c);
    float alpha() const override { return mColor.a; }
    void SetAlpha(float value) override;
    float CalculateFinalAlpha(int frameID) final;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    void SetWidth(int w) { SetDimensions(w, mHeight); }
    void SetHeight(int h) { SetDimensions(mWidth, h); }
    // Each at least the minimum (2).
    void SetDimensions(int w, int h);
    virtual int minWidth() const { return 2; }
    virtual int minHeight() const { return 2; }
    engine::Vector2 localSize() const { return {float(mWidth), float(mHeight)}; }

    // Setting the pivot keeps the rectangle where it is on screen; the raw
    // pivot moves the rectangle around the unchanged position.
    Pivot pivot() const { return mPivot; }
    void SetPivot(Pivot p);
    void SetRawPivot(Pivot p);
    engine::Vector2 pivotOffset() const { return UiMath::GetPivotOffset(mPivot); }

    int depth() const { return mDepth; }
    void SetDepth(int d);

    // The part of the rectangle drawn, as fractions (x0, y0, x1, y1). A value
    // that is not a number is kept and reported.
    engine::Vector4 drawRegion() const { return mDrawRegion; }
    void SetDrawRegion(engine::Vector4 region);
    // The drawn rectangle in local space (x0, y0, x1, y1).
    virtual engine::Vector4 drawingDimensions() const;
    virtual engine::Vector4 border() const { return {}; }

    virtual std::shared_ptr<engine::Material> material() const { return mMat; }
    virtual void SetMaterial(std::shared_ptr<engine::Material> m);
    virtual std::shared_ptr<engine::Texture> mainTexture() const;
    virtual std::shared_ptr<engine::Shader> shader() const;

    std::array<engine::Vector3, 4> localCorners() const override;
    std::array<engine::Vector3, 4> worldCorners() const override;
    void SetRect(float x, float y, float width, float height) override;
    // The box of the corners in `relativeParent`'s space (local without one).
    engine::Bounds CalculateBounds(const engine::Transform* relativeParent = nullptr) const;

    UIPanel* panel() const;
    UIDrawCall* drawCall() const { return mDrawCall; }
    bool isVisible() const { return mIsVisibleByAlpha && mIsVisibleByPanel && mLastAlpha > 0.001f; }
    bool hasVertices() const { return geometry.hasVertices(); }

    // The geometry is filled again at the panel's next update (a label also
    // processes its text again).
    virtual void MarkAsChanged();
    // Fits the box collider on the object (3D, else 2D) to the widget's
    // rectangle when `autoResizeBoxCollider` is on: its centre (a 3D box
    // keeps its z) and its size (and depth).
    void ResizeCollider();
    // Snaps the position to whole units (sprites also take their pixel size).
    virtual void MakePixelPerfect();
    // Joins the panel at or above the widget (one is made when there is none).
    void CreatePanel();
    void RemoveFromPanel();

    void ParentHasChanged() override;

    // Panel order: depth, then material.
    static int PanelCompareFunc(const UIWidget* a, const UIWidget* b) {
        if (a->mDepth != b->mDepth) return a->mDepth < b->mDepth ? -1 : 1;
        return CompareMaterials(a, b);
    }

protected:
    // How many vertices OnFill writes (the pool sizes the lists by it).
    virtual int FillVertexCount() { return 0; }
    // The geometry in local space: quads of bottom left, top left, top right,
    // bottom right.
    virtual void OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                        std::vector<engine::Color>& cols) {
        (void)verts;
        (void)uvs;
        (void)cols;
    }
    // The colour of the vertices: the colour with the final alpha.
    engine::Color drawingColor() const;
    void OnAnchor() override;
    void OnInit() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;
    // After the size changed: runs `onChange` (a label processes its text again).
    virtual void DimensionsChanged();
    // The object's hierarchy path, for diagnostics.
    std::string HierarchyPath() const;

    std::shared_ptr<engine::Material> mMat;
    engine::Color mColor = engine::Color::white();
    Pivot mPivot = Pivot::Center;
    int mWidth = 100;
    int mHeight = 100;
    int mDepth = 0;
    engine::Vector4 mDrawRegion{0, 0, 1, 1};
    bool mChanged = true;

private:
    friend class UIPanel;
    static int CompareMaterials(const UIWidget* a, const UIWidget* b);
    // The panel's per-frame step: refills a changed widget, or moves its
    // geometry into the panel's space again when it moved; true when what it
    // gives the draw calls changed.
    bool UpdateGeometry(int frame);
    engine::Matrix4x4 LocalToPanel() const;

    engine::Ref<UIPanel> mPanel;
    UIDrawCall* mDrawCall = nullptr;
    // What the widget batches by, taken at its last fill (every change of
    // material, texture or shader refills it).
    std::shared_ptr<engine::Material> mKeyMaterial;
    std::shared_ptr<engine::Texture> mKeyTexture;
    std::shared_ptr<engine::Shader> mKeyShader;
    engine::Ref<engine::Transform> mParentTransform;
    engine::Matrix4x4 mLocalToPanel;
    std::uint64_t mMoveStamp = 0;
    float mLastAlpha = 0;
    bool mIsVisibleByAlpha = true;
    bool mIsVisibleByPanel = true;
};

}  // namespace kez
