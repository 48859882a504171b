#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/assets/Mesh.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace kez {

// Builders of ribbons: flat triangle strips along a polyline with texture
// coordinates. A 2D map point (x, y) is the ground point (x, 0, y). Point i
// of a band owns vertices 2i (v = 0) and 2i + 1 (v = 1); segment i is drawn
// by the triangles (2i, 2i + 1, 2i + 2) and (2i + 2, 2i + 1, 2i + 3).
//
// The writers check what they are given: arrays shorter than the band and
// triangle counts below 2 points throw std::out_of_range or
// std::invalid_argument before anything is written. An empty array stands
// for "no array". The pooled builders take their arrays from
// CacheLinePolygon; a pooled array longer than the band keeps its zero tail,
// which the mesh shows as unused vertices at the origin.
class LinePolygon {
public:
    using Points2 = std::span<const engine::Vector2>;
    using Points3 = std::span<const engine::Vector3>;

    // The one-sided band, 2 x width wide on the left of the path, mitred at
    // the joints; u is the dash phase (running Manhattan length / uvStep), or
    // 0.1 everywhere when uvStep is not above 0. Writes 2n vertices and
    // coordinates into the caller's arrays; false (nothing written) for
    // fewer than 2 points.
    static bool CreateLineVerticies(Points2 points, float width, float uvStep, std::vector<engine::Vector2>& uvs,
                                    std::vector<engine::Vector3>& array);
    // The band centred on a 3D path, 2 x width wide, mitred at mild turns
    // and bevelled at sharp ones; u = running length / uvStep (0 when uvStep
    // is not above 0).
    static bool CreateLineVertices(Points3 points, float width, float uvStep, std::vector<engine::Vector2>& uvs,
                                   std::vector<engine::Vector3>& outPoints);
    // A centred band of 3D points flattened to height 0, on a new vertex
    // array (empty for fewer than 2 points); u advances by length / step.
    static std::vector<engine::Vector3> CreateLineVerticiesV3(Points3 points, float width, float step,
                                                              std::vector<engine::Vector2>& uvs);

    static std::vector<int> CreateTriangles(int point_count);
    // Reuses `array` when it has exactly 6 (point_count - 1) elements.
    static void CreateTrianglesNonAlloc(int point_count, std::vector<int>& array);

    // A new mesh of the one-sided band (at least 2 points).
    static std::shared_ptr<engine::Mesh> CreateMesh(Points2 points, float width, float uvStep);
    // Refills `mesh` with the one-sided band and one colour on every vertex.
    static void CreateMesh(engine::Mesh& mesh, Points2 points, float width, engine::Color c, float uvStep);
    // The territory border on pooled arrays (at least 2 points): the previous
    // arrays go back to the pool first.
    static void CreateMeshPromote(engine::Mesh& mesh, Points2 points, float width, std::vector<engine::Vector3>& verts,
                                  std::vector<engine::Vector2>& uvs, std::vector<int>& trans, float uvStep);
    // The march route on pooled arrays; the caller gives its old arrays back
    // first. No points: the mesh is untouched. A width not above 0 or a single
    // point leave the mesh empty.
    static void CreateMarchLine(engine::Mesh& mesh, Points3 points, float width, float step,
                                std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                                std::vector<int>& triangles);
    // The aiming quad, `width` wide, between exactly 2 points (else the mesh
    // is untouched); a width not above 0 leaves the mesh empty.
    static void CreateVornGameAimLine(engine::Mesh& mesh, Points3 points, float width,
                                      std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                                      std::vector<int>& triangles);

    // Chamfers every corner of an axis-aligned path by smooth_distance (one
    // pass; the two integers have no effect). Fewer than 3 points come back
    // as they are.
    static std::vector<engine::Vector2> SmoothLine(std::vector<engine::Vector2> path, float smooth_distance,
                                                   int iterate, int iterated_times);
    static std::vector<engine::Vector3> ConvertVector2ToVector3(Points2 points);

    static void CalculateUpDownPoints(engine::Vector2 p, float sin_theta, float cos_theta, float width,
                                      engine::Vector3& p1, engine::Vector3& p2);
    static void CalculateUpDownPointsV3(engine::Vector3 p, float sin_theta, float cos_theta, float width,
                                        engine::Vector3& p1, engine::Vector3& p2);
    // The crossings, in the ground plane, of the lines through p1_updown_k
    // (direction angle 1) and p2_updown_k (direction angle 2); exactly
    // parallel directions give the midpoints.
    static void CalculateMediumPoint(engine::Vector3 p1_updown_0, engine::Vector3 p1_updown_1,
                                     engine::Vector3 p2_updown_0, engine::Vector3 p2_updown_1, float sin_theta1,
                                     float cos_theta1, float sin_theta2, float cos_theta2, engine::Vector3& p1,
                                     engine::Vector3& p2);
};

}  // namespace kez
