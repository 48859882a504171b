/*
 * Hands unusable values to render targets, textures, meshes, materials, sprites, buffers and draw
 * calls, and checks that each call is refused, that a reason is logged and that earlier state
 * survives. The first test is a table: its objects are built once and shared by the rows, so a row
 * that let a change through would disturb the rows after it. Log text reaches the checks through
 * the fixture's listener, which appends to `errors`, so that list is emptied before each refusal
 * to be checked. The second test covers settings that are pulled into range instead, and the
 * defaults that PlayerLoop::Reset brings back.
 */
#include <functional>

#include "platform/assets/GraphicsBuffer.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Sprite.h"
#include "platform/render/CullingGroup.h"
#include "platform/render/Graphics.h"
#include "platform/render/Lighting.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/render/RenderTestSupport.h"

using namespace engine;

namespace {

using RefusalTest = render_test::RenderTest;

// Every value the engine refuses: the call says so, the object keeps what it
// had, and the log holds the engine's reason.
TEST_F(RefusalTest, RefusedValuesChangeNothingAndAreLogged) {
    // This target stays uncreated, so its two rows can fail on the value alone (8 depth bits, 3
    // samples). The next one is created, which is what makes an ordinary width or format
    // unacceptable.
    auto rt = std::make_shared<RenderTexture>(64, 32, 16);
    auto created = std::make_shared<RenderTexture>(64, 32, 16);
    ASSERT_TRUE(created->Create());
    auto mesh = std::make_shared<Mesh>();
    // Three vertices and one triangle are the baseline of the mesh rows: valid indices are 0 to 2,
    // and per-vertex arrays need three entries.
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh->SetTriangles({0, 1, 2});
    Material material(Shader::Create("Kez/Refuse"));
    Texture2D tex(4, 4, TextureFormat::RGBA32, false);
    Texture2D locked(4, 4, TextureFormat::RGBA32, false);
    // The second argument ends reading from the CPU side. The locked row then passes 16 colours,
    // the right number for 4 x 4, so the lock is the reason for its refusal.
    locked.Apply(false, true);
    Sprite sprite;
    sprite.rect = {0, 0, 10, 10};
    // Declared before the group, so the spheres are destroyed after it. Handing over the buffer
    // does not set the number in use: the sphere count row still expects 0.
    std::vector<BoundingSphere> spheres(2);
    CullingGroup group;
    group.SetBoundingSpheres(spheres);
    // Support has to be on before the buffer is made. Four elements of four bytes give the 16
    // bytes that the overflow and range rows measure against.
    SystemInfo::Set("supportsSetConstantBuffer", true);
    auto buffer = GraphicsBuffer::Create(GraphicsBuffer::Target::Constant, 4, 4);
    ASSERT_TRUE(buffer);

    // `call` returns the result of the refused operation, `logged` is a part of the expected
    // message rather than the whole text, and `unchanged` is evaluated after the call.
    struct Case {
        const char* what;
        std::function<bool()> call;
        const char* logged;
        std::function<bool()> unchanged;
    };
    // The lambdas hold references to the locals above, so those must outlive the table. Many
    // values sit just past a limit: 15 colours for 16 texels, 63 bytes where 4 x 4 x 4 = 64 are
    // needed, 5 ints making 20 bytes for 16, and offset 8 plus size 16 reaching byte 24 of 16.
    const Case cases[] = {
        {"depth bits", [&] { return rt->SetDepth(8); }, "depth buffer bits", [&] { return rt->depth() == 16; }},
        {"msaa", [&] { return rt->SetAntiAliasing(3); }, "Invalid antiAliasing value (must be 1, 2, 4 or 8)",
         [&] { return rt->antiAliasing() == 1; }},
        {"size of a created target", [&] { return created->SetWidth(128); },
         "Setting width of already created render texture is not supported!", [&] { return created->width() == 64; }},
        {"format of a created target", [&] { return created->SetFormat(RenderTextureFormat::ARGBHalf); },
         "Setting format of already created render texture is not supported!",
         [&] { return created->format() == RenderTextureFormat::Default; }},
        {"empty target", [&] { return RenderTexture(0, 0, 0).Create(); }, "width & height must be larger than 0",
         [] { return true; }},
        {"render queue", [&] { return material.SetRenderQueue(5001); },
         "Render queue value outside of the allowed range (-1 - 5000)", [&] { return material.renderQueue() == 2000; }},
        {"uv length",
         [&] {
             return mesh->SetUV({{0, 0}});
         },
         "Mesh.uv is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
         [&] { return mesh->uv().empty(); }},
        {"normals length",
         [&] {
             return mesh->SetNormals({{0, 0, 1}, {0, 0, 1}});
         },
         "Mesh.normals is out of bounds", [&] { return mesh->normals().empty(); }},
        {"triangle count",
         [&] {
             return mesh->SetTriangles({0, 1});
         },
         "must be a multiple of 3", [&] { return mesh->triangles().size() == 3; }},
        {"triangle index",
         [&] {
             // Three indices pass the multiple-of-3 check, so the refusal comes from index 3, the
             // first value past vertices 0 to 2.
             return mesh->SetTriangles({0, 1, 3});
         },
         "Some indices are referencing out of bounds vertices. IndexCount: 3, VertexCount: 3",
         [&] { return mesh->triangles().size() == 3; }},
        {"fewer vertices than indexed",
         [&] {
             // Accepting a single vertex would leave the stored indices 1 and 2 pointing at
             // nothing.
             return mesh->SetVertices({{0, 0, 0}});
         },
         "Mesh.vertices is too small", [&] { return mesh->vertexCount() == 3; }},
        {"16-bit indices", [&] { return mesh->SetVertices(std::vector<Vector3>(70000)); },
         "A mesh may not have more than 65535 vertices", [&] { return mesh->vertexCount() == 3; }},
        {"pixel count", [&] { return tex.SetPixels(std::vector<Color>(15, Color::white())); },
         "size of data to be filled", [&] { return tex.GetPixel(0, 0) == Color::clear(); }},
        {"raw data too short", [&] { return tex.LoadRawTextureData(std::vector<std::uint8_t>(63, 255)); },
         "LoadRawTextureData: not enough data provided (will result in overread).",
         [&] { return tex.GetPixel(0, 0) == Color::clear(); }},
        {"pixels of a locked texture", [&] { return locked.SetPixels(std::vector<Color>(16)); }, "is not readable",
         [] { return true; }},
        {"mip level", [&] { return tex.SetPixels(std::vector<Color>(4), 1); }, "Invalid mip level 1",
         [] { return true; }},
        {"texture size", [&] { return tex.Reinitialize(0, 8); }, "Texture has out of range width / height",
         [&] { return tex.width() == 4; }},
        {"buffer stride", [&] { return GraphicsBuffer::Create(GraphicsBuffer::Target::Structured, 4, 6) != nullptr; },
         "stride must be a multiple of 4", [] { return true; }},
        {"buffer overflow", [&] { return buffer->SetData(std::vector<int>(5, 1)); }, "20 bytes do not fit in 16",
         [&] { return buffer->data()[0] == 0; }},
        {"constant buffer range", [&] { return Shader::SetGlobalConstantBuffer("_B", buffer, 8, 16); },
         "lies outside the buffer of 16 bytes", [] { return Shader::Globals().FindConstantBuffer("_B") == nullptr; }},
        {"sphere count", [&] { return group.SetBoundingSphereCount(3); }, "is outside the sphere buffer of 2",
         [&] { return group.boundingSphereCount() == 0; }},
        {"draw without a mesh", [&] { return Graphics::DrawMesh(nullptr, Matrix4x4::identity(), nullptr, 0); },
         "Graphics.DrawMesh: the mesh is null", [] { return Graphics::QueuedDrawMeshes().empty(); }},
        {"draw of a missing sub-mesh",
         [&] {
             // Mesh and material are both present here, which leaves the sub-mesh index as the
             // reason: the mesh has one triangle list, so 1 is the first missing index.
             return Graphics::DrawMesh(mesh, Matrix4x4::identity(), std::make_shared<Material>(material), 0, nullptr,
                                       1);
         },
         "sub-mesh index 1", [] { return Graphics::QueuedDrawMeshes().empty(); }},
        {"sprite geometry",
         [&] {
             return sprite.OverrideGeometry({{0, 0}, {1, 1}}, {0, 1, 2});
         },
         "an index points past the vertices", [&] { return sprite.vertices().size() == 4; }},
    };
    for (const auto& c : cases) {
        // Logged searches everything collected so far, so without this a message from an earlier
        // row could satisfy the current one.
        errors.clear();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_TRUE(Logged(c.logged)) << c.what << ": " << (errors.empty() ? "nothing logged" : errors.back());
        EXPECT_TRUE(c.unchanged()) << c.what;
    }

    // Without device support a constant buffer is refused outright.
    SystemInfo::Set("supportsSetConstantBuffer", false);
    errors.clear();
    // The same arguments succeeded above, so the support flag alone decides this refusal.
    EXPECT_EQ(GraphicsBuffer::Create(GraphicsBuffer::Target::Constant, 4, 4), nullptr);
    EXPECT_TRUE(Logged("does not support constant buffers"));
}

// What the engine clamps instead of refusing.
TEST_F(RefusalTest, ClampedSettings) {
    // A value inside the range is kept as it is; 0 is raised to 1 and 100 is lowered to 33, which
    // shows both ends.
    QualitySettings::SetAsyncUploadTimeSlice(8);
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 8);
    QualitySettings::SetAsyncUploadTimeSlice(0);
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 1);
    QualitySettings::SetAsyncUploadTimeSlice(100);
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 33);
    RenderSettings::SetReflectionBounces(9);
    EXPECT_EQ(RenderSettings::reflectionBounces(), 5);
    RenderSettings::SetReflectionIntensity(-1);
    EXPECT_EQ(RenderSettings::reflectionIntensity(), 0);
    // These are moved away from the values expected after the reset; otherwise the checks below
    // would pass even if the reset did nothing.
    RenderSettings::fog = true;
    RenderSettings::fogMode = FogMode::Linear;
    LightmapSettings::lightmaps.push_back({});
    LightmapSettings::lightProbes = std::make_shared<LightProbes>();
    // The loop's reset puts the scene settings back.
    PlayerLoop::Reset();
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 2);
    EXPECT_FALSE(RenderSettings::fog);
    EXPECT_EQ(RenderSettings::fogMode, FogMode::ExponentialSquared);
    EXPECT_EQ(RenderSettings::reflectionBounces(), 1);
    EXPECT_TRUE(LightmapSettings::lightmaps.empty());
    EXPECT_EQ(LightmapSettings::lightProbes, nullptr);
}

}  // namespace
