/*
 * Turns calls into an ordered list of plain command records, recycles the buffers that hold them,
 * and prints any record as one line of text. Recording methods check their arguments first and
 * append last, so a refused call leaves the buffer as it was. Array data goes into side vectors,
 * and a command keeps just an offset and a count into them. A command is therefore readable only
 * together with the storage of the buffer that recorded it, and only until that buffer is cleared.
 * The text functions at the end follow those offsets, while the pool passes raw pointers out and
 * takes them back.
 */
#include "platform/render/CommandBuffer.h"

#include <fmt/format.h>

#include <memory>

#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"
#include "platform/render/Renderer.h"
#include "platform/scene/GameObject.h"

namespace engine {

// Kind::Texture dereferences the pointer without a check. The shared_ptr constructor guarantees it
// by choosing Kind::None for a null texture; code that sets kind by hand must keep the same rule.
std::string RenderTargetIdentifier::ToString() const {
    switch (kind) {
        case Kind::CameraTarget: return "CameraTarget";
        case Kind::NameId: return PropertyIDName(nameId);
        case Kind::Texture: return "texture \"" + texture->name() + "\"";
        case Kind::None: break;
    }
    return "none";
}

void CommandBuffer::GetTemporaryRT(PropertyId nameId, const RenderTextureDescriptor& descriptor, FilterMode filter) {
    commands_.push_back(cmd::GetTemporaryRT{nameId.id, descriptor, filter});
}

// Builds a descriptor and forwards to the other overload. Mind the order: depthBuffer comes before
// the format here, but after it in the descriptor's constructor.
void CommandBuffer::GetTemporaryRT(PropertyId nameId, int width, int height, int depthBuffer, FilterMode filter,
                                   RenderTextureFormat format) {
    GetTemporaryRT(nameId, RenderTextureDescriptor(width, height, format, depthBuffer), filter);
}

void CommandBuffer::ReleaseTemporaryRT(PropertyId nameId) { commands_.push_back(cmd::ReleaseTemporaryRT{nameId.id}); }

// The same identifier is stored for colour and depth, so the recorded command always names both
// and readers need no "depth missing" case.
void CommandBuffer::SetRenderTarget(const RenderTargetIdentifier& color) {
    commands_.push_back(cmd::SetRenderTarget{color, color});
}

void CommandBuffer::SetRenderTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth) {
    commands_.push_back(cmd::SetRenderTarget{color, depth});
}

void CommandBuffer::ClearRenderTarget(bool clearDepth, bool clearColor, Color backgroundColor, float depth) {
    commands_.push_back(cmd::ClearRenderTarget{clearDepth, clearColor, backgroundColor, depth});
}

// A null material is accepted here, unlike in the draw methods; the text form shows it as "none".
void CommandBuffer::Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
                         std::shared_ptr<Material> material, int pass) {
    commands_.push_back(cmd::Blit{source, dest, std::move(material), pass});
}

void CommandBuffer::CopyTexture(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest) {
    commands_.push_back(cmd::CopyTexture{source, dest});
}

// The offset is read before the insert, so it marks where this array starts. With 3 floats already
// stored, adding 2 records offset 3 and count 2, which reads elements 3 and 4. An index stays
// valid when later inserts reallocate the vector, where a pointer would not. The span must not
// view this same storage, because the insert may move it. An empty span still records a command,
// with count 0.
void CommandBuffer::SetGlobalFloatArray(PropertyId p, std::span<const float> values) {
    const auto offset = std::uint32_t(storage_.floats.size());
    storage_.floats.insert(storage_.floats.end(), values.begin(), values.end());
    commands_.push_back(
        cmd::SetGlobalArray{p.id, cmd::SetGlobalArray::Kind::Float, offset, std::uint32_t(values.size())});
}

void CommandBuffer::SetGlobalVectorArray(PropertyId p, std::span<const Vector4> values) {
    const auto offset = std::uint32_t(storage_.vectors.size());
    storage_.vectors.insert(storage_.vectors.end(), values.begin(), values.end());
    commands_.push_back(
        cmd::SetGlobalArray{p.id, cmd::SetGlobalArray::Kind::Vector, offset, std::uint32_t(values.size())});
}

// Shares the matrix vector with DrawMeshInstanced, so offsets from both kinds of command
// interleave in recording order.
void CommandBuffer::SetGlobalMatrixArray(PropertyId p, std::span<const Matrix4x4> values) {
    const auto offset = std::uint32_t(storage_.matrices.size());
    storage_.matrices.insert(storage_.matrices.end(), values.begin(), values.end());
    commands_.push_back(
        cmd::SetGlobalArray{p.id, cmd::SetGlobalArray::Kind::Matrix, offset, std::uint32_t(values.size())});
}

