/*
 * Builds the mirror matrix and publishes a baked probe as global shader values, which stay in
 * force until they are set again.
 */
#include "rendering/reflection/PlanarReflection.h"

#include "platform/assets/Shader.h"

namespace kez::planar_reflection {

engine::Matrix4x4 PlaneReflectionMatrix(float height) {
    engine::Matrix4x4 m = engine::Matrix4x4::identity();
    m(1, 1) = -1;
    // Height y becomes 2 * height - y: with height 2, 5 goes to -1 and 2 stays, and mirroring
    // twice gives the point back.
    m(1, 3) = 2 * height;
    return m;
}

void PublishBakedProbe(engine::Vector3 p, engine::Vector3 s, const std::shared_ptr<engine::Texture>& cubemap) {
    using engine::Shader;
    // The ids are looked up on the first call and then reused.
    static const engine::PropertyId position = Shader::PropertyToID("probePosition");
    static const engine::PropertyId boxMax = Shader::PropertyToID("boxMax");
    static const engine::PropertyId boxMin = Shader::PropertyToID("boxMin");
    static const engine::PropertyId cube = Shader::PropertyToID("_CustomSpecCube");
    const engine::Vector3 corner(p.x + s.x / 2, p.y + s.y / 2, p.z + s.z / 2);
    Shader::SetGlobalVector(position, engine::Vector4(p.x, p.y, p.z, 1));
    Shader::SetGlobalVector(boxMax, engine::Vector4(corner.x, corner.y, corner.z, 1));
    Shader::SetGlobalVector(boxMin, engine::Vector4(-corner.x, -corner.y, -corner.z, 1));
    Shader::SetGlobalTexture(cube, cubemap);
}

}  // namespace kez::planar_reflection
