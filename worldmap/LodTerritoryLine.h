#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/render/MeshRenderer.h"
#include "worldmap/LodBase.h"

namespace kez {

// One traced territory loop drawn as a one-sided band inside the territory.
// The band width follows a curve of the LOD distance in whole steps; thin or
// dashed bands have their corners chamfered. Rebuilds only when the floored
// width scale changes.
class LodTerritoryLine : public LodBase {
public:
    ENGINE_COMPONENT(LodTerritoryLine)

    LodTerritoryLine() = default;
    // A copy has the template's settings and no loop, mesh or arrays of its own.
    LodTerritoryLine(const LodTerritoryLine& other);

    engine::AnimationCurve scaleCurve;
    float factor = 1;
    std::shared_ptr<engine::Material> actMat;
    std::shared_ptr<engine::Material> inactMat;
    std::shared_ptr<engine::Material> selectMat;
    std::shared_ptr<engine::Material> usingMat;
    float testWidth = 1;
    float testUvStep = 1;
    float smoothDistance = 4;

    // Takes the loop and draws it at once; a second Init forgets the old
    // loop's chamfered points and width scale, so the new loop shows.
    void Init(const std::vector<engine::Vector2>& pos_array, engine::Color color, float uvStep, float width);
    void UpdateWidth();
    void SetCanUpdate(bool canUpdate) { canUpdate_ = canUpdate; }
    void UpdateLod() override;

    bool inited() const { return inited_; }
    bool canUpdate() const { return canUpdate_; }
    float widthScale() const { return widthScale_; }
    float oldWidthScale() const { return oldWidthScale_; }
    const std::vector<engine::Vector2>& posArray() const { return posArray_; }
    const std::vector<engine::Vector2>& smoothPosArray() const { return smoothPosArray_; }
    // The filter and renderer set by the scripts, else those on the line's object.
    engine::MeshFilter* meshFilter() const;
    engine::MeshRenderer* meshRenderer() const;
    void SetMeshFilter(engine::MeshFilter* filter) { meshFilter_ = engine::Ref<engine::MeshFilter>(filter); }
    void SetMeshRenderer(engine::MeshRenderer* renderer) {
        meshRenderer_ = engine::Ref<engine::MeshRenderer>(renderer);
    }
    // The pooled arrays behind the mesh.
    const std::vector<engine::Vector3>& vertexArray() const { return verts; }
    const std::vector<engine::Vector2>& uvArray() const { return uvs; }
    const std::vector<int>& triangleArray() const { return trans; }

    // Fields from data: "scaleCurve" (a curve), "factor", "smoothDistance",
    // the materials "actMat", "inactMat" and "selectMat" ({"$ref": k}) and
    // those of LodBase.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnDestroy() override;

private:
    // The floored scale of the curve's value; rebuilds when it changed and updates are allowed.
    void Rebuild(float value);

    bool inited_ = false;
    std::vector<engine::Vector2> posArray_;
    float uvStep_ = 0;
    float width_ = 0;
    float smoothDistance_ = 0;
    float widthScale_ = 0;
    float oldWidthScale_ = -1;
    std::vector<engine::Vector2> smoothPosArray_;
    bool smoothMade_ = false;
    bool canUpdate_ = true;
    float evaluatedAt_ = std::numeric_limits<float>::quiet_NaN();
    std::uint64_t evaluatedRevision_ = 0;
    float evaluatedValue_ = 0;
    std::shared_ptr<engine::Mesh> mesh_;
    engine::Ref<engine::MeshFilter> meshFilter_;
    engine::Ref<engine::MeshRenderer> meshRenderer_;
    std::vector<engine::Vector3> verts;
    std::vector<engine::Vector2> uvs;
    std::vector<int> trans;
};

}  // namespace kez
