/*
 * Computes on the CPU where each vertex of a renderer ends up, for comparison with the reference
 * poses. RunVertexShader collects the texture and its layout from the material and the frame data
 * from the property block, and stops with an error text and empty lists if a required input is
 * absent. SkinOne then blends the bone matrices that BoneMatrix reads from the texture and applies
 * the root motion. A blending material runs this a second time for the cross-fade frame and mixes
 * both results before the world transform.
 */
#include "tests/support/VosselShaderModel.h"

#include <cmath>

#include "platform/assets/Texture.h"
#include "platform/scene/Transform.h"

namespace kez::vossel_test {

namespace {

struct M34 {
    double m[3][4] = {};
    D3 Apply(D3 p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    }
};

// Drops the bottom row, so the matrix has to be affine.
M34 FromMatrix(const engine::Matrix4x4& a) {
    M34 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = a(r, c);
    return out;
}

struct Inputs {
    const engine::TexelImage* texels = nullptr;
    int width = 0, chain = 0;
};

// Rows of bone b's matrix at frame `frame` of the clip at `segmentation`:
// three texels from segmentation + frame x chain + 3 b, no interpolation.
M34 BoneMatrix(const Inputs& in, int segmentation, int frame, int bone) {
    M34 out;
    // With 9 texels per frame, a clip at 270, frame 2 and bone 1 give 270 + 18 + 3 = 291. At width
    // 32 that is column 3 of row 9.
    const int base = segmentation + frame * in.chain + 3 * bone;
    for (int r = 0; r < 3; ++r) {
        const int i = base + r;
        const engine::Color c = in.texels->Read(i % in.width, i / in.width);
        out.m[r][0] = c.r, out.m[r][1] = c.g, out.m[r][2] = c.b, out.m[r][3] = c.a;
    }
    return out;
}

D3 SkinOne(const Inputs& in, engine::Vector4 frameAndSegment, const M34& rootMotion, engine::Vector3 p,
           engine::Vector2 bw0, engine::Vector2 bw1) {
    // A fractional frame falls back to the whole frame below it; neighbouring frames are not
    // mixed.
    const int frame = static_cast<int>(std::floor(frameAndSegment.x));
    const int seg = static_cast<int>(frameAndSegment.y);
    const D3 v{p.x, p.y, p.z};
    D3 s = BoneMatrix(in, seg, frame, static_cast<int>(bw0.x)).Apply(v) * bw0.y;
    // A second weight of 0 means its bone index is not looked up at all.
    if (bw1.y != 0) s = s + BoneMatrix(in, seg, frame, static_cast<int>(bw1.x)).Apply(v) * bw1.y;
    // Root motion acts in model space on the blended point, after both bones.
    return rootMotion.Apply(s);
}

}  // namespace

ShadedVertices RunVertexShader(const engine::MeshRenderer& renderer) {
    ShadedVertices out;
    const auto material = renderer.sharedMaterial();
    const auto mesh = renderer.mesh();
    if (!material || !mesh) {
        out.error = "no material or mesh";
        return out;
    }
    const engine::PropertySheet block = renderer.EffectiveProperties(0);
    const engine::PropertySheet& mat = material->properties();
    auto texture = std::dynamic_pointer_cast<engine::Texture2D>(mat.GetTexture("_Vossel_TextureMatrix"));
    const auto size = mat.FindVector("_Vossel_TextureSize_NumPixelsPerFrame");
    const auto frame = block.FindVector("_Vossel_FrameIndex_PixelSegmentation");
    if (!texture || !size || !frame) {
        out.error = "the matrix texture, its size or the frame is not set";
        return out;
    }
    Inputs in{&texture->image(), static_cast<int>(size->x), static_cast<int>(size->z)};
    // Texel positions are split into column and row by this width, so a mismatch would read the
    // wrong matrices.
    if (in.width != texture->width()) {
        out.error = "the size vector does not match the texture";
        return out;
    }
    // Without a root-motion matrix the identity leaves the skinned point as it is.
    const M34 rootMotion = FromMatrix(block.FindMatrix("_Vossel_RootMotion").value_or(engine::Matrix4x4::identity()));
    const bool blending = material->IsKeywordEnabled("_BLEND_ON");
    const auto crossFade = block.FindVector("_Vossel_FrameIndex_PixelSegmentation_Blend_CrossFade");
    if (blending && !crossFade) {
        out.error = "a blending material without the cross-fade frame";
        return out;
    }
    const M34 rootMotionCrossFade =
        FromMatrix(block.FindMatrix("_Vossel_RootMotion_CrossFade").value_or(engine::Matrix4x4::identity()));
    const M34 toWorld = FromMatrix(renderer.transform()->localToWorldMatrix());
    const auto& vertices = mesh->vertices();
    const auto& uv2 = mesh->uv2();
    const auto& uv3 = mesh->uv3();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // uv2 and uv3 carry (bone, weight) pairs and are read at the vertex's index, so both need
        // an entry for each vertex.
        D3 p = SkinOne(in, *frame, rootMotion, vertices[i], uv2[i], uv3[i]);
        if (blending) {
            const D3 q = SkinOne(in, *crossFade, rootMotionCrossFade, vertices[i], uv2[i], uv3[i]);
            const double f = crossFade->z;
            // The third component is the share of the current frame: 1 shows only that frame, 0
            // only the cross-fade frame, and 0.25 takes three quarters from the latter.
            p = q * (1 - f) + p * f;
        }
        out.model.push_back(p);
        out.world.push_back(toWorld.Apply(p));
    }
    return out;
}

}  // namespace kez::vossel_test
