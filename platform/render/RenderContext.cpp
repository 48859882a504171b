/*
 * Runs rendering for one camera at a time: BeginCamera sets targets, matrices and the record to
 * fill, command buffers and draw calls then work on the shared frame state, and EndCamera puts the
 * previously active texture back. Commands take effect at once on targets, globals and texels,
 * with material blits going through kernels, while geometry is culled, filtered and sorted but
 * ends only as entries in the frame record. Cull refills one result object, which ResolveDraws
 * reads by index, so its draws have to be resolved before the next Cull. Without a record the
 * state changes still happen and nothing is logged.
 */
#include "platform/render/RenderContext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/app/SystemInfo.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/render/BlitKernels.h"
#include "platform/render/Graphics.h"
#include "platform/render/Lighting.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderRecorder.h"
#include "platform/render/Renderer.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

const int kLightModeId = PropertyToID("LightMode");
// The id a pass without a LightMode tag is listed under, so that ResolveDraws can match untagged
// passes by id like the others.
const int kDefaultUnlitId = PropertyToID("SRPDefaultUnlit");

// The format a temporary gets on this device: the default formats resolve
// to the concrete ones, an unsupported format falls back towards 8-bit RGBA.
RenderTextureFormat ResolveFormat(RenderTextureFormat f) {
    auto ok = [](RenderTextureFormat x) { return RenderTexture::SupportsRenderTextureFormat(x); };
    switch (f) {
        case RenderTextureFormat::Default: return RenderTextureFormat::ARGB32;
        case RenderTextureFormat::DefaultHDR:
            return ok(RenderTextureFormat::ARGBHalf) ? RenderTextureFormat::ARGBHalf : RenderTextureFormat::ARGB32;
        // These two fall back in two steps: first to half floats, which still hold values above 1,
        // and then to ARGB32.
        case RenderTextureFormat::ARGB2101010:
        case RenderTextureFormat::RGB111110Float:
            if (ok(f)) return f;
            return ok(RenderTextureFormat::ARGBHalf) ? RenderTextureFormat::ARGBHalf : RenderTextureFormat::ARGB32;
        // Falls back to Depth rather than to a colour format, so the texture stays a depth target.
        case RenderTextureFormat::Shadowmap: return ok(f) ? f : RenderTextureFormat::Depth;
        // The two ends of the fallback chain, returned without asking the device.
        case RenderTextureFormat::Depth:
        case RenderTextureFormat::ARGB32: return f;
        case RenderTextureFormat::ARGBHalf:
        case RenderTextureFormat::R8: return ok(f) ? f : RenderTextureFormat::ARGB32;
    }
    return f;
}

}  // namespace

// The context is built on the first call and shared by all callers, so the pooled temporaries and
// scratch lists it holds carry over from one camera to the next.
ScriptableRenderContext& MainRenderContext() {
    static ScriptableRenderContext context;
    return context;
}

// ---------------------------------------------------------------- camera

void ScriptableRenderContext::BeginCamera(Camera* camera, CameraRecord* record) {
    // Targets, culling and bias start over so that what the last camera's buffers set does not
    // carry into this one. The held temporaries are left alone here: names still held stay
    // resolvable until they are released or ReleaseCameraTemporaries runs.
    state_.camera = camera;
    state_.colorTarget = RenderTargetIdentifier::CameraTarget();
    state_.depthTarget = RenderTargetIdentifier::CameraTarget();
    state_.invertCulling = false;
    state_.depthBias = state_.slopeDepthBias = 0;
    record_ = record;
    // A null frameRecord_ is what switches recording off everywhere below. The methods that write
    // through record_ do so only once this pointer is known to be set.
    frameRecord_ = record ? const_cast<FrameRecord*>(record->frame) : nullptr;
    // -1 stands for being outside any pass, until SetRecordPlace names one.
    recordPass_ = -1;
    recordPhase_ = RecordPhase::Setup;
    // Has to be saved before SetupCameraProperties, which makes the camera's own target active;
    // saved after it, EndCamera would restore the wrong texture.
    previousActive_ = RenderTexture::active();
    // Shaders may have changed since the last camera.
    shaderTagsUsed_ = 0;
    SetupCameraProperties(camera);
}

// Releases whatever the camera's buffers still hold and passes on the list ReleaseAll returns. The
// temporaries' records are not touched here; NoteTemporaryReleased marks those, with its leaked
// flag.
std::vector<std::string> ScriptableRenderContext::ReleaseCameraTemporaries() {
    if (state_.temporaries.empty()) return {};
    return state_.temporaries.ReleaseAll();
}

void ScriptableRenderContext::EndCamera() {
    // The saved texture is made active again, then the reference is dropped so that the context
    // does not hold on to it between cameras.
    RenderTexture::SetActive(previousActive_);
    previousActive_.reset();
    // With no camera set, CameraTarget resolves to null and temporaries are filed under camera id
    // 0.
    state_.camera = nullptr;
    record_ = nullptr;
    frameRecord_ = nullptr;
}

// The pass and phase given here are stamped on each command, temporary and release recorded from
// now on, until the next call.
void ScriptableRenderContext::SetRecordPlace(int passIndex, RecordPhase phase) {
    recordPass_ = passIndex;
    recordPhase_ = phase;
}

void ScriptableRenderContext::SetupCameraProperties(Camera* camera) {
    // A null camera leaves the matrices and the active texture as they were.
    if (!camera) return;
    state_.view = camera->worldToCameraMatrix();
    state_.projection = camera->projectionMatrix();
    RenderTexture::SetActive(camera->targetTexture);
}

// ---------------------------------------------------------------- resolving

