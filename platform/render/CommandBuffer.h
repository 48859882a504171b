#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Texture.h"
#include "platform/math/Matrix4x4.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/scene/Ref.h"

namespace engine {

class Renderer;

// Where a command draws or what it reads: the camera's target, a temporary
// (or global texture) by property number, or a texture object.
struct RenderTargetIdentifier {
    enum class Kind { None, CameraTarget, NameId, Texture };
    Kind kind = Kind::None;
    int nameId = -1;
    std::shared_ptr<Texture> texture;

    RenderTargetIdentifier() = default;
    RenderTargetIdentifier(PropertyId name) : kind(Kind::NameId), nameId(name.id) {}
    RenderTargetIdentifier(int nameId) : kind(Kind::NameId), nameId(nameId) {}
    RenderTargetIdentifier(std::string_view name) : kind(Kind::NameId), nameId(PropertyToID(name)) {}
    RenderTargetIdentifier(const char* name) : kind(Kind::NameId), nameId(PropertyToID(name ? name : "")) {}
    RenderTargetIdentifier(std::shared_ptr<Texture> t) : kind(t ? Kind::Texture : Kind::None), texture(std::move(t)) {}
    static RenderTargetIdentifier CameraTarget() {
        RenderTargetIdentifier id;
        id.kind = Kind::CameraTarget;
        return id;
    }
    bool operator==(const RenderTargetIdentifier& o) const {
        return kind == o.kind && nameId == o.nameId && texture == o.texture;
    }
    // "CameraTarget", the property name, "texture <name>" or "none".
    std::string ToString() const;
};

// A named target the passes hand around (the camera target when not
// initialised).
struct RenderTargetHandle {
    int id = -1;
    RenderTargetHandle() = default;
    explicit RenderTargetHandle(std::string_view name) { Init(name); }
    void Init(std::string_view name) { id = PropertyToID(name); }
    RenderTargetIdentifier Identifier() const {
        return id == -1 ? RenderTargetIdentifier::CameraTarget() : RenderTargetIdentifier(PropertyId(id));
    }
    bool isCameraTarget() const { return id == -1; }
    bool operator==(const RenderTargetHandle&) const = default;
    static RenderTargetHandle CameraTarget() { return {}; }
};

// What a command buffer records. Names (samples, keywords) are kept as
// property numbers; arrays live in the buffer's own storage, so a cleared
// buffer records the next frame without allocating.
namespace cmd {
struct GetTemporaryRT {
    int nameId;
    RenderTextureDescriptor descriptor;
    FilterMode filter;
};
struct ReleaseTemporaryRT {
    int nameId;
};
struct SetRenderTarget {
    RenderTargetIdentifier color;
    RenderTargetIdentifier depth;
};
struct ClearRenderTarget {
    bool clearDepth;
    bool clearColor;
    Color backgroundColor;
    float depth;
};
struct Blit {
    RenderTargetIdentifier source;
    RenderTargetIdentifier dest;
    std::shared_ptr<Material> material;
    int pass;
};
struct CopyTexture {
    RenderTargetIdentifier source;
    RenderTargetIdentifier dest;
};
struct SetGlobalFloat {
    int nameId;
    float value;
};
struct SetGlobalVector {
    int nameId;
    Vector4 value;
};
struct SetGlobalMatrix {
    int nameId;
    Matrix4x4 value;
};
struct SetGlobalTexture {
    int nameId;
    RenderTargetIdentifier value;
};
// Floats, vectors or matrices at [offset, offset + count) of the buffer's
// storage of that kind.
struct SetGlobalArray {
    enum class Kind { Float, Vector, Matrix };
    int nameId;
    Kind kind;
    std::uint32_t offset;
    std::uint32_t count;
};
struct SetKeyword {
    int keywordId;
    bool enabled;
};
struct SetViewMatrix {
    Matrix4x4 view;
};
struct SetProjectionMatrix {
    Matrix4x4 projection;
};
struct SetViewProjectionMatrices {
    Matrix4x4 view;
    Matrix4x4 projection;
};
struct SetInvertCulling {
    bool invert;
};
struct SetGlobalDepthBias {
    float bias;
    float slopeBias;
};
struct DrawRenderer {
    Ref<Renderer> renderer;
    std::shared_ptr<Material> material;
    int submeshIndex;
    int shaderPass;
};
struct DrawMesh {
    std::shared_ptr<Mesh> mesh;
    Matrix4x4 matrix;
    std::shared_ptr<Material> material;
    int submeshIndex;
    int shaderPass;
};
// Matrices at [offset, offset + count) of the buffer's matrix storage.
struct DrawMeshInstanced {
    std::shared_ptr<Mesh> mesh;
    int submeshIndex;
    std::shared_ptr<Material> material;
    int shaderPass;
    std::uint32_t offset;
    std::uint32_t count;
};
struct BeginSample {
    int nameId;
};
struct EndSample {
    int nameId;
};
}  // namespace cmd

using RenderCommand =
    std::variant<cmd::GetTemporaryRT, cmd::ReleaseTemporaryRT, cmd::SetRenderTarget, cmd::ClearRenderTarget, cmd::Blit,
                 cmd::CopyTexture, cmd::SetGlobalFloat, cmd::SetGlobalVector, cmd::SetGlobalMatrix,
                 cmd::SetGlobalTexture, cmd::SetGlobalArray, cmd::SetKeyword, cmd::SetViewMatrix,
                 cmd::SetProjectionMatrix, cmd::SetViewProjectionMatrices, cmd::SetInvertCulling,
                 cmd::SetGlobalDepthBias, cmd::DrawRenderer, cmd::DrawMesh, cmd::DrawMeshInstanced, cmd::BeginSample,
                 cmd::EndSample>;

// The arrays that commands point into.
struct CommandStorage {
    std::vector<float> floats;
    std::vector<Vector4> vectors;
    std::vector<Matrix4x4> matrices;
    void clear() {
        floats.clear();
        vectors.clear();
        matrices.clear();
    }
};

// The engine's instanced draw takes at most this many instances.
constexpr int kMaxInstancesPerDraw = 1023;

// A named list of render commands. Recording only: nothing runs until a
// render context executes the buffer.
class CommandBuffer {
public:
    CommandBuffer() = default;
    explicit CommandBuffer(std::string name) : name(std::move(name)) {}

