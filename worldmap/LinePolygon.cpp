/*
 * Turns polylines into ribbon meshes. Apart from the aiming quad, which sets its own four corners,
 * a writer places two vertices and two coordinates per path point, a triangle builder joins
 * neighbouring pairs into quads, and StoreBand copies the arrays into the mesh. The one-sided and
 * the flattened writer offset segments by direction angle and cross the neighbouring edges at each
 * joint, while the centred 3D writer works with direction vectors. Arrays must have their length
 * before a writer runs, since the writers check lengths and never grow the caller's arrays.
 */
#include "worldmap/LinePolygon.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "worldmap/CacheLinePolygon.h"

namespace kez {

using engine::Color;
using engine::Mesh;
using engine::Vector2;
using engine::Vector3;

namespace {

// Longer arrays pass, because pooled ones may exceed the band; the elements past 2 x points are
// left as they were.
void RequireBand(const char* who, std::size_t points, std::size_t vertices, std::size_t coordinates) {
    if (vertices < 2 * points || coordinates < 2 * points) {
        throw std::out_of_range(std::string("LinePolygon.") + who + ": the vertex and coordinate arrays need " +
                                std::to_string(2 * points) + " elements for " + std::to_string(points) +
                                " points, not " + std::to_string(vertices) + " and " + std::to_string(coordinates));
    }
}

// The count is a long long so that a negative int arrives here as negative and is refused, before
// a caller turns it into an unsigned size.
void RequireTwoPoints(const char* who, long long points) {
    if (points < 2) {
        throw std::invalid_argument(std::string("LinePolygon.") + who + ": a band needs at least 2 points, not " +
                                    std::to_string(points));
    }
}

struct Direction {
    float sin, cos;
};

// The direction angle of the segment a -> b in the ground plane.
Direction DirectionOf(float ax, float az, float bx, float bz) {
    // Two equal points give atan2(0, 0) = 0, so a segment without length counts as heading along
    // +x instead of producing NaN.
    const float theta = std::atan2(bz - az, bx - ax);
    return {std::sin(theta), std::cos(theta)};
}

// The crossing of the line through a with direction angle 1 and the line
// through b with direction angle 2, given 1 / det; computed in double, since
// a mild turn makes the determinant small.
Vector3 Crossing(const Vector3& a, const Vector3& b, double s1, double c1, double s2, double c2, double inverseDet) {
    // A line with direction (c, s) holds x * s - z * c constant; ka and kb are these constants,
    // and the two equations are solved by Cramer's rule. Example: a = (0, 0, 2) heading +x (s1 0,
    // c1 1) gives ka = -2, b = (3, 0, 0) heading +z (s2 1, c2 0) gives kb = 3. With a determinant
    // of 1 the crossing is (3, 0, 2).
    const double ka = a.x * s1 - a.z * c1;
    const double kb = b.x * s2 - b.z * c2;
    return {float((kb * c1 - ka * c2) * inverseDet), 0.0f, float((kb * s1 - ka * s2) * inverseDet)};
}

// The joint points, by reference: the band writers call this in their loop.
inline void MediumPoint(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, float s1, float c1,
                        float s2, float c2, Vector3& p1, Vector3& p2) {
    // This is the sine of the turn between the two directions. A product of two floats is exact in
    // double, so equal directions give exactly 0 here and the test below needs no tolerance.
    const double det = double(c1) * s2 - double(s1) * c2;
    if (det == 0) {
        // Midpoints of all three coordinates.
        p1 = (a0 + b0) * 0.5f;
        // With equal directions both points lie on one straight edge, so their midpoint stays on
        // it too.
        p2 = (a1 + b1) * 0.5f;
        return;
    }
    const double inverse = 1 / det;  // one division for both crossings
    p1 = Crossing(a0, b0, s1, c1, s2, c2, inverse);
    p2 = Crossing(a1, b1, s1, c1, s2, c2, inverse);
}

// Equals the true length on horizontal and vertical segments; on a slanted one it is larger.
float Manhattan(Vector2 a, Vector2 b) { return std::abs(b.x - a.x) + std::abs(b.y - a.y); }

// The array must already hold 6 x (point_count - 1) elements. Both triangles of a quad run the
// same way round, so their normals agree, and v + 2 and v + 3 are the first two vertices of the
// next quad.
void FillTriangles(int point_count, std::vector<int>& t) {
    for (int i = 0, k = 0; i + 1 < point_count; ++i, k += 6) {
        const int v = 2 * i;
        t[std::size_t(k)] = v;
        t[std::size_t(k) + 1] = v + 1;
        t[std::size_t(k) + 2] = v + 2;
        t[std::size_t(k) + 3] = v + 2;
        t[std::size_t(k) + 4] = v + 1;
        t[std::size_t(k) + 5] = v + 3;
    }
}

// Vertices, triangles and first coordinates, then bounds and normals.
void StoreBand(Mesh& mesh, const std::vector<Vector3>& verts, const std::vector<int>& triangles,
               const std::vector<Vector2>& uvs) {
    mesh.CopyVertices(verts);
    mesh.CopyTriangles(triangles, 0, false);
    mesh.CopyUVs(0, uvs);
    // Bounds and normals come last because they are worked out from the vertices and triangles
    // just copied.
    mesh.RecalculateBounds();
    mesh.RecalculateNormals();
}

}  // namespace

// p1 stays on the path and p2 lies 2 x width to its left, along the normal (-sin, cos). Heading +x
// with width 0.5, the point (3, 1) gives (3, 0, 1) and (3, 0, 2).
void LinePolygon::CalculateUpDownPoints(Vector2 p, float sin_theta, float cos_theta, float width, Vector3& p1,
                                        Vector3& p2) {
    p1 = {p.x, 0, p.y};
    p2 = {p.x - 2 * width * sin_theta, 0, p.y + 2 * width * cos_theta};
}

// Here the path runs in the middle: p1 is width to the right, p2 width to the left, and the height
// of p is dropped.
void LinePolygon::CalculateUpDownPointsV3(Vector3 p, float sin_theta, float cos_theta, float width, Vector3& p1,
                                          Vector3& p2) {
    p1 = {p.x + width * sin_theta, 0, p.z - width * cos_theta};
    p2 = {p.x - width * sin_theta, 0, p.z + width * cos_theta};
}

void LinePolygon::CalculateMediumPoint(Vector3 p1_updown_0, Vector3 p1_updown_1, Vector3 p2_updown_0,
                                       Vector3 p2_updown_1, float sin_theta1, float cos_theta1, float sin_theta2,
                                       float cos_theta2, Vector3& p1, Vector3& p2) {
    MediumPoint(p1_updown_0, p1_updown_1, p2_updown_0, p2_updown_1, sin_theta1, cos_theta1, sin_theta2, cos_theta2, p1,
                p2);
}

bool LinePolygon::CreateLineVerticies(Points2 points, float width, float uvStep, std::vector<Vector2>& uvs,
                                      std::vector<Vector3>& array) {
    const std::size_t n = points.size();
    // A path that is too short is answered before the arrays are checked, so it returns false even
    // with empty ones.
    if (n < 2) return false;
    RequireBand("CreateLineVerticies", n, array.size(), uvs.size());
    const bool dashed = uvStep > 0;
    Direction prev = DirectionOf(points[0].x, points[0].y, points[1].x, points[1].y);
    CalculateUpDownPoints(points[0], prev.sin, prev.cos, width, array[0], array[1]);
    double sum = 0;
    const double perStep = dashed ? 1.0 / uvStep : 0.0;
    auto setU = [&](std::size_t i) {
        const float u = dashed ? float(sum * perStep) : 0.1f;
        uvs[2 * i] = {u, 0};
        uvs[2 * i + 1] = {u, 1};
    };
    if (dashed) {
        // The starting phase comes from the map position along the axis of the first segment,
        // reduced to one dash, so dashes are tied to the map and not to the path's start. The
        // floor keeps it from going negative: a start at x = -0.5 with uvStep 2 gives -0.5 + 2 =
        // 1.5, hence u = 0.75.
        sum = points[0].x != points[1].x ? points[0].x : points[0].y;
        sum -= std::floor(sum / uvStep) * uvStep;
    }
    setU(0);
    // The plain offset points of the previous segment are kept apart from the output, because a
    // crossing needs that segment's own edge lines and array holds the joined result.
    Vector3 prevDown = array[0], prevUp = array[1];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Direction cur = DirectionOf(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
        Vector3 down, up;
        CalculateUpDownPoints(points[i], cur.sin, cur.cos, width, down, up);
        MediumPoint(prevDown, prevUp, down, up, prev.sin, prev.cos, cur.sin, cur.cos, array[2 * i], array[2 * i + 1]);
        if (dashed) sum += Manhattan(points[i - 1], points[i]);
        setU(i);
        prev = cur;
        prevDown = down;
        prevUp = up;
    }
    // The last point has no outgoing segment, so it reuses the last direction and the band ends
    // square.
    const std::size_t last = n - 1;
    CalculateUpDownPoints(points[last], prev.sin, prev.cos, width, array[2 * last], array[2 * last + 1]);
    if (dashed) sum += Manhattan(points[last - 1], points[last]);
    setU(last);
    return true;
}

bool LinePolygon::CreateLineVertices(Points3 points, float width, float uvStep, std::vector<Vector2>& uvs,
                                     std::vector<Vector3>& outPoints) {
    const std::size_t n = points.size();
    if (n < 2) return false;
    RequireBand("CreateLineVertices", n, outPoints.size(), uvs.size());
    const bool stepped = uvStep > 0;
    auto dir = [&](std::size_t i) { return (points[i + 1] - points[i]).normalized(); };
    // The ground normal to the right of d; it has no height, so at both path ends the two edges
    // are level with the path point.
    auto normalOf = [](Vector3 d) { return Vector3(d.z, 0, -d.x); };
    // Tells which side the even vertices are on: 1 for right of the path, -1 after an odd number
    // of sharp turns.
    float sign = 1;
    float length = 0;
    Vector3 in = dir(0);
    for (std::size_t k = 0; k < n; ++k) {
        Vector3 side;
        float factor = 1;
        if (k == 0) {
            side = normalOf(in);
        } else if (k == n - 1) {
            side = normalOf(in) * sign;
        } else {
            const Vector3 out = dir(k);
            // Under 90 degrees the joint follows the mitre, out - in; from 90 degrees on it
            // follows in + out, which cuts the corner and makes the two edges trade sides.
            const bool mild = Vector3::Dot(in, out) > 0;
            Vector3 v = mild ? out - in : out + in;
            // The vector nearly vanishes when the path runs straight on (mild) or doubles back
            // (sharp), and normalizing it would give no usable direction.
            if (v.magnitude() <= 0.01f) v = normalOf(out);
            // Brings v to the right of the incoming segment, so that sign alone decides the side.
            // Example: in (1, 0, 0) and out (0, 0, 1) give v = (1, 0, 1), which lies left and
            // becomes (-1, 0, -1).
            if (v.z * in.x - v.x * in.z > 0) v = -v;
            side = (v * sign).normalized();
            // Flipped after side is taken: this joint still uses the old side, the following ones
            // the new.
            if (!mild) sign = -sign;
            const float along = Vector3::Dot(side, out);
            // One over the sine of the angle between side and out, the stretch that keeps the edge
            // width away from the path: 1 on a straight run, about 1.41 at a right angle. It grows
            // without limit as side nears out, hence the cap of 20, which also catches an infinite
            // or NaN result.
            const float q = 1.0f / std::sqrt(1.0f - along * along);
            factor = std::isfinite(q) ? std::min(q, 20.0f) : 20.0f;
            in = out;
        }
        const Vector3 offset = side * (factor * width);
        outPoints[2 * k] = points[k] + offset;
        outPoints[2 * k + 1] = points[k] - offset;
        const float u = stepped ? length / uvStep : 0.0f;
        uvs[2 * k] = {u, 0};
        uvs[2 * k + 1] = {u, 1};
        // Added after the coordinates are written, so u at point k covers just the segments before
        // it and starts at 0.
        if (k + 1 < n) length += Vector3::Distance(points[k], points[k + 1]);
    }
    return true;
}

std::vector<Vector3> LinePolygon::CreateLineVerticiesV3(Points3 points, float width, float step,
                                                        std::vector<Vector2>& uvs) {
    const std::size_t n = points.size();
    if (n < 2) return {};
    // The output is allocated here at the exact length, so only uvs can fail this check.
    RequireBand("CreateLineVerticiesV3", n, 2 * n, uvs.size());
    std::vector<Vector3> out(2 * n);
    const bool stepped = step > 0;
    Direction prev = DirectionOf(points[0].x, points[0].z, points[1].x, points[1].z);
    CalculateUpDownPointsV3(points[0], prev.sin, prev.cos, width, out[0], out[1]);
    uvs[0] = {0, 0};
    uvs[1] = {0, 1};
    float sum = 0;
    Vector3 prevA = out[0], prevB = out[1];
    for (std::size_t i = 1; i < n; ++i) {
        // The distance is taken in 3D, so a slope advances u by more than the flattened band's
        // length on the ground.
        if (stepped) sum += Vector3::Distance(points[i], points[i - 1]) / step;
        if (i + 1 < n) {
            const Direction cur = DirectionOf(points[i].x, points[i].z, points[i + 1].x, points[i + 1].z);
            Vector3 a, b;
            CalculateUpDownPointsV3(points[i], cur.sin, cur.cos, width, a, b);
            MediumPoint(prevA, prevB, a, b, prev.sin, prev.cos, cur.sin, cur.cos, out[2 * i], out[2 * i + 1]);
            prev = cur;
            prevA = a;
            prevB = b;
        } else {
            CalculateUpDownPointsV3(points[i], prev.sin, prev.cos, width, out[2 * i], out[2 * i + 1]);
        }
        uvs[2 * i] = {sum, 0};
        uvs[2 * i + 1] = {sum, 1};
    }
    return out;
}

std::vector<int> LinePolygon::CreateTriangles(int point_count) {
    RequireTwoPoints("CreateTriangles", point_count);
    // The check above must come first: with 0 points, point_count - 1 would turn into a huge
    // unsigned size. Three points give 12 indices.
    std::vector<int> t(6 * std::size_t(point_count - 1));
    FillTriangles(point_count, t);
    return t;
}

void LinePolygon::CreateTrianglesNonAlloc(int point_count, std::vector<int>& array) {
    RequireTwoPoints("CreateTrianglesNonAlloc", point_count);
    const std::size_t count = 6 * std::size_t(point_count - 1);
    // The length must match exactly, since the whole array goes to the mesh and leftover indices
    // would draw stray triangles.
    if (array.size() != count) array = std::vector<int>(count);
    FillTriangles(point_count, array);
}

namespace {

// The one-sided band on arrays of exactly 2n elements.
void FillBandMesh(Mesh& mesh, LinePolygon::Points2 points, float width, float uvStep) {
    // Checked here because the writer's false result for a short path is ignored below.
    RequireTwoPoints("CreateMesh", (long long)points.size());
    std::vector<Vector3> verts(2 * points.size());
    std::vector<Vector2> uvs(2 * points.size());
    LinePolygon::CreateLineVerticies(points, width, uvStep, uvs, verts);
    StoreBand(mesh, verts, LinePolygon::CreateTriangles(int(points.size())), uvs);
}

}  // namespace

std::shared_ptr<Mesh> LinePolygon::CreateMesh(Points2 points, float width, float uvStep) {
    auto mesh = std::make_shared<Mesh>();
    FillBandMesh(*mesh, points, width, uvStep);
    return mesh;
}

void LinePolygon::CreateMesh(Mesh& mesh, Points2 points, float width, Color c, float uvStep) {
    // Checked before Clear, so a call that throws for too few points leaves the old mesh in place.
    RequireTwoPoints("CreateMesh", (long long)points.size());
    mesh.Clear();
    FillBandMesh(mesh, points, width, uvStep);
    // One colour per stored vertex, which is why it follows the fill.
    mesh.SetColors(std::vector<Color>(std::size_t(mesh.vertexCount()), c));
}

void LinePolygon::CreateMeshPromote(Mesh& mesh, Points2 points, float width, std::vector<Vector3>& verts,
                                    std::vector<Vector2>& uvs, std::vector<int>& trans, float uvStep) {
    const std::size_t n = points.size();
    RequireTwoPoints("CreateMeshPromote", (long long)n);
    // Arrays of other lengths than a power of two are dropped by the pool.
    CacheLinePolygon::PushV3ToCached(verts);
    CacheLinePolygon::PushV2ToCached(uvs);
    CacheLinePolygon::PushToIntArrayCached(trans);
    mesh.Clear();
    // Vertices and coordinates may come back longer than 2n, which the writer accepts; an index
    // array of another length is replaced by CreateTrianglesNonAlloc.
    CacheLinePolygon::PullFromLinePolygon(2 * n, verts, uvs);
    CacheLinePolygon::PullFromIntArrayCached(6 * (n - 1), trans);
    CreateLineVerticies(points, width, uvStep, uvs, verts);
    CreateTrianglesNonAlloc(int(n), trans);
    StoreBand(mesh, verts, trans, uvs);
}

void LinePolygon::CreateMarchLine(Mesh& mesh, Points3 points, float width, float step, std::vector<Vector3>& verts,
                                  std::vector<Vector2>& uvs, std::vector<int>& triangles) {
    if (points.empty()) return;
    mesh.Clear();
    // A band of no width would have no texture scale either.
    if (!(width > 0)) return;
    const std::size_t n = points.size();
    CacheLinePolygon::PullV3FromCached(2 * n, verts);
    CacheLinePolygon::PullV2FromCached(2 * n, uvs);
    // A single point stops here with the mesh already cleared; the arrays pulled above stay with
    // the caller.
    if (!CreateLineVertices(points, width, step, uvs, verts)) return;
    CreateTrianglesNonAlloc(int(n), triangles);
    StoreBand(mesh, verts, triangles, uvs);
}

void LinePolygon::CreateVornGameAimLine(Mesh& mesh, Points3 points, float width, std::vector<Vector3>& verts,
                                        std::vector<Vector2>& uvs, std::vector<int>& triangles) {
    if (points.size() != 2) return;
    mesh.Clear();
    // The coordinates run along the quad in units of its width.
    if (!(width > 0)) return;
    CacheLinePolygon::PullFromLinePolygon(4, verts, uvs);
    const Vector3 p0 = points[0], p1 = points[1];
    // Normalized a second time because a sloping direction is not at right angles to up, which
    // makes the cross product shorter than 1.
    const Vector3 side = Vector3::Cross((p1 - p0).normalized(), Vector3::up()).normalized();
    const Vector3 h = side * (width * 0.5f);
    // The corners go round the quad, unlike the zigzag order of a band, so the triangles are
    // listed separately below. From (0, 0, 0) to (4, 0, 0) with width 2, h is (0, 0, 1) and v runs
    // from 0 to 4 / 2 = 2.
    verts[0] = p0 + h;
    verts[1] = p1 + h;
    verts[2] = p1 - h;
    verts[3] = p0 - h;
    const float along = Vector3::Distance(p0, p1) / width;
    uvs[0] = {0, 0};
    uvs[1] = {0, along};
    uvs[2] = {1, along};
    uvs[3] = {1, 0};
    triangles.assign({0, 1, 2, 2, 3, 0});
    StoreBand(mesh, verts, triangles, uvs);
}

std::vector<Vector2> LinePolygon::SmoothLine(std::vector<Vector2> path, float smooth_distance, int, int) {
    const std::size_t n = path.size();
    if (n < 3) return path;
    // The point at smooth_distance from c towards its neighbour o.
    auto toward = [smooth_distance](Vector2 c, Vector2 o) {
        // An equal y means the neighbour lies along x; anything else is treated as lying along y,
        // so the path must be axis-aligned.
        if (o.y == c.y) return Vector2(c.x + (o.x > c.x ? smooth_distance : -smooth_distance), c.y);
        return Vector2(c.x, c.y + (o.y > c.y ? smooth_distance : -smooth_distance));
    };
    std::vector<Vector2> out;
    out.reserve(2 * n - 2);
    out.push_back(path[0]);
    // The corner itself is left out and replaced by one point on each side of it. (0, 0), (4, 0),
    // (4, 4) with distance 1 becomes (0, 0), (3, 0), (4, 1), (4, 4). An inner segment needs at
    // least twice the distance for its two new points to stay in path order.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        out.push_back(toward(path[i], path[i - 1]));
        out.push_back(toward(path[i], path[i + 1]));
    }
    out.push_back(path[n - 1]);
    return out;
}

std::vector<Vector3> LinePolygon::ConvertVector2ToVector3(Points2 points) {
    std::vector<Vector3> out;
    out.reserve(points.size());
    for (const Vector2& p : points) out.emplace_back(p.x, 0.0f, p.y);
    return out;
}

}  // namespace kez