std::shared_ptr<Texture> ScriptableRenderContext::Resolve(const RenderTargetIdentifier& id) const {
    // Null is an ordinary result here, for an empty identifier or a name nothing is bound to, and
    // the callers test for it.
    switch (id.kind) {
        case RenderTargetIdentifier::Kind::Texture: return id.texture;
        // Null when there is no camera, and also when the camera has no target texture. Blits and
        // clears aimed at such a target write no texels.
        case RenderTargetIdentifier::Kind::CameraTarget: return state_.camera ? state_.camera->targetTexture : nullptr;
        case RenderTargetIdentifier::Kind::NameId:
            // A held temporary hides a global texture of the same name id; once it is released,
            // the same identifier finds the global again.
            if (auto t = state_.temporaries.Find(id.nameId)) return t;
            return Shader::GetGlobalTexture(id.nameId);
        case RenderTargetIdentifier::Kind::None: break;
    }
    return nullptr;
}

std::shared_ptr<RenderTexture> ScriptableRenderContext::ResolveTarget(const RenderTargetIdentifier& id) const {
    // The cast turns anything that is not a render texture, such as a Texture2D, into null, so
    // only render textures can be written to.
    return std::dynamic_pointer_cast<RenderTexture>(Resolve(id));
}

namespace {

// Points into the texture's own image, so the result is good only while the texture lives. Gives
// null for a null texture, for other texture kinds and for a render texture without colour.
const TexelImage* texelsOf(Texture* t) {
    if (!t) return nullptr;
    if (auto* t2 = dynamic_cast<Texture2D*>(t)) return &t2->image();
    if (auto* rt = dynamic_cast<RenderTexture*>(t)) return rt->HasColor() ? &rt->ColorBuffer() : nullptr;
    return nullptr;
}

}  // namespace

// Returns whether anything was written. Without a material the source is copied, resampled to the
// size of the destination; with one, the kernel found for the shader's name and pass computes the
// texels.
bool BlitTexels(Texture* source, RenderTexture* dest, const Material* material, int pass) {
    if (!dest || !dest->HasColor()) return false;
    // Texels are touched only when something writes them.
    const BlitKernel* kernel = nullptr;
    if (material) {
        const std::string_view shaderName = material->shader ? std::string_view(material->shader->shaderName) : "";
        kernel = BlitKernels::Find(shaderName, pass);
        // A shader that has no kernel for this pass leaves the destination as it was, and
        // returning here comes before its colour buffer is asked for.
        if (!kernel) return false;
    }
    if (!material) {
        // A source of one colour (a cleared target nothing drew into) is
        // passed on without copying texels.
        if (auto* rt = dynamic_cast<RenderTexture*>(source); rt && dest->CopyUniformColorFrom(*rt)) return true;
        const TexelImage* src = texelsOf(source);
        if (!src) return false;
        BlitKernels::CopyResampled(*src, dest->ColorBufferToOverwrite());
        return true;
    }
    // Unlike the plain copy, a kernel runs even when src is null, as it is for a missing source or
    // one without colour, so each kernel has to cope with a null source image.
    const TexelImage* src = texelsOf(source);
    (*kernel)(BlitKernelArgs{src, dest->ColorBuffer(), *material, pass});
    return true;
}

void ScriptableRenderContext::BlitPixels(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
                                         const Material* material, int pass) {
    // Without a render texture to write to, as with the camera target of a camera that has no
    // target texture, the blit ends here.
    auto dst = ResolveTarget(dest);
    if (!dst) return;
    auto src = Resolve(source);
    // Copying a texture onto itself would change nothing, so only a blit with a material goes on
    // when source and destination are the same.
    if (src.get() == dst.get() && !material) return;
    if (src.get() == dst.get()) {
        const std::string_view shaderName = material->shader ? std::string_view(material->shader->shaderName) : "";
        // Checked ahead of the copy below, so that a blit that would write nothing does not pay
        // for duplicating the texture.
        if (!dst->HasColor() || !BlitKernels::Find(shaderName, pass)) return;
        // A pass that reads its own target reads the texels as they were.
        RenderTexture copy(dst->descriptor());
        if (copy.HasColor()) copy.ColorBuffer() = dst->ColorBuffer();
        BlitTexels(&copy, dst.get(), material, pass);
        return;
    }
    BlitTexels(src.get(), dst.get(), material, pass);
}

// ---------------------------------------------------------------- execution

void ScriptableRenderContext::ExecuteCommandBuffer(const CommandBuffer& buffer) {
    // An unnamed buffer is recorded under id 0.
    const int bufferNameId = buffer.name.empty() ? 0 : PropertyToID(buffer.name);
    for (const RenderCommand& c : buffer.commands()) {
        // Recording comes before execution, so the state stored with a draw is the one it starts
        // from. For a blit that means the targets bound before it, since executing it rebinds both
        // to its destination.
        if (frameRecord_) RecordCommand(bufferNameId, c, buffer.storage());
        Execute(c, buffer.storage());
    }
}

void ScriptableRenderContext::RecordCommand(int bufferNameId, const RenderCommand& c, const CommandStorage& storage) {
    FrameRecord& f = *frameRecord_;
    CommandRecord& r = f.commands.emplace_back();
    r.kind = CommandRecord::Kind::Command;
    r.passIndex = recordPass_;
    r.phase = recordPhase_;
    r.bufferNameId = bufferNameId;
    // A full copy, which the code below may change: the command that Execute runs next is c
    // itself, whose offsets still point into the buffer's storage.
    r.command = c;
    // Arrays move into the frame's own storage.
    if (auto* a = std::get_if<cmd::SetGlobalArray>(&r.command)) {
        std::uint32_t at = 0;
        switch (a->kind) {
            case cmd::SetGlobalArray::Kind::Float:
                at = std::uint32_t(f.storage.floats.size());
                // Example: with 10 floats already in the frame and a command of offset 4 and count
                // 3, the buffer's floats 4 to 6 become the frame's floats 10 to 12, and the
                // recorded offset is set to 10.
                f.storage.floats.insert(f.storage.floats.end(), storage.floats.begin() + a->offset,
                                        storage.floats.begin() + a->offset + a->count);
                break;
            case cmd::SetGlobalArray::Kind::Vector:
                at = std::uint32_t(f.storage.vectors.size());
                f.storage.vectors.insert(f.storage.vectors.end(), storage.vectors.begin() + a->offset,
                                         storage.vectors.begin() + a->offset + a->count);
                break;
            case cmd::SetGlobalArray::Kind::Matrix:
                at = std::uint32_t(f.storage.matrices.size());
                f.storage.matrices.insert(f.storage.matrices.end(), storage.matrices.begin() + a->offset,
                                          storage.matrices.begin() + a->offset + a->count);
                break;
        }
        a->offset = at;
    } else if (auto* d = std::get_if<cmd::DrawMeshInstanced>(&r.command)) {
        const auto at = std::uint32_t(f.storage.matrices.size());
        f.storage.matrices.insert(f.storage.matrices.end(), storage.matrices.begin() + d->offset,
                                  storage.matrices.begin() + d->offset + d->count);
        // The same rebasing for instance matrices. Without it the recorded offset would index the
        // frame's storage with a position in the buffer's.
        d->offset = at;
    }
    // Only commands that draw get a snapshot of targets, matrices and keywords. Taking one for
    // each command would append the whole keyword list every time.
    const bool drawLike = std::holds_alternative<cmd::Blit>(c) || std::holds_alternative<cmd::DrawRenderer>(c) ||
                          std::holds_alternative<cmd::DrawMesh>(c) || std::holds_alternative<cmd::DrawMeshInstanced>(c);
    if (drawLike) RecordState(r.state);
    // Goes up with each entry appended to the frame's command list, so the camera's count stays in
    // step with it.
    ++record_->commandsCount;
}