// The keyword is interned through the property name table, so the command holds a number and
// PropertyIDName can give the text back.
void CommandBuffer::EnableShaderKeyword(std::string_view keyword) {
    commands_.push_back(cmd::SetKeyword{PropertyToID(keyword), true});
}

void CommandBuffer::DisableShaderKeyword(std::string_view keyword) {
    commands_.push_back(cmd::SetKeyword{PropertyToID(keyword), false});
}

// A refused call returns nothing, so the log is the only sign that no draw was recorded.
void CommandBuffer::DrawRenderer(Renderer* renderer, std::shared_ptr<Material> material, int submeshIndex,
                                 int shaderPass) {
    if (!renderer || !material) {
        Debug::LogError("CommandBuffer.DrawRenderer: the renderer and the material must not be null");
        return;
    }
    // The material is kept alive by the command, but the renderer is held through a Ref that tests
    // false once it is destroyed. Readers must check it before use, as rendererText does.
    commands_.push_back(cmd::DrawRenderer{Ref<Renderer>(renderer), std::move(material), submeshIndex, shaderPass});
}

// Refusing a null mesh here is what lets the text visitor call c.mesh->name() unchecked.
void CommandBuffer::DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                             int submeshIndex, int shaderPass) {
    if (!mesh || !material) {
        Debug::LogError("CommandBuffer.DrawMesh: the mesh and the material must not be null");
        return;
    }
    commands_.push_back(cmd::DrawMesh{std::move(mesh), matrix, std::move(material), submeshIndex, shaderPass});
}

// Returns true only when a command was recorded. The null test has to stay first, because the
// enableInstancing test dereferences the material.
bool CommandBuffer::DrawMeshInstanced(std::shared_ptr<Mesh> mesh, int submeshIndex, std::shared_ptr<Material> material,
                                      int shaderPass, std::span<const Matrix4x4> matrices, int count) {
    if (!mesh || !material) {
        Debug::LogError("CommandBuffer.DrawMeshInstanced: the mesh and the material must not be null");
        return false;
    }
    if (!SystemInfo::supportsInstancing()) {
        Debug::LogError("Instancing is not supported on this device.");
        return false;
    }
    if (!material->enableInstancing) {
        Debug::LogError("Material needs to enable instancing for use with DrawMeshInstanced.");
        return false;
    }
    // The negative test must precede the cast, since -1 as size_t would become a huge number.
    // Count 0 passes and records a draw of no instances; count 5 with 4 matrices is refused.
    if (count < 0 || count > kMaxInstancesPerDraw || std::size_t(count) > matrices.size()) {
        Debug::LogError(
            fmt::format("CommandBuffer.DrawMeshInstanced: count ({}) must be from 0 to {} and at most the "
                        "number of matrices ({})",
                        count, kMaxInstancesPerDraw, matrices.size()));
        return false;
    }
    // Copies just the first count matrices: given 10 and a count of 4, the storage grows by 4. The
    // caller's array can be reused as soon as the call returns.
    const auto offset = std::uint32_t(storage_.matrices.size());
    storage_.matrices.insert(storage_.matrices.end(), matrices.begin(), matrices.begin() + count);
    commands_.push_back(cmd::DrawMeshInstanced{std::move(mesh), submeshIndex, std::move(material), shaderPass, offset,
                                               std::uint32_t(count)});
    return true;
}

// ---------------------------------------------------------------- pool

namespace {

// The free list owns idle buffers only. A buffer that is handed out belongs to its holder until
// Release, and is known here just by the count.
struct Pool {
    std::vector<std::unique_ptr<CommandBuffer>> free;
    std::size_t inUse = 0;
};

// One pool for the process, built on first use, so it works even when called during static
// initialisation. No lock guards its contents, so calls from different threads must not overlap.
Pool& pool() {
    static Pool p;
    return p;
}

}  // namespace

CommandBuffer* CommandBufferPool::Get() { return Get(""); }

// Takes the most recently released buffer, or allocates one when none is idle. The caller must
// give the pointer back through Release and not delete it.
CommandBuffer* CommandBufferPool::Get(std::string_view name) {
    auto& p = pool();
    CommandBuffer* b;
    if (p.free.empty()) {
        b = new CommandBuffer();
    } else {
        // release() gives up ownership and leaves a null entry behind, which pop_back then
        // removes. Popping first would delete the buffer.
        b = p.free.back().release();
        p.free.pop_back();
    }
    // Clear does not touch the name, so a recycled buffer would keep its previous one without this
    // assignment.
    b->name.assign(name);
    b->Clear();
    ++p.inUse;
    return b;
}