    std::string name;

    void GetTemporaryRT(PropertyId nameId, const RenderTextureDescriptor& descriptor,
                        FilterMode filter = FilterMode::Point);
    void GetTemporaryRT(PropertyId nameId, int width, int height, int depthBuffer = 0,
                        FilterMode filter = FilterMode::Point,
                        RenderTextureFormat format = RenderTextureFormat::Default);
    void ReleaseTemporaryRT(PropertyId nameId);
    void SetRenderTarget(const RenderTargetIdentifier& color);
    void SetRenderTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth);
    void ClearRenderTarget(bool clearDepth, bool clearColor, Color backgroundColor, float depth = 1.0f);
    void Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
              std::shared_ptr<Material> material = nullptr, int pass = -1);
    void CopyTexture(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest);

    void SetGlobalFloat(PropertyId p, float v) { commands_.push_back(cmd::SetGlobalFloat{p.id, v}); }
    void SetGlobalInt(PropertyId p, int v) { commands_.push_back(cmd::SetGlobalFloat{p.id, float(v)}); }
    void SetGlobalVector(PropertyId p, Vector4 v) { commands_.push_back(cmd::SetGlobalVector{p.id, v}); }
    void SetGlobalColor(PropertyId p, Color c) { commands_.push_back(cmd::SetGlobalVector{p.id, Vector4(c)}); }
    void SetGlobalMatrix(PropertyId p, const Matrix4x4& m) { commands_.push_back(cmd::SetGlobalMatrix{p.id, m}); }
    void SetGlobalTexture(PropertyId p, const RenderTargetIdentifier& t) {
        commands_.push_back(cmd::SetGlobalTexture{p.id, t});
    }
    void SetGlobalFloatArray(PropertyId p, std::span<const float> values);
    void SetGlobalVectorArray(PropertyId p, std::span<const Vector4> values);
    void SetGlobalMatrixArray(PropertyId p, std::span<const Matrix4x4> values);
    void EnableShaderKeyword(std::string_view keyword);
    void DisableShaderKeyword(std::string_view keyword);
    void SetViewMatrix(const Matrix4x4& view) { commands_.push_back(cmd::SetViewMatrix{view}); }
    void SetProjectionMatrix(const Matrix4x4& projection) { commands_.push_back(cmd::SetProjectionMatrix{projection}); }
    void SetViewProjectionMatrices(const Matrix4x4& view, const Matrix4x4& projection) {
        commands_.push_back(cmd::SetViewProjectionMatrices{view, projection});
    }
    void SetInvertCulling(bool invert) { commands_.push_back(cmd::SetInvertCulling{invert}); }
    void SetGlobalDepthBias(float bias, float slopeBias) {
        commands_.push_back(cmd::SetGlobalDepthBias{bias, slopeBias});
    }
    void DrawRenderer(Renderer* renderer, std::shared_ptr<Material> material, int submeshIndex = 0,
                      int shaderPass = -1);
    void DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                  int submeshIndex = 0, int shaderPass = -1);
    // Refuses (error in the log, nothing recorded) a count above the
    // matrices given or above kMaxInstancesPerDraw, and a material without
    // instancing.
    bool DrawMeshInstanced(std::shared_ptr<Mesh> mesh, int submeshIndex, std::shared_ptr<Material> material,
                           int shaderPass, std::span<const Matrix4x4> matrices, int count);
    void BeginSample(std::string_view name) { commands_.push_back(cmd::BeginSample{PropertyToID(name)}); }
    void EndSample(std::string_view name) { commands_.push_back(cmd::EndSample{PropertyToID(name)}); }

    // Drops the commands; the storage stays for the next recording.
    void Clear() {
        commands_.clear();
        storage_.clear();
    }
    const std::vector<RenderCommand>& commands() const { return commands_; }
    const CommandStorage& storage() const { return storage_; }
    std::size_t sizeInBytes() const { return commands_.size() * sizeof(RenderCommand); }

private:
    std::vector<RenderCommand> commands_;
    CommandStorage storage_;
};

// Command buffers handed out and given back, so that passes record every
// frame into the same storage.
class CommandBufferPool {
public:
    static CommandBuffer* Get();
    static CommandBuffer* Get(std::string_view name);
    static void Release(CommandBuffer* buffer);
    // Buffers handed out and not given back.
    static std::size_t InUse();
};

// The stable text of one command; arrays are read from `storage`. Floats are
// printed so that they read back to the same value.
std::string CommandText(const RenderCommand& command, const CommandStorage& storage);
// "480x270 ARGB32 depth 0 msaa 1 mips 0" (and " srgb" when set).
std::string DescriptorText(const RenderTextureDescriptor& d);
std::string FloatText(float v);
std::string VectorText(const Vector4& v);
std::string MatrixText(const Matrix4x4& m);

}  // namespace engine