void ScriptableRenderContext::RecordState(DrawState& s) {
    FrameRecord& f = *frameRecord_;
    s.color = state_.colorTarget;
    s.depth = state_.depthTarget;
    s.view = state_.view;
    s.projection = state_.projection;
    s.invertCulling = state_.invertCulling;
    // Keywords go into one list for the whole frame, and each state keeps a range of it. With 12
    // ids in the list and 3 keywords enabled, this state gets begin 12 and count 3.
    s.keywordsBegin = std::uint32_t(f.keywords.size());
    for (const std::string& k : Shader::GlobalKeywords()) f.keywords.push_back(PropertyToID(k));
    s.keywordsCount = std::uint32_t(f.keywords.size()) - s.keywordsBegin;
}

// Keeps both the descriptor as asked for and the one after the format fallback and size limits, so
// that the two can be compared in the record.
void ScriptableRenderContext::RecordTemporary(const cmd::GetTemporaryRT& c, const RenderTextureDescriptor& resolved) {
    FrameRecord& f = *frameRecord_;
    TemporaryRecord& t = f.temporaries.emplace_back();
    t.nameId = c.nameId;
    t.requested = c.descriptor;
    t.descriptor = resolved;
    t.filter = c.filter;
    t.obtainedInPass = recordPass_;
    t.obtainedIn = recordPhase_;
    ++record_->temporariesCount;
}

TemporaryRecord* ScriptableRenderContext::HeldTemporaryRecord(int nameId) {
    if (!frameRecord_) return nullptr;
    auto& all = frameRecord_->temporaries;
    // Walks from the newest record back to the first of this camera, leaving earlier cameras'
    // records out. With a begin of 4 and 6 records it tests 5 and then 4; the compare happens
    // before the decrement, so the unsigned index is safe at 0. The pointer returned goes stale
    // once another temporary is recorded.
    for (std::size_t i = all.size(); i-- > record_->temporariesBegin;)
        if (all[i].nameId == nameId && !all[i].released) return &all[i];
    return nullptr;
}

void ScriptableRenderContext::NoteTemporaryReleased(int nameId, bool leaked) {
    // Does nothing when recording is off or when this camera holds no unreleased record of the
    // name, so callers need not check first.
    if (TemporaryRecord* t = HeldTemporaryRecord(nameId)) {
        t->released = true;
        t->leaked = leaked;
        t->releasedInPass = recordPass_;
        t->releasedIn = recordPhase_;
    }
}

namespace {

// The visitor for one command, with an overload for each kind. A kind added to RenderCommand needs
// one here too, or std::visit does not compile. It keeps only references, so it must not outlive
// the call that made it.
struct Executor {
    ScriptableRenderContext& ctx;
    FrameState& s;
    const CommandStorage& storage;