// Clearing before storing drops the references to materials, meshes and textures, so an idle
// buffer does not keep them alive. The pool takes ownership: the buffer must come from new, and
// must be released once only, or two entries would own the same object. Null is ignored.
void CommandBufferPool::Release(CommandBuffer* buffer) {
    if (!buffer) return;
    auto& p = pool();
    buffer->Clear();
    p.free.emplace_back(buffer);
    // The count is unsigned, so the guard stops it wrapping round from 0 when a buffer that did
    // not come from Get is released.
    if (p.inUse > 0) --p.inUse;
}

std::size_t CommandBufferPool::InUse() { return pool().inUse; }

// ---------------------------------------------------------------- text

std::string FloatText(float v) { return fmt::format("{}", v); }

std::string VectorText(const Vector4& v) { return fmt::format("({}, {}, {}, {})", v.x, v.y, v.z, v.w); }

// Values within a row are separated by spaces and rows by "; ", with no separator before the first
// row.
std::string MatrixText(const Matrix4x4& m) {
    std::string out = "[";
    for (int r = 0; r < 4; ++r) {
        if (r) out += "; ";
        out += fmt::format("{} {} {} {}", m(r, 0), m(r, 1), m(r, 2), m(r, 3));
    }
    return out + "]";
}

// "mips" is a 0 or 1 flag for useMipMap, not a number of levels.
std::string DescriptorText(const RenderTextureDescriptor& d) {
    std::string out =
        fmt::format("{}x{} {} depth {} msaa {} mips {}", d.width, d.height, RenderTextureFormatName(d.colorFormat),
                    d.depthBufferBits, d.msaaSamples, d.useMipMap ? 1 : 0);
    if (d.sRGB) out += " srgb";
    return out;
}

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// mode. Values outside the enumerators give "?".
const char* filterName(FilterMode f) {
    switch (f) {
        case FilterMode::Point: return "Point";
        case FilterMode::Bilinear: return "Bilinear";
        case FilterMode::Trilinear: return "Trilinear";
    }
    return "?";
}

std::string materialText(const std::shared_ptr<Material>& m) { return m ? "\"" + m->name() + "\"" : "none"; }

// The Ref is tested before gameObject() is called on it. A live renderer without a game object
// prints as an empty quoted name.
std::string rendererText(const Ref<Renderer>& r) {
    if (!r) return "(destroyed)";
    const GameObject* go = r->gameObject();
    return "\"" + (go ? go->name() : std::string()) + "\"";
}

