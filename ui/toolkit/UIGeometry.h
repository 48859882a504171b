#pragma once

#include <string_view>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Matrix4x4.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace kez {

// A widget's filled geometry: quads of positions in the widget's own space,
// texture coordinates and colours, and the positions moved into its panel's
// space (the render-to-texture copy the draw calls take). Its four lists come
// from the shared geometry pool.
class UIGeometry {
public:
    std::vector<engine::Vector3> verts;
    std::vector<engine::Vector2> uvs;
    std::vector<engine::Color> cols;
    std::vector<engine::Vector3> mRtpVerts;

    bool hasVertices() const { return !verts.empty(); }
    bool hasTransformed() const { return !mRtpVerts.empty() && mRtpVerts.size() == verts.size(); }
    // Whether any list holds storage (a geometry that never filled holds none).
    bool hasAllocated() const;

    // Empties the lists, keeping their storage.
    void Clear();
    // Gives the three fill lists room for n vertices from the pool (emptied).
    void PullBuffers(std::size_t n, std::string_view objectName);
    // Hands all four lists back to the pool.
    void PushBuffers();
    // Positions in the panel's space through the widget-to-panel matrix.
    void ApplyTransform(const engine::Matrix4x4& widgetToPanel, std::string_view objectName);
    // Writes the panel-space positions, texture coordinates and colours into
    // arrays sized beforehand, at `offset`; the offset after them.
    std::size_t WriteToBuffers(engine::Vector3* v, engine::Vector2* u, engine::Color* c, std::size_t offset) const;
};

}  // namespace kez