    void operator()(const cmd::GetTemporaryRT& c) const { ctx.GetTemporary(c); }
    void operator()(const cmd::ReleaseTemporaryRT& c) const {
        // False because a buffer asked for this release, so the temporary does not count as
        // leaked.
        ctx.NoteTemporaryReleased(c.nameId, false);
        s.temporaries.Release(c.nameId);
    }
    void operator()(const cmd::SetRenderTarget& c) const {
        // The identifiers are stored unresolved. A later clear looks its target up again, so it
        // reaches whatever texture the name stands for by then.
        s.colorTarget = c.color;
        s.depthTarget = c.depth;
        // An identifier that does not lead to a render texture makes the active texture null.
        RenderTexture::SetActive(std::dynamic_pointer_cast<RenderTexture>(ctx.Resolve(c.color)));
    }
    void operator()(const cmd::ClearRenderTarget& c) const {
        // A clear of depth alone has no texels to write, so it ends here.
        if (!c.clearColor) return;
        auto t = std::dynamic_pointer_cast<RenderTexture>(ctx.Resolve(s.colorTarget));
        if (t && t->HasColor()) t->Clear(c.backgroundColor);
    }
    void operator()(const cmd::Blit& c) const {
        ctx.BlitNow(c.source, c.dest, c.material.get(), c.pass);
        // A blit leaves its destination bound for colour and depth, so that later clears and draws
        // go there. This happens even when the blit itself wrote nothing.
        s.colorTarget = s.depthTarget = c.dest;
        RenderTexture::SetActive(std::dynamic_pointer_cast<RenderTexture>(ctx.Resolve(c.dest)));
    }
    void operator()(const cmd::CopyTexture& c) const {
        auto src = ctx.Resolve(c.source);
        auto dst = std::dynamic_pointer_cast<RenderTexture>(ctx.Resolve(c.dest));
        if (!src || !dst) return;
        // The copy below would resample between different sizes without complaint, so a mismatch
        // has to be caught here.
        if (src->width() != dst->width() || src->height() != dst->height()) {
            Debug::LogError("Graphics.CopyTexture called with mismatching texture sizes (src " +
                            std::to_string(src->width()) + "x" + std::to_string(src->height()) + " dst " +
                            std::to_string(dst->width()) + "x" + std::to_string(dst->height()) + ")");
            return;
        }
        BlitTexels(src.get(), dst.get(), nullptr, 0);
    }
    void operator()(const cmd::SetGlobalFloat& c) const { Shader::SetGlobalFloat(c.nameId, c.value); }
    void operator()(const cmd::SetGlobalVector& c) const { Shader::SetGlobalVector(c.nameId, c.value); }
    void operator()(const cmd::SetGlobalMatrix& c) const { Shader::SetGlobalMatrix(c.nameId, c.value); }
    // The identifier is resolved now. If it names a temporary that is later obtained anew, the
    // global keeps the texture found at this moment.
    void operator()(const cmd::SetGlobalTexture& c) const { Shader::SetGlobalTexture(c.nameId, ctx.Resolve(c.value)); }
    void operator()(const cmd::SetGlobalArray& c) const {
        PropertySheet& g = Shader::Globals();
        // The three kinds differ only in the storage they read and in the sheet's find and set
        // methods, which are handed to AssignArray as member pointers.
        switch (c.kind) {
            case cmd::SetGlobalArray::Kind::Float:
                AssignArray(g, c, storage.floats, &PropertySheet::FindFloatArray, &PropertySheet::SetFloatArray);
                break;
            case cmd::SetGlobalArray::Kind::Vector:
                AssignArray(g, c, storage.vectors, &PropertySheet::FindVectorArray, &PropertySheet::SetVectorArray);
                break;
            case cmd::SetGlobalArray::Kind::Matrix:
                AssignArray(g, c, storage.matrices, &PropertySheet::FindMatrixArray, &PropertySheet::SetMatrixArray);
                break;
        }
    }
    // Into the array already held when it has the length, so that a steady
    // frame does not allocate.
    template <class T, class Find, class Set>
    static void AssignArray(PropertySheet& g, const cmd::SetGlobalArray& c, const std::vector<T>& from, Find find,
                            Set set) {
        auto first = from.begin() + c.offset, last = first + c.count;
        // Only an exact match in length is reused: with 4 values held, a command of 4 overwrites
        // them in place, and one of 5 sets a new array. The offset and count must lie within the
        // buffer's storage, as neither is checked.
        if (auto* held = (g.*find)(c.nameId); held && held->size() == c.count) {
            std::copy(first, last, const_cast<std::vector<T>*>(held)->begin());
            return;
        }
        (g.*set)(c.nameId, std::vector<T>(first, last));
    }
    void operator()(const cmd::SetKeyword& c) const {
        if (c.enabled) Shader::EnableKeyword(PropertyIDNameView(c.keywordId));
        else Shader::DisableKeyword(PropertyIDNameView(c.keywordId));
    }
    // Matrices and culling set by a buffer live only in the frame state, where the next draw's
    // snapshot picks them up. BeginCamera sets them afresh, so they do not reach the next camera.
    void operator()(const cmd::SetViewMatrix& c) const { s.view = c.view; }
    void operator()(const cmd::SetProjectionMatrix& c) const { s.projection = c.projection; }
    void operator()(const cmd::SetViewProjectionMatrices& c) const {
        s.view = c.view;
        s.projection = c.projection;
    }
    void operator()(const cmd::SetInvertCulling& c) const { s.invertCulling = c.invert; }
    void operator()(const cmd::SetGlobalDepthBias& c) const {
        s.depthBias = c.bias;
        s.slopeDepthBias = c.slopeBias;
    }
    // Geometry is recorded, never rasterised.
    void operator()(const cmd::DrawRenderer&) const {}
    void operator()(const cmd::DrawMesh&) const {}
    void operator()(const cmd::DrawMeshInstanced&) const {}
    void operator()(const cmd::BeginSample&) const {}
    void operator()(const cmd::EndSample&) const {}
};

}  // namespace

void ScriptableRenderContext::GetTemporary(const cmd::GetTemporaryRT& c) {
    RenderTextureDescriptor d = c.descriptor;
    // Resolved before the pool is asked, so that the pool and the record both see the concrete
    // format and not a default one.
    d.colorFormat = ResolveFormat(d.colorFormat);
    // A size of 0 or less becomes 1, so a chain of halved sizes that goes from 1 to 0 still gets a
    // texture.
    d.width = std::max(d.width, 1);
    d.height = std::max(d.height, 1);
    // The same camera asking for the same name gets the same texture back
    // while the descriptor stays.
    const int cameraId = state_.camera ? state_.camera->GetInstanceID() : 0;
    // Only a wish handed to the pool. It stays null when this camera has not had the name before,
    // or when the texture remembered for it is gone.
    const RenderTexture* preferred = nullptr;
    auto slot = std::find_if(lastTemporaries_.begin(), lastTemporaries_.end(),
                             [&](const LastTemporary& l) { return l.cameraId == cameraId && l.nameId == c.nameId; });
    if (slot != lastTemporaries_.end()) preferred = slot->texture.lock().get();
    if (frameRecord_) {
        // Asking for a name that is still held ends its earlier record. This has to come before
        // RecordTemporary, or the search would find the new record and mark that one released.
        if (HeldTemporaryRecord(c.nameId)) NoteTemporaryReleased(c.nameId, false);
        RecordTemporary(c, d);
    }
    auto t = state_.temporaries.Get(c.nameId, d, c.filter, preferred);
    if (!t) return;
    // The first request by this camera for this name adds an entry; later ones update it, so the
    // list grows with the pairs of camera and name and not with the frames.
    if (slot == lastTemporaries_.end()) lastTemporaries_.push_back({cameraId, c.nameId, t});
    else slot->texture = t;
}

void ScriptableRenderContext::BlitNow(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
                                      const Material* material, int pass) {
    BlitPixels(source, dest, material, pass);
}