// Needs one overload for each alternative of RenderCommand; std::visit does not compile if one is
// missing, so a new command type must be added here too. The storage is held by reference and must
// outlive the visitor.
struct TextVisitor {
    const CommandStorage& s;
    std::string operator()(const cmd::GetTemporaryRT& c) const {
        return fmt::format("GetTemporaryRT {} {} {}", PropertyIDName(c.nameId), DescriptorText(c.descriptor),
                           filterName(c.filter));
    }
    std::string operator()(const cmd::ReleaseTemporaryRT& c) const {
        return "ReleaseTemporaryRT " + PropertyIDName(c.nameId);
    }
    std::string operator()(const cmd::SetRenderTarget& c) const {
        return "SetRenderTarget " + c.color.ToString() + " depth " + c.depth.ToString();
    }
    std::string operator()(const cmd::ClearRenderTarget& c) const {
        return fmt::format("ClearRenderTarget depth {} color {} {} {}", c.clearDepth ? 1 : 0, c.clearColor ? 1 : 0,
                           VectorText(Vector4(c.backgroundColor)), c.depth);
    }
    std::string operator()(const cmd::Blit& c) const {
        return fmt::format("Blit {} -> {} material {} pass {}", c.source.ToString(), c.dest.ToString(),
                           materialText(c.material), c.pass);
    }
    std::string operator()(const cmd::CopyTexture& c) const {
        return "CopyTexture " + c.source.ToString() + " -> " + c.dest.ToString();
    }
    // SetGlobalInt also records this command, so integers appear as floats, and those above 2^24
    // may be rounded: 16777217 becomes 16777216.
    std::string operator()(const cmd::SetGlobalFloat& c) const {
        return fmt::format("SetGlobalFloat {} {}", PropertyIDName(c.nameId), c.value);
    }
    // Colours set with SetGlobalColor print here as well, since they are recorded as vectors.
    std::string operator()(const cmd::SetGlobalVector& c) const {
        return "SetGlobalVector " + PropertyIDName(c.nameId) + " " + VectorText(c.value);
    }
    std::string operator()(const cmd::SetGlobalMatrix& c) const {
        return "SetGlobalMatrix " + PropertyIDName(c.nameId) + " " + MatrixText(c.value);
    }
    std::string operator()(const cmd::SetGlobalTexture& c) const {
        return "SetGlobalTexture " + PropertyIDName(c.nameId) + " " + c.value.ToString();
    }
    // The kind selects which storage vector the offset refers to. Offset 3 and count 2 print
    // elements 3 and 4 with one comma between them; count 0 prints "[]".
    std::string operator()(const cmd::SetGlobalArray& c) const {
        std::string out;
        switch (c.kind) {
            case cmd::SetGlobalArray::Kind::Float:
                out = "SetGlobalFloatArray " + PropertyIDName(c.nameId) + " [";
                for (std::uint32_t i = 0; i < c.count; ++i) out += (i ? ", " : "") + FloatText(s.floats[c.offset + i]);
                break;
            case cmd::SetGlobalArray::Kind::Vector:
                out = "SetGlobalVectorArray " + PropertyIDName(c.nameId) + " [";
                for (std::uint32_t i = 0; i < c.count; ++i)
                    out += (i ? ", " : "") + VectorText(s.vectors[c.offset + i]);
                break;
            case cmd::SetGlobalArray::Kind::Matrix:
                out = "SetGlobalMatrixArray " + PropertyIDName(c.nameId) + " [";
                for (std::uint32_t i = 0; i < c.count; ++i)
                    out += (i ? ", " : "") + MatrixText(s.matrices[c.offset + i]);
                break;
        }
        return out + "]";
    }
    std::string operator()(const cmd::SetKeyword& c) const {
        return (c.enabled ? "EnableShaderKeyword " : "DisableShaderKeyword ") + PropertyIDName(c.keywordId);
    }
    std::string operator()(const cmd::SetViewMatrix& c) const { return "SetViewMatrix " + MatrixText(c.view); }
    std::string operator()(const cmd::SetProjectionMatrix& c) const {
        return "SetProjectionMatrix " + MatrixText(c.projection);
    }
    std::string operator()(const cmd::SetViewProjectionMatrices& c) const {
        return "SetViewProjectionMatrices " + MatrixText(c.view) + " " + MatrixText(c.projection);
    }
    std::string operator()(const cmd::SetInvertCulling& c) const {
        // The std::string wrapper is needed because two character pointers cannot be joined with
        // +.
        return std::string("SetInvertCulling ") + (c.invert ? "1" : "0");
    }
    std::string operator()(const cmd::SetGlobalDepthBias& c) const {
        return fmt::format("SetGlobalDepthBias {} {}", c.bias, c.slopeBias);
    }
    std::string operator()(const cmd::DrawRenderer& c) const {
        return fmt::format("DrawRenderer {} material {} submesh {} pass {}", rendererText(c.renderer),
                           materialText(c.material), c.submeshIndex, c.shaderPass);
    }
    // The matrix is left out of the text, so two draws that differ only in placement print the
    // same line.
    std::string operator()(const cmd::DrawMesh& c) const {
        return fmt::format("DrawMesh \"{}\" material {} submesh {} pass {}", c.mesh->name(), materialText(c.material),
                           c.submeshIndex, c.shaderPass);
    }
    // Prints the instance count but not the matrices, so it does not read the storage.
    std::string operator()(const cmd::DrawMeshInstanced& c) const {
        return fmt::format("DrawMeshInstanced \"{}\" submesh {} material {} pass {} count {}", c.mesh->name(),
                           c.submeshIndex, materialText(c.material), c.shaderPass, c.count);
    }
    std::string operator()(const cmd::BeginSample& c) const { return "BeginSample " + PropertyIDName(c.nameId); }
    std::string operator()(const cmd::EndSample& c) const { return "EndSample " + PropertyIDName(c.nameId); }
};

}  // namespace

// Pass the storage of the buffer that recorded the command: array offsets are used without a
// bounds check.
std::string CommandText(const RenderCommand& command, const CommandStorage& storage) {
    return std::visit(TextVisitor{storage}, command);
}

}  // namespace engine
