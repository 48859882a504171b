#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/Mesh.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// The aiming line: a quad `width` wide between two points, rebuilt late in
// the frame in which its points or width changed.
class VornGameAimLine : public engine::Behaviour {
public:
    ENGINE_COMPONENT(VornGameAimLine)

    VornGameAimLine() = default;
    // A copy has the template's width and no mesh or arrays of its own.
    VornGameAimLine(const VornGameAimLine& other);

    void SetPositions(float x0, float y0, float z0, float x1, float y1, float z1);
    const std::vector<engine::Vector3>& positions() const { return m_positions; }
    float width() const { return m_width; }
    void SetWidth(float width);
    bool dirty() const { return m_dirty; }

    const std::shared_ptr<engine::Mesh>& mesh() const { return m_mesh; }
    const std::vector<engine::Vector3>& vertexArray() const { return vertices; }
    const std::vector<engine::Vector2>& uvArray() const { return uvs; }

    // Field from data: "m_width" (a number).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void LateUpdate() override;
    void OnDestroy() override;

private:
    void MakeMeshIfNone();
    void GiveBackArrays();

    std::shared_ptr<engine::Mesh> m_mesh;
    // The object's mesh filter, looked up on use (it may go first).
    engine::MeshFilter* meshFilter() const;
    std::vector<engine::Vector3> vertices;
    std::vector<engine::Vector2> uvs;
    std::vector<int> triangles;
    std::vector<engine::Vector3> m_positions;
    bool m_dirty = false;
    float m_width = 10;
};

}  // namespace kez
