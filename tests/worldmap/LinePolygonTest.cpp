// The ribbon builders: the worked cases, analytic joint offsets on seeded
// polylines, the pooled builders' arrays and the refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "worldmap/CacheLinePolygon.h"
#include "worldmap/LinePolygon.h"

namespace kez::test {
namespace {

using engine::Color;
using engine::Mesh;
using engine::Vector2;
using engine::Vector3;
using V2s = std::vector<Vector2>;
using V3s = std::vector<Vector3>;

::testing::AssertionResult Near(Vector3 got, Vector3 want, float tolerance = 1e-4f) {
    const float d = (got - want).magnitude();
    // Written as "within tolerance" so that a NaN distance fails: the comparison is false and
    // control reaches the failure message.
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is " << d << " from ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

// The pooled builders share static stacks, so these are emptied around each test. Otherwise the
// pointer and stack checks would depend on the tests run before.
class LinePolygonTest : public ::testing::Test {
protected:
    void SetUp() override { CacheLinePolygon::Reset(); }
    void TearDown() override { CacheLinePolygon::Reset(); }
};

struct OneSided {
    V3s verts;
    V2s uvs;
};
OneSided Band(const V2s& points, float width, float step) {
    // The builder fills arrays it is given and needs two vertices and two uvs for each point, so
    // they are sized here before the call.
    OneSided b{V3s(2 * points.size()), V2s(2 * points.size())};
    EXPECT_TRUE(LinePolygon::CreateLineVerticies(points, width, step, b.uvs, b.verts));
    return b;
}

TEST_F(LinePolygonTest, OneSidedBandWorkedCases) {
    OneSided straight = Band({{0, 0}, {10, 0}}, 1, 0);
    // The one-sided band keeps its even vertices on the path and puts the odd ones 2 * width to
    // the left, here z = 2 for width 1. With a step of 0 the u coordinate is a constant 0.1, and v
    // is 0 on the path and 1 on the outer edge.
    const V3s want{{0, 0, 0}, {0, 0, 2}, {10, 0, 0}, {10, 0, 2}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(Near(straight.verts[i], want[i])) << i;
        EXPECT_FLOAT_EQ(straight.uvs[i].x, 0.1f);
        EXPECT_EQ(straight.uvs[i].y, float(i % 2));
    }
    // Two points make one quad, split along the edge between vertices 1 and 2.
    EXPECT_EQ(LinePolygon::CreateTriangles(2), (std::vector<int>{0, 1, 2, 2, 1, 3}));

    OneSided left = Band({{0, 0}, {10, 0}, {10, 10}}, 1, 0);
    EXPECT_TRUE(Near(left.verts[2], {10, 0, 0}));
    // The left normals of the two segments are (0, 1) and (-1, 0). Their sum times 2 * width is
    // (-2, 2), which takes the corner (10, 0) to (8, 2).
    EXPECT_TRUE(Near(left.verts[3], {8, 0, 2}));  // the mitre point

    // Exactly collinear: the joint lies halfway back to the previous point.
    OneSided collinear = Band({{0, 0}, {5, 0}, {10, 0}}, 1, 0);
    EXPECT_TRUE(Near(collinear.verts[2], {2.5f, 0, 0}));
    EXPECT_TRUE(Near(collinear.verts[3], {2.5f, 0, 2}));

    // Dash phase from x, or from y when the first segment is vertical.
    struct Dash {
        V2s points;
        std::vector<float> u;
    };
    // With step 4 the first line starts at x = 13, which leaves 1 after whole steps, so u is 1 / 4
    // = 0.25; 7 more units make 8 / 4 = 2. The second starts vertically, so its phase comes from y
    // = 0: then 5 / 4 = 1.25 and 12 / 4 = 3.
    const Dash dashes[] = {{{{13, 0}, {20, 0}}, {0.25f, 2}}, {{{13, 0}, {13, 5}, {20, 5}}, {0, 1.25f, 3}}};
    for (const Dash& d : dashes) {
        OneSided b = Band(d.points, 1, 4);
        for (std::size_t i = 0; i < d.u.size(); ++i) {
            EXPECT_FLOAT_EQ(b.uvs[2 * i].x, d.u[i]) << i;
            EXPECT_FLOAT_EQ(b.uvs[2 * i + 1].x, d.u[i]) << i;
        }
    }
}

TEST_F(LinePolygonTest, CentredBandWorkedCases) {
    auto centred = [](const V3s& points, float width, float step) {
        OneSided b{V3s(2 * points.size()), V2s(2 * points.size())};
        EXPECT_TRUE(LinePolygon::CreateLineVertices(points, width, step, b.uvs, b.verts));
        return b;
    };
    OneSided straight = centred({{0, 0, 0}, {3, 0, 4}, {6, 0, 8}}, 2, 5);
    for (int k = 0; k < 3; ++k) {
        // The segments are 5 long with direction (0.6, 0, 0.8), so the side vector is (0.8, 0,
        // -0.6). Here width is the distance from the path to either edge, which makes the band 2 *
        // width across. With step 5, u grows by 1 from point to point.
        const Vector3 p{3.0f * k, 0, 4.0f * k}, side{0.8f, 0, -0.6f};
        EXPECT_TRUE(Near(straight.verts[2 * k], p + side * 2)) << k;
        EXPECT_TRUE(Near(straight.verts[2 * k + 1], p - side * 2)) << k;
        EXPECT_FLOAT_EQ(straight.uvs[2 * k].x, float(k));
    }

    OneSided corner = centred({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, 1, 1);
    const V3s want{{0, 0, -1}, {0, 0, 1}, {9, 0, -1}, {11, 0, 1}, {9, 0, 10}, {11, 0, 10}};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(Near(corner.verts[i], want[i])) << i;

    // For a 45 degree turn the mitre reaches 1 / cos(22.5 degrees) = 1.0824 from the joint. Its
    // parts are 0.4142 along the first segment and 1 across it.
    const float c = std::cos(std::numbers::pi_v<float> / 4), s = std::sin(std::numbers::pi_v<float> / 4);
    OneSided turn = centred({{0, 0, 0}, {10, 0, 0}, {10 + 10 * c, 0, 10 * s}}, 1, 1);
    EXPECT_TRUE(Near(turn.verts[2] - Vector3(10, 0, 0), {0.4142f, 0, -1}, 1e-3f));
    EXPECT_NEAR((turn.verts[2] - Vector3(10, 0, 0)).magnitude(), 1.0824f, 1e-3f);

    // A step of 0 or less: u = 0, never a non-finite coordinate.
    for (float step : {0.0f, -2.0f}) {
        OneSided b = centred({{0, 0, 0}, {10, 0, 0}}, 1, step);
        for (const Vector2& uv : b.uvs) EXPECT_EQ(uv.x, 0.0f);
        V2s uvs(4);
        LinePolygon::CreateLineVerticiesV3(V3s{{0, 0, 0}, {10, 0, 0}}, 1, step, uvs);
        for (const Vector2& uv : uvs) EXPECT_EQ(uv.x, 0.0f);
    }
}

TEST_F(LinePolygonTest, FlattenedBandAndPathTools) {
    V2s uvs(6);
    // This builder returns its own vertices but writes the uvs into the caller's array, which must
    // already hold two for each point. The input height of 5 is dropped and the band lies at y =
    // 0.
    const V3s v = LinePolygon::CreateLineVerticiesV3(V3s{{0, 5, 0}, {10, 5, 0}, {10, 5, 10}}, 1, 2, uvs);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_TRUE(Near(v[0], {0, 0, -1}));
    EXPECT_TRUE(Near(v[1], {0, 0, 1}));
    EXPECT_TRUE(Near(v[2], {11, 0, -1}));  // outer corner on the right of a left turn
    EXPECT_TRUE(Near(v[3], {9, 0, 1}));
    EXPECT_TRUE(Near(v[5], {9, 0, 10}));
    // u is the length walked divided by the step: 10 / 2 = 5 at the corner and 20 / 2 = 10 at the
    // end.
    EXPECT_FLOAT_EQ(uvs[2].x, 5);
    EXPECT_FLOAT_EQ(uvs[4].x, 10);

    // The corner is replaced by two points 4 units away from it, one on either arm: (6, 0) and
    // (10, 4). The end points stay, and a line of two points has no corner to cut, so it comes
    // back unchanged.
    EXPECT_EQ(LinePolygon::SmoothLine({{0, 0}, {10, 0}, {10, 10}}, 4, 2, 0), (V2s{{0, 0}, {6, 0}, {10, 4}, {10, 10}}));
    EXPECT_EQ(LinePolygon::SmoothLine({{1, 2}, {3, 4}}, 4, 2, 0), (V2s{{1, 2}, {3, 4}}));
    EXPECT_EQ(LinePolygon::ConvertVector2ToVector3(V2s{{1, 2}}), (V3s{{1, 0, 2}}));
}

// Analytic offsets, in double, on seeded polylines of turns between 0.6 and
// 85 degrees either way.
TEST_F(LinePolygonTest, JointsMatchTheAnalyticOffsetsOnSeededPolylines) {
    // A fixed seed repeats the same polylines, so the line and point numbers in a failure message
    // can be looked up again on the same standard library.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> unit(0, 1);
    struct D2 {
        double x, z;
    };
    auto add = [](D2 a, D2 b, double k) { return D2{a.x + b.x * k, a.z + b.z * k}; };
    for (int line = 0; line < 200; ++line) {
        // Between 3 and 12 points, so there is at least one joint.
        const int n = 3 + int(unit(rng) * 10);
        const double w = 0.25 + unit(rng) * 4, step = 1 + unit(rng) * 9, height = unit(rng) * 20 - 10;
        std::vector<D2> p{{unit(rng) * 200 - 100, unit(rng) * 200 - 100}};
        double heading = unit(rng) * 2 * std::numbers::pi;
        for (int i = 1; i < n; ++i) {
            if (i > 1) {
                // The lower limit is about 0.0105 radians, just above the 0.01 below which the
                // reference treats a joint as straight. The upper limit keeps the turns short of a
                // right angle.
                const double turn = (0.6 + unit(rng) * 84.4) * std::numbers::pi / 180;
                heading += unit(rng) < 0.5 ? turn : -turn;
            }
            const double len = 1 + unit(rng) * 20;
            p.push_back(add(p.back(), {std::cos(heading), std::sin(heading)}, len));
        }
        V2s p2;
        V3s p3;
        for (const D2& q : p) {
            // The reference below works from these rounded floats and not from p, so that the
            // rounding of the input is not counted as an error of the builders.
            p2.emplace_back(float(q.x), float(q.z));
            p3.emplace_back(float(q.x), float(height), float(q.z));
        }
        auto dir = [&](int i) {
            const double dx = double(p2[i + 1].x) - p2[i].x, dz = double(p2[i + 1].y) - p2[i].y;
            const double l = std::hypot(dx, dz);
            return D2{dx / l, dz / l};
        };
        auto check = [&](Vector3 got, D2 want, double y, const char* what, int i) {
            // The allowance follows the size of the coordinates, as float precision does: a point
            // 100 units from the origin with width 1 may be off by about 0.01.
            const double tol = 1e-4 * (std::hypot(want.x, want.z) + w);
            const double err = std::hypot(got.x - want.x, got.z - want.z) + std::abs(got.y - y);
            EXPECT_LE(err, tol) << what << " of point " << i << " of line " << line;
        };
        const D2 at0{p2[0].x, p2[0].y};

        V3s one(2 * n);
        V2s oneUv(2 * n);
        ASSERT_TRUE(LinePolygon::CreateLineVerticies(p2, float(w), float(step), oneUv, one));
        // The dash phase starts from x, or from the second coordinate when the first segment is
        // vertical. Subtracting the floored multiple brings negative starts into range too: -3
        // with step 4 becomes 1.
        double s = p2[0].x != p2[1].x ? p2[0].x : p2[0].y;
        s -= std::floor(s / step) * step;
        for (int i = 0; i < n; ++i) {
            const D2 q{p2[i].x, p2[i].y};
            // The one-sided band advances u by the sum of the axis distances and not by the
            // straight length: a segment of (3, 4) adds 7, not 5.
            if (i > 0) s += std::abs(double(p2[i].x) - p2[i - 1].x) + std::abs(double(p2[i].y) - p2[i - 1].y);
            D2 off;
            if (i == 0 || i == n - 1) {
                const D2 d = dir(i == 0 ? 0 : n - 2);
                off = {-d.z * 2 * w, d.x * 2 * w};
            } else {
                const D2 a = dir(i - 1), b = dir(i);
                const D2 n1{-a.z, a.x}, n2{-b.z, b.x};
                // The sum of two unit normals has a projection of 1 + n1.n2 on either of them.
                // Dividing by that puts the mitre point exactly 2 * w from both segments.
                const double k = 2 * w / (1 + n1.x * n2.x + n1.z * n2.z);
                off = {(n1.x + n2.x) * k, (n1.z + n2.z) * k};
            }
            check(one[2 * i], q, 0, "one-sided inner vertex", i);
            check(one[2 * i + 1], add(q, off, 1), 0, "one-sided outer vertex", i);
            EXPECT_NEAR(oneUv[2 * i].x, s / step, 1e-4 * (s / step + 1)) << "u of point " << i << " of line " << line;
        }
        (void)at0;

        V3s mid(2 * n);
        V2s midUv(2 * n);
        ASSERT_TRUE(LinePolygon::CreateLineVertices(p3, float(w), float(step), midUv, mid));
        // The centred band measures u along the true length from 0, with no phase taken from the
        // position: here a segment of (3, 4) adds 5.
        double length = 0;
        for (int i = 0; i < n; ++i) {
            const D2 q{p2[i].x, p2[i].y};
            if (i > 0) length += std::hypot(double(p2[i].x) - p2[i - 1].x, double(p2[i].y) - p2[i - 1].y);
            D2 off;
            if (i == 0 || i == n - 1) {
                const D2 d = dir(i == 0 ? 0 : n - 2);
                // The side vector is the right-hand normal, opposite to the one-sided band's, and
                // is scaled by w alone.
                off = {d.z * w, -d.x * w};
            } else {
                const D2 a = dir(i - 1), b = dir(i);
                const D2 m1{a.z, -a.x}, m2{b.z, -b.x};
                // The dot product of two unit vectors can round to just above 1, where acos would
                // give NaN, so it is clamped first.
                const double turn = std::acos(std::clamp(a.x * b.x + a.z * b.z, -1.0, 1.0));
                if (turn < 0.01) {
                    // A nearly straight joint takes the normal of the following segment instead of
                    // a mitre.
                    off = {m2.x * w, m2.z * w};
                } else {
                    const double k = w / (1 + m1.x * m2.x + m1.z * m2.z);
                    off = {(m1.x + m2.x) * k, (m1.z + m2.z) * k};
                }
            }
            // The pair mirrors about the path point and keeps the height of the input, unlike the
            // one-sided band, which is checked against y = 0.
            check(mid[2 * i], add(q, off, 1), height, "centred vertex 2k", i);
            check(mid[2 * i + 1], add(q, off, -1), height, "centred vertex 2k + 1", i);
            EXPECT_NEAR(midUv[2 * i].x, length / step, 1e-4 * (length / step + 1)) << i << " of line " << line;
        }
    }
}

TEST_F(LinePolygonTest, PooledBandTakesPowerOfTwoArraysAndGivesTheOldOnesBackFirst) {
    auto mesh = std::make_shared<Mesh>();
    V3s verts;
    V2s uvs;
    std::vector<int> trans;
    // Three points need 6 vertices, and the pool lends 8. The index array is taken at its exact
    // length, 2 quads of 6 indices, so the triangles do not refer to the two spare vertices.
    LinePolygon::CreateMeshPromote(*mesh, V2s{{1, 1}, {5, 1}, {5, 5}}, 1, verts, uvs, trans, 0);
    ASSERT_EQ(verts.size(), 8u);
    ASSERT_EQ(uvs.size(), 8u);
    EXPECT_EQ(trans.size(), 12u);
    ASSERT_EQ(mesh->vertexCount(), 8);
    for (int i : {6, 7}) {
        EXPECT_TRUE(Near(mesh->vertices()[std::size_t(i)], {0, 0, 0}));
        EXPECT_EQ(mesh->uv()[std::size_t(i)].x, 0.0f);
    }
    EXPECT_TRUE(Near(mesh->bounds().min(), {0, 0, 0}));  // the zero tail pulls the bounds to the origin
    EXPECT_EQ(mesh->GetTriangles(0), trans);
    ASSERT_EQ(mesh->normals().size(), 8u);
    EXPECT_NEAR(std::abs(mesh->normals()[0].y), 1.0f, 1e-5f);

    // A rebuild of the same size gets the same arrays back from the pool.
    const Vector3* vp = verts.data();
    const int* tp = trans.data();
    // The caller's arrays have to go back to the pool before the new ones are pulled; only then
    // can this call find the same storage. In the other order it would allocate a second set.
    LinePolygon::CreateMeshPromote(*mesh, V2s{{0, 0}, {4, 0}, {4, 4}}, 1, verts, uvs, trans, 0);
    EXPECT_EQ(verts.data(), vp);
    EXPECT_EQ(trans.data(), tp);
    // The corner (4, 0) moves by the mitre offset (-2, 2) to (2, 2).
    EXPECT_TRUE(Near(mesh->vertices()[3], {2, 0, 2}));
    // The stacks are empty because the arrays are on loan to the caller, not because they were
    // freed.
    for (const auto& stack : CacheLinePolygon::cachedListsOfVector3List) EXPECT_TRUE(stack.empty());

    // Caller arrays of other lengths are dropped, not pooled.
    V3s odd(6);
    V2s oddUv(6);
    LinePolygon::CreateMeshPromote(*mesh, V2s{{0, 0}, {4, 0}}, 1, odd, oddUv, trans, 0);
    EXPECT_EQ(odd.size(), 4u);
    EXPECT_TRUE(CacheLinePolygon::cachedListsOfVector3List[2].empty());
    EXPECT_EQ(CacheLinePolygon::cachedListsOfVector3List[3].size(), 0u);
}

TEST_F(LinePolygonTest, MarchAndAimBuilders) {
    Mesh mesh;
    V3s verts;
    V2s uvs;
    std::vector<int> tris;
    LinePolygon::CreateVornGameAimLine(mesh, V3s{{0, 0, 0}, {0, 0, 10}}, 10, verts, uvs, tris);
    // For the aim line width is the full breadth, 5 to either side. Its vertices run round the
    // outline instead of in pairs, which is why its triangles are 0, 1, 2 and 2, 3, 0.
    const V3s want{{-5, 0, 0}, {-5, 0, 10}, {5, 0, 10}, {5, 0, 0}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(Near(mesh.vertices()[i], want[i])) << i;
    EXPECT_FLOAT_EQ(mesh.uv()[1].y, 1);
    EXPECT_FLOAT_EQ(mesh.uv()[2].x, 1);
    EXPECT_EQ(mesh.GetTriangles(0), (std::vector<int>{0, 1, 2, 2, 3, 0}));

    // Anything but 2 points leaves the mesh as it was.
    LinePolygon::CreateVornGameAimLine(mesh, V3s{{0, 0, 0}}, 10, verts, uvs, tris);
    EXPECT_EQ(mesh.vertexCount(), 4);
    // No width: an empty mesh rather than infinite coordinates.
    for (float width : {0.0f, -1.0f, NAN}) {
        LinePolygon::CreateVornGameAimLine(mesh, V3s{{0, 0, 0}, {0, 0, 10}}, width, verts, uvs, tris);
        EXPECT_EQ(mesh.vertexCount(), 0) << width;
        // Fills the mesh again, so that the zero count after the march line is that call's own
        // result and not left over from the aim line.
        LinePolygon::CreateVornGameAimLine(mesh, V3s{{0, 0, 0}, {0, 0, 10}}, 10, verts, uvs, tris);
        LinePolygon::CreateMarchLine(mesh, V3s{{0, 0, 0}, {0, 0, 10}}, width, 2 * width, verts, uvs, tris);
        EXPECT_EQ(mesh.vertexCount(), 0) << width;
    }

    LinePolygon::CreateMarchLine(mesh, V3s{{0, 0, 0}, {20, 0, 0}, {20, 0, 20}}, 5, 10, verts, uvs, tris);
    // Six vertices are rounded up to 8 as in the pooled band, while the index count stays at 12.
    // The first segment is 20 long, and 20 / 10 gives u = 2 at the corner.
    EXPECT_EQ(mesh.vertexCount(), 8);
    EXPECT_FLOAT_EQ(mesh.uv()[2].x, 2);
    EXPECT_EQ(tris.size(), 12u);
    LinePolygon::CreateMarchLine(mesh, V3s{}, 5, 10, verts, uvs, tris);  // no points: untouched
    EXPECT_EQ(mesh.vertexCount(), 8);
    LinePolygon::CreateMarchLine(mesh, V3s{{1, 0, 1}}, 5, 10, verts, uvs, tris);  // one point: no band
    EXPECT_EQ(mesh.vertexCount(), 0);
}

TEST_F(LinePolygonTest, ShortArraysAndTooFewPointsAreRefusedBeforeAnythingIsWritten) {
    const V2s points{{0, 0}, {10, 0}, {10, 10}};
    V3s shortVerts(5, Vector3(7, 7, 7));
    V2s uvs(6);
    // Three points need 6 vertices, and 5 are offered. The sevens must survive, which shows that
    // the length is checked before the first write.
    EXPECT_THROW(LinePolygon::CreateLineVerticies(points, 1, 0, uvs, shortVerts), std::out_of_range);
    for (const Vector3& v : shortVerts) EXPECT_EQ(v.x, 7.0f);
    V3s verts(6);
    V2s shortUvs(4);
    EXPECT_THROW(LinePolygon::CreateLineVertices(V3s{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, 1, 1, shortUvs, verts),
                 std::out_of_range);
    // The assignment yields shortUvs itself, so an array of 3 is passed by reference where two
    // points need 4.
    EXPECT_THROW(LinePolygon::CreateLineVerticiesV3(V3s{{0, 0, 0}, {1, 0, 0}}, 1, 1, shortUvs = V2s(3)),
                 std::out_of_range);

    // Fewer than 2 points: no band, nothing written.
    EXPECT_FALSE(LinePolygon::CreateLineVerticies(V2s{{1, 1}}, 1, 0, uvs, verts));
    EXPECT_TRUE(LinePolygon::CreateLineVerticiesV3(V3s{{1, 1, 1}}, 1, 1, uvs).empty());
    std::vector<int> tris{4, 4};
    // The triangle builders throw on fewer than two points, whereas the vertex builders above
    // report them with false or an empty result. The index array passed in keeps its old contents.
    for (int count : {1, 0, -3}) {
        EXPECT_THROW(LinePolygon::CreateTriangles(count), std::invalid_argument) << count;
        EXPECT_THROW(LinePolygon::CreateTrianglesNonAlloc(count, tris), std::invalid_argument) << count;
    }
    EXPECT_EQ(tris, (std::vector<int>{4, 4}));
    Mesh mesh;
    V3s pv;
    V2s pu;
    // The mesh builders also throw for too few points instead of leaving an empty mesh, as the
    // march line does for one point.
    EXPECT_THROW(LinePolygon::CreateMeshPromote(mesh, V2s{{1, 1}}, 1, pv, pu, tris, 0), std::invalid_argument);
    EXPECT_THROW(LinePolygon::CreateMesh(V2s{}, 1, 0), std::invalid_argument);

    auto coloured = std::make_shared<Mesh>();
    LinePolygon::CreateMesh(*coloured, points, 1, Color::red(), 0);
    // One colour for each vertex, and exactly 6 of them: this builder does not round its arrays up
    // to a power of two.
    ASSERT_EQ(coloured->colors().size(), 6u);
    EXPECT_EQ(coloured->colors()[5].g, 0.0f);
    EXPECT_EQ(LinePolygon::CreateMesh(points, 1, 0)->vertexCount(), 6);
}

}  // namespace
}  // namespace kez::test