void ScriptableRenderContext::Execute(const RenderCommand& c, const CommandStorage& storage) {
    std::visit(Executor{*this, state_, storage}, c);
}

// ---------------------------------------------------------------- culling

CullingResults& ScriptableRenderContext::Cull(const ScriptableCullingParameters& p) {
    // The same object is emptied and filled by each call, so results kept from an earlier Cull
    // change under their holder.
    cull_.Clear();
    for (const Ref<Renderer>& ref : Renderer::EnabledRenderers()) {
        Renderer* r = ref.get();
        if (!r || !r->isActiveAndEnabled()) continue;
        const GameObject* go = r->gameObject();
        // A renderer without a game object counts as being on layer 0. Layer 5, for instance, is
        // tested against bit 32 of the mask.
        const int layer = go ? go->layer() : 0;
        if ((p.cullingMask & (1 << layer)) == 0) continue;
        const Bounds b = r->bounds();
        // Casters are noted before the frustum test, because an object outside the view can still
        // throw its shadow into it.
        if (r->shadowCastingMode != ShadowCastingMode::Off) cull_.casters_.push_back({b, 1 << layer});
        if (!GeometryUtility::TestPlanesAABB(p.planes, b)) continue;
        cull_.visibleObjects.push_back({r, nullptr, b, layer, r->GetInstanceID()});
    }
    if (p.camera) {
        const auto& queued = Graphics::QueuedDrawMeshes();
        for (std::size_t i = 0; i < queued.size(); ++i) {
            const DrawMeshRequest& q = queued[i];
            // A request that names a camera is drawn by that camera alone, whatever the culling
            // mask says; for the others the mask decides.
            if (q.camera.assigned() ? q.camera.get() != p.camera : (p.cullingMask & (1 << q.layer)) == 0) continue;
            const Bounds local = q.mesh ? q.mesh->bounds() : Bounds();
            // The world box has to enclose all eight corners, since under a rotation the
            // transformed minimum and maximum alone can give too small a box. This starts it as a
            // point at corner 0, and the loop adds corners 1 to 7.
            Bounds b(q.matrix.MultiplyPoint3x4(local.min()), Vector3::zero());
            for (int k = 1; k < 8; ++k) {
                // Bits 1, 2 and 4 of k choose the high side in x, y and z, so k = 5 is the corner
                // (hi.x, lo.y, hi.z).
                const Vector3 lo = local.min(), hi = local.max();
                b.Encapsulate(
                    q.matrix.MultiplyPoint3x4(Vector3(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z)));
            }
            if (!GeometryUtility::TestPlanesAABB(p.planes, b)) continue;
            // Queued draws sort after renderers of equal keys.
            cull_.visibleObjects.push_back({nullptr, &q, b, q.layer, int(0x40000000 + i)});
        }
    }
    for (const Ref<Light>& ref : Light::EnabledLights()) {
        Light* l = ref.get();
        if (!l || !l->isActiveAndEnabled()) continue;
        const GameObject* go = l->gameObject();
        // Lights are dropped by layer only, not by the frustum planes, so a light behind the
        // camera is still listed. One without a game object passes whatever the mask is.
        if (go && (p.cullingMask & (1 << go->layer())) == 0) continue;
        VisibleLight v;
        v.light = l;
        v.lightType = l->type;
        // Intensity is multiplied in here, so a red of 0.5 at intensity 3 gives 1.5, and alpha is
        // fixed at 1.
        v.finalColor = Color(l->color.r * l->intensity, l->color.g * l->intensity, l->color.b * l->intensity, 1);
        v.localToWorldMatrix = l->localToWorldMatrix();
        v.range = l->range;
        v.spotAngle = l->spotAngle;
        cull_.visibleLights.push_back(v);
    }
    return cull_;
}

// Returns 0 for each case in which no shadow is wanted: an index out of range, a missing light or
// one with shadows off. The two methods below can then test that single value.
int CullingResults::ShadowCullingMask(int lightIndex) const {
    if (lightIndex < 0 || std::size_t(lightIndex) >= visibleLights.size()) return 0;
    const Light* light = visibleLights[std::size_t(lightIndex)].light;
    return light && light->shadows != LightShadows::None ? light->cullingMask : 0;
}

bool CullingResults::HasShadowCasters(int lightIndex) const {
    const int mask = ShadowCullingMask(lightIndex);
    if (mask == 0) return false;
    for (const Caster& c : casters_)
        if ((mask & c.layerBit) != 0) return true;
    return false;
}

// Joins the boxes of the casters whose layer is in the light's mask, including those outside the
// view. When it returns false, out has not been written.
bool CullingResults::GetShadowCasterBounds(int lightIndex, Bounds& out) const {
    const int mask = ShadowCullingMask(lightIndex);
    if (mask == 0) return false;
    bool any = false;
    for (const Caster& c : casters_) {
        if ((mask & c.layerBit) == 0) continue;
        // The first box replaces what the caller passed in; encapsulating it instead would let the
        // old contents of out widen the result.
        if (any) out.Encapsulate(c.bounds);
        else out = c.bounds;
        any = true;
    }
    return any;
}

// ---------------------------------------------------------------- drawing

// Every key a sort may read, copied in so that comparing touches nothing else.
struct ScriptableRenderContext::SortItem {
    // Index into the visible objects of the culling results being drawn.
    std::uint32_t object;
    // The material index of a renderer, or the submesh index of a queued mesh draw.
    std::uint32_t slot;
    int shaderPass;
    // Position of the matching name in the drawing settings, so names listed earlier draw first
    // among items that are otherwise equal.
    int tagIndex;
    int queue;
    // Squared distance for a perspective camera, depth along the view direction for an
    // orthographic one, so values compare only within one call.
    float distance;
    int sortingLayer;
    int sortingOrder;
    int instanceId;
    int materialId;
};

// An item's render queue and distance packed so that their order is the
// number's, with the item's index.
struct ScriptableRenderContext::SortKey {
    // The queue fills the upper 32 bits and the distance the lower 32, so distance matters only
    // between items of the same queue.
    std::uint64_t key;
    std::uint32_t index;
};

