#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/assets/Mesh.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/render/MeshRenderer.h"
#include "worldmap/LodBase.h"

namespace kez {

// The route of a marching army: a band centred on the route, its half-width
// from a curve of the LOD distance, rebuilt on pooled arrays when the width
// changes or the line is dirty. Every vertex carries the colour, the second
// coordinates (scale, offset) and the third (speed, colour scale) for the
// route shader.
class LodMarchLine : public LodBase {
public:
    ENGINE_COMPONENT(LodMarchLine)

    LodMarchLine() = default;
    // A copy has the template's settings and no mesh or arrays of its own.
    LodMarchLine(const LodMarchLine& other);

    engine::AnimationCurve m_width_curve;
    engine::Color m_color = engine::Color::white();
    float m_scale = 0.5f;
    float m_offset = 0.5f;
    float m_speed = 0.8f;
    float m_color_scale = 0;
    float m_pre_width = 0;
    bool m_dirty = false;

    const std::vector<engine::Vector3>& positions() const { return m_positions; }
    // Keeps the points, leaving out each one equal to the one before it.
    void SetPositions(const std::vector<engine::Vector3>& points);

    void setColor(engine::Color color, bool isUpdate);
    void setScaleAndOffset(float scale, float offset, bool isUpdate);
    void setSpeedAndColorScale(float speed, float colorScale, bool isUpdate);
    void setDirty() { m_dirty = true; }
    void UpdateLod() override;

    const std::shared_ptr<engine::Mesh>& mesh() const { return m_mesh; }
    // The pooled arrays behind the mesh (for their holders' bookkeeping).
    const std::vector<engine::Vector3>& vertexArray() const { return verts; }
    const std::vector<engine::Vector2>& uvArray() const { return uvs; }
    const std::vector<engine::Color>& colorArray() const { return colors; }
    const std::vector<engine::Vector2>& uv2Array() const { return uv2s; }
    const std::vector<engine::Vector2>& uv3Array() const { return uv3s; }

    // Fields from data: "m_width_curve" (a curve) and those of LodBase.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnDestroy() override;

private:
    void MakeMeshIfNone();
    void GiveBackArrays();
    void RewriteColors();
    // Rewrites the second (channel 1) or third (channel 2) coordinates.
    void RewriteChannel(int channel, engine::Vector2 value);

    std::vector<engine::Vector3> m_positions;
    std::shared_ptr<engine::Mesh> m_mesh;
    // The object's mesh filter, looked up on use (it may go first).
    engine::MeshFilter* meshFilter() const;
    std::vector<engine::Vector3> verts;
    std::vector<engine::Vector2> uvs;
    std::vector<engine::Color> colors;
    std::vector<engine::Vector2> uv2s;
    std::vector<engine::Vector2> uv3s;
    std::vector<int> trangles;
};

}  // namespace kez