namespace {

// A number's order as an unsigned number's (-0 as 0).
std::uint32_t Ordered(int i) { return std::uint32_t(i) ^ 0x80000000u; }
// Positive floats get the top bit set and negative ones have all bits inverted, which reverses
// their order. So -2, -1 and 1 become 0x3FFFFFFF, 0x407FFFFF and 0xBF800000, rising as the floats
// do.
std::uint32_t Ordered(float f) {
    // Adding zero turns -0 into 0. The two compare equal as floats, so different keys would make
    // the packed order disagree with the full comparison.
    const auto u = std::bit_cast<std::uint32_t>(f + 0.0f);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// The criteria are fixed per call, so each combination gets its own
// comparator rather than testing the flags on every compare.
template <int Variant, class Item>
bool DrawSortsBefore(const Item& a, const Item& b) {
    // These bits must match the ones ResolveDraws builds its variant from.
    constexpr bool byLayer = Variant & 1, byQueue = Variant & 2, backToFront = Variant & 4, frontToBack = Variant & 8,
                   byState = Variant & 16;
    if constexpr (byLayer) {
        if (a.sortingLayer != b.sortingLayer) return a.sortingLayer < b.sortingLayer;
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    }
    if constexpr (byQueue)
        if (a.queue != b.queue) return a.queue < b.queue;
    if constexpr (backToFront)
        if (a.distance != b.distance) return a.distance > b.distance;
    // When both distance orders are asked for, back to front wins: only items at equal distance
    // get this far.
    if constexpr (frontToBack)
        if (a.distance != b.distance) return a.distance < b.distance;
    // Puts draws that share a material and a pass next to each other.
    if constexpr (byState) {
        if (a.materialId != b.materialId) return a.materialId < b.materialId;
        if (a.shaderPass != b.shaderPass) return a.shaderPass < b.shaderPass;
    }
    // The tie-breakers apply to all variants. The slot comes last and separates the materials of
    // one renderer, which agree in everything before it when they share a pass name.
    if (a.tagIndex != b.tagIndex) return a.tagIndex < b.tagIndex;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    if (a.instanceId != b.instanceId) return a.instanceId < b.instanceId;
    return a.slot < b.slot;
}

// Orders by key, keeping the input order of equal ones: a radix sort, in
// 11-bit digits, over the bits in which the keys differ.
template <class Key>
void RadixSort(std::vector<Key>& keys, std::vector<Key>& scratch) {
    const std::size_t n = keys.size();
    std::uint64_t any = 0, all = ~std::uint64_t(0);
    // A bit differs between keys when it is set in at least one but not in all, which is what the
    // exclusive or of these two leaves.
    for (const Key& k : keys) any |= k.key, all &= k.key;
    std::uint64_t varying = any ^ all;
    scratch.resize(n);
    Key* from = keys.data();
    Key* to = scratch.data();
    constexpr int kBits = 11;
    std::array<std::uint32_t, 1 << kBits> counts;
    while (varying) {
        // Each round starts at the lowest bit that still differs, skipping constant ones. Keys
        // that differ only in bits 3 and 20 take two rounds, the first over bits 3 to 13 and the
        // second from bit 20.
        const int shift = std::countr_zero(varying);
        // Shifting a 64-bit number by 64 or more is undefined, so a digit that reaches the top
        // ends the loop by clearing all bits instead.
        varying &= shift + kBits >= 64 ? 0 : ~std::uint64_t(0) << (shift + kBits);
        const auto digit = [shift](const Key& k) { return std::size_t(k.key >> shift) & ((1u << kBits) - 1); };
        counts.fill(0);
        for (std::size_t i = 0; i < n; ++i) ++counts[digit(from[i])];
        std::uint32_t start = 0;
        // Turns the counts into start positions: 2, 0, 3 become 0, 2, 2.
        for (std::uint32_t& c : counts) start += std::exchange(c, start);
        // Going through the input from front to back keeps equal digits in their order. Later
        // rounds depend on that, because they must not undo what the lower digits have settled.
        for (std::size_t i = 0; i < n; ++i) to[counts[digit(from[i])]++] = from[i];
        std::swap(from, to);
    }
    // The buffers swap roles each round, so after an odd number of rounds the result lies in
    // scratch and has to be copied back.
    if (from != keys.data()) std::copy(from, from + n, keys.data());
}

// Leaves in order the item indices in drawing sequence. The caller must have filled order with 0
// to n - 1, as the last branch sorts those entries; keys and scratch are working space whose old
// contents do not matter.
template <int Variant, class Item, class Key>
void SortDrawOrder(const std::vector<Item>& items, std::vector<std::uint32_t>& order, std::vector<Key>& keys,
                   std::vector<Key>& scratch) {
    constexpr bool byLayer = Variant & 1, byQueue = Variant & 2, backToFront = Variant & 4, frontToBack = Variant & 8;
    const Item* base = items.data();
    // When the sorting layer and order are the same for all (as they mostly
    // are), the queue and distance lead: packed into one number, they decide
    // most of the order alone (a long list by radix sort), the full
    // comparison ordering equal numbers.
    if constexpr (byQueue || backToFront || frontToBack) {
        bool uniform = true;
        if constexpr (byLayer)
            for (const Item& it : items)
                uniform = uniform && it.sortingLayer == base[0].sortingLayer && it.sortingOrder == base[0].sortingOrder;
        if (uniform) {
            keys.resize(items.size());
            for (std::uint32_t k = 0; k < keys.size(); ++k) {
                const Item& it = base[k];
                // Held in 64 bits so that the shift by 32 below does not lose it.
                const std::uint64_t queue = byQueue ? Ordered(it.queue) : 0;
                // Inverting the bits reverses the order, so farther items come first: distance 4
                // gives 0x3F7FFFFF and distance 1 gives 0x407FFFFF.
                const std::uint32_t distance = backToFront   ? ~Ordered(it.distance)
                                               : frontToBack ? Ordered(it.distance)
                                                             : 0;
                keys[k] = {queue << 32 | distance, k};
            }
            const auto before = [base](const Key& a, const Key& b) {
                if (a.key != b.key) return a.key < b.key;
                return DrawSortsBefore<Variant>(base[a.index], base[b.index]);
            };
            // A short list is sorted in one go, with the full comparison only where the packed
            // keys are equal. From 256 items on, the radix sort does the packed part.
            if (keys.size() < 256) {
                std::sort(keys.begin(), keys.end(), before);
            } else {
                // Then each run of equal packed keys by the full comparison.
                RadixSort(keys, scratch);
                for (auto run = keys.begin(); run != keys.end();) {
                    auto end = run + 1;
                    while (end != keys.end() && end->key == run->key) ++end;
                    // All keys of a run are equal, so before falls through to the full comparison
                    // here. A run of one is already in place.
                    if (end - run > 1) std::sort(run, end, before);
                    run = end;
                }
            }
            for (std::size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].index;
            return;
        }
    }
    // Used when sorting layers or orders differ between items, since the packed number has no room
    // for them, and for variants that sort by neither queue nor distance.
    std::sort(order.begin(), order.end(),
              [base](std::uint32_t a, std::uint32_t b) { return DrawSortsBefore<Variant>(base[a], base[b]); });
}

// Turns the runtime variant into a template argument: the fold compares it with each number of the
// sequence and stops at the one that matches. A variant outside the sequence would sort nothing.
template <class Item, class Key, int... Variants>
void SortDraws(const std::vector<Item>& items, std::vector<std::uint32_t>& order, std::vector<Key>& keys,
               std::vector<Key>& scratch, int variant, std::integer_sequence<int, Variants...>) {
    (void)((variant == Variants ? (SortDrawOrder<Variants>(items, order, keys, scratch), true) : false) || ...);
}

}  // namespace

const std::vector<int>& ScriptableRenderContext::LightModes(const Shader* shader) {
    // Entries below shaderTagsUsed_ belong to the current camera; those above are left from
    // earlier ones and wait to be overwritten. The search is linear over the shaders seen so far.
    for (std::size_t i = 0; i < shaderTagsUsed_; ++i)
        if (shaderTags_[i].shader == shader) return shaderTags_[i].lightModes;
    // Grows only when no old entry is left to reuse, which lets a reused entry keep the memory of
    // its list. A call may add an entry, so the returned list should be read before the next call.
    if (shaderTagsUsed_ == shaderTags_.size()) shaderTags_.emplace_back();
    ShaderTags& t = shaderTags_[shaderTagsUsed_++];
    t.shader = shader;
    t.lightModes.clear();
    if (shader->passes.empty()) {
        // A shader that lists no passes draws as one untagged pass.
        t.lightModes.push_back(kDefaultUnlitId);
        return t.lightModes;
    }
    for (const ShaderPass& p : shader->passes) {
        // One id is pushed per pass, so a position in this list is the pass index that
        // ResolveDraws stores and records.
        auto it = p.tags.find("LightMode");
        t.lightModes.push_back(it == p.tags.end() ? kDefaultUnlitId : PropertyToID(it->second));
    }
    return t.lightModes;
}

void ScriptableRenderContext::DrawRenderers(const CullingResults& cull, const DrawingSettings& drawing,
                                            const FilteringSettings& filtering) {
    ResolveDraws(cull, drawing, filtering, nullptr);
}

void ScriptableRenderContext::DrawRenderers(const CullingResults& cull, const DrawingSettings& drawing,
                                            const FilteringSettings& filtering, const RenderStateBlock& stateBlock) {
    // The block is copied into the record and has no influence on which draws are chosen or how
    // they are sorted.
    ResolveDraws(cull, drawing, filtering, &stateBlock);
}

void ScriptableRenderContext::ResolveDraws(const CullingResults& cull, const DrawingSettings& drawing,
                                           const FilteringSettings& filtering, const RenderStateBlock* stateBlock) {
    (void)kLightModeId;
    // Clearing keeps the memory, so a frame with no more draws than an earlier one need not
    // allocate here.
    sortItems_.clear();
    const Camera* camera = state_.camera;
    const Transform* camT = camera ? camera->transform() : nullptr;
    const Vector3 camPos = camT ? camT->position() : Vector3::zero();
    const Vector3 camFwd = camT ? camT->forward() : Vector3::forward();
    const bool ortho = camera && camera->orthographic;
    const std::uint32_t count = std::uint32_t(cull.visibleObjects.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const VisibleObject& o = cull.visibleObjects[i];
        if ((filtering.layerMask & (1 << o.layer)) == 0) continue;
        // Queued mesh draws have no renderer and so skip this test; the layer mask above still
        // applies to them.
        if (o.renderer && (o.renderer->renderingLayerMask & filtering.renderingLayerMask) == 0) continue;
        const Vector3 d = o.bounds.center - camPos;
        // With d = (3, 0, 4) a perspective camera gets 25, which orders like the true distance of
        // 5 without a square root. An orthographic camera looking along z gets 4, the depth alone.
        const float distance = ortho ? Vector3::Dot(d, camFwd) : Vector3::Dot(d, d);
        const int sortingLayer = o.renderer ? o.renderer->sortingLayerID : 0;
        const int sortingOrder = o.renderer ? o.renderer->sortingOrder : 0;
        auto consider = [&](const Material* m, std::uint32_t slot) {
            if (!m || !m->shader) return;
            const int queue = m->renderQueue();
            if (!filtering.renderQueueRange.Contains(queue)) return;
            const std::vector<int>& modes = LightModes(m->shader.get());
            // Each listed name is looked for on its own, so a material whose shader has passes for
            // two of the names yields two items.
            for (int t = 0; t < drawing.shaderPassCount; ++t) {
                const int tag = drawing.shaderPassNames[std::size_t(t)].id;
                for (std::size_t p = 0; p < modes.size(); ++p)
                    if (modes[p] == tag) {
                        sortItems_.push_back({i, slot, int(p), t, queue, distance, sortingLayer, sortingOrder,
                                              o.instanceId, m->GetInstanceID()});
                        // Only the first pass with a given LightMode is drawn for a name, even
                        // when the shader has several.
                        break;
                    }
            }
        };
        if (o.renderer) {
            const auto& mats = o.renderer->sharedMaterials();
            for (std::uint32_t s = 0; s < mats.size(); ++s) consider(mats[s].get(), s);
        } else if (o.drawMesh) {
            // A queued draw has one material, so the slot is free to carry the submesh index,
            // which later becomes the record's material index.
            consider(o.drawMesh->material.get(), std::uint32_t(o.drawMesh->submeshIndex));
        }
    }

    // The criteria, then tag order, sorting order, instance id and material
    // slot: a total order, so equal keys never depend on the input order.
    sortOrder_.resize(sortItems_.size());
    // Starts from the order in which items were found, which is also the final order when no
    // criteria are set.
    for (std::uint32_t k = 0; k < sortOrder_.size(); ++k) sortOrder_[k] = k;
    const SortingCriteria sc = drawing.sorting;
    if (sc != SortingCriteria::None) {
        const bool byLayer = HasCriteria(sc, SortingCriteria::SortingLayer);
        const bool byQueue = HasCriteria(sc, SortingCriteria::RenderQueue);
        const bool backToFront = HasCriteria(sc, SortingCriteria::BackToFront);
        const bool frontToBack = HasCriteria(sc, SortingCriteria::QuantizedFrontToBack);
        const bool byState = HasCriteria(sc, SortingCriteria::OptimizeStateChanges);
        const int variant =
            (byLayer ? 1 : 0) | (byQueue ? 2 : 0) | (backToFront ? 4 : 0) | (frontToBack ? 8 : 0) | (byState ? 16 : 0);
        // Five flags give the numbers 0 to 31, and the sequence covers each of them.
        SortDraws(sortItems_, sortOrder_, sortKeys_, sortScratch_, variant, std::make_integer_sequence<int, 32>{});
    }

    if (!frameRecord_) return;
    FrameRecord& f = *frameRecord_;
    CommandRecord& r = f.commands.emplace_back();
    r.kind = CommandRecord::Kind::DrawRenderers;
    r.passIndex = recordPass_;
    r.phase = recordPhase_;
    r.drawing = drawing;
    r.filtering = filtering;
    r.hasStateBlock = stateBlock != nullptr;
    if (stateBlock) r.stateBlock = *stateBlock;
    // The draws go into the frame's shared list, and the command keeps the range it added, with
    // the count worked out after the loop.
    r.drawsBegin = std::uint32_t(f.draws.size());
    for (const std::uint32_t k : sortOrder_) {
        const SortItem& it = sortItems_[k];
        const VisibleObject& o = cull.visibleObjects[it.object];
        ResolvedDraw& d = f.draws.emplace_back();
        d.renderer = Ref<Renderer>(o.renderer);
        d.drawMesh = o.drawMesh;
        d.instanceId = o.instanceId;
        // The override comes in only now: the queue filter, the pass match and the sorting have
        // all used the object's own material.
        if (drawing.overrideMaterial) {
            d.material = drawing.overrideMaterial;
            d.shaderPass = drawing.overrideMaterialPassIndex;
        } else {
            // Items hold only ids and indices, so the material is fetched again by slot. The
            // renderer's material list must therefore be as it was when the items were made.
            d.material = o.renderer ? o.renderer->sharedMaterials()[it.slot] : o.drawMesh->material;
            d.shaderPass = it.shaderPass;
        }
        d.materialIndex = int(it.slot);
        d.lightModeId = drawing.shaderPassNames[std::size_t(it.tagIndex)].id;
    }
    r.drawsCount = std::uint32_t(f.draws.size()) - r.drawsBegin;
    RecordState(r.state);
    ++record_->commandsCount;
}

void ScriptableRenderContext::DrawSkybox(Camera* camera) {
    // Drawing the skybox consists of its record entry, so without a record or a camera there is
    // nothing to do.
    if (!frameRecord_ || !camera) return;
    CommandRecord& r = frameRecord_->commands.emplace_back();
    r.kind = CommandRecord::Kind::DrawSkybox;
    r.passIndex = recordPass_;
    r.phase = recordPhase_;
    RecordState(r.state);
    ++record_->commandsCount;
}

std::string SortingCriteriaText(SortingCriteria c) {
    // The named combinations are tested first, or they would come out as lists of their parts.
    if (c == SortingCriteria::CommonOpaque) return "CommonOpaque";
    if (c == SortingCriteria::CommonTransparent) return "CommonTransparent";
    if (c == SortingCriteria::None) return "None";
    static const std::pair<SortingCriteria, const char*> names[] = {
        {SortingCriteria::SortingLayer, "SortingLayer"},
        {SortingCriteria::RenderQueue, "RenderQueue"},
        {SortingCriteria::BackToFront, "BackToFront"},
        {SortingCriteria::QuantizedFrontToBack, "QuantizedFrontToBack"},
        {SortingCriteria::OptimizeStateChanges, "OptimizeStateChanges"},
        {SortingCriteria::CanvasOrder, "CanvasOrder"},
        {SortingCriteria::RendererPriority, "RendererPriority"},
    };
    std::string out;
    // Joins the names of the flags that are set, in table order: SortingLayer with RenderQueue
    // gives "SortingLayer|RenderQueue".
    for (const auto& [flag, name] : names)
        if (HasCriteria(c, flag)) out += (out.empty() ? "" : "|") + std::string(name);
    return out;
}

void DrawingSettings::SetShaderPassName(int index, ShaderTagId tag) {
    if (index < 0 || index >= kMaxShaderPasses) {
        Debug::LogError("DrawingSettings.SetShaderPassName: index " + std::to_string(index) + " is out of range");
        return;
    }
    shaderPassNames[std::size_t(index)] = tag;
    // The count covers the highest index set so far. Setting index 2 first makes it 3, so slots 0
    // and 1 are then searched with whatever they hold, and setting a lower index later does not
    // shrink it.
    shaderPassCount = std::max(shaderPassCount, index + 1);
}

}  // namespace engine
