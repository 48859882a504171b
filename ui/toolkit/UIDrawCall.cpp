/*
 * Draws one batch of a panel's quads by turning its vertex, uv and colour lists into a mesh and a
 * material of its own. SetKey records what the batch draws with and marks the material stale;
 * UpdateGeometry rebuilds it when needed and then fills the mesh. Four vertices make a quad, so
 * one index list serves all draw calls. UpdateClipping hands the clip regions of the panel and its
 * parents to the shader. Live draw calls are listed from construction to destruction.
 */
#include "ui/toolkit/UIDrawCall.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/ext/HierarchyText.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/CachedGeometries.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UIPanel.h"

namespace kez {

namespace {

// Reaching this count logs an error; the geometry is still passed on to the mesh.
constexpr int kTooManyVertices = 65000;

// Raw pointers without ownership: the constructor adds a draw call and the destructor takes it
// out.
std::vector<UIDrawCall*>& Active() {
    static std::vector<UIDrawCall*> list;
    return list;
}

// Limits the dump of the panel's hierarchy to one until Reset, while the short error is logged at
// each oversized update.
bool& TreeLogged() {
    static bool logged = false;
    return logged;
}

const bool kResetRegistered = engine::ResetList::Add("UIDrawCall", &UIDrawCall::Reset);

// A float as the scripts' runtime prints it: "NaN", "Infinity", or the
// shortest text that reads back the same.
std::string FloatText(float v) {
    // std::to_chars would write "nan" and "inf", so these values are handled first.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

bool Finite(const engine::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The shader name a clipped variant is made from: no "Hidden/" prefix, no
// soft-clip suffix, no trailing clip count.
std::string BaseShaderName(std::string name) {
    // For example, "Hidden/A/B 2" and "A/B (SoftClip)" both become "A/B". Just a single digit from
    // 1 to 9 after a space counts as a clip count, so "A/B 0" and "A/B 12" stay whole.
    if (name.starts_with("Hidden/")) name.erase(0, 7);
    if (const auto at = name.find(" (SoftClip)"); at != std::string::npos) name.erase(at, 11);
    if (name.size() > 2 && name[name.size() - 2] == ' ' && name.back() > '0' && name.back() <= '9')
        name.resize(name.size() - 2);
    return name;
}

// Four indices' worth of quads for n vertices in the shared list.
void GrowIndices(PELORAND::DataStructures::VaryingIntList& list, int vertexCount) {
    // The integer division drops an incomplete quad: 10 vertices hold 2 quads and need 12 indices.
    const int needed = vertexCount / 4 * 6;
    if (list.size() >= needed) return;
    list.MakeLargerThan(needed);
    // Continues at the first vertex that has no quad yet. Growing from 6 indices to 12 starts at v
    // = 4 and adds 4, 5, 6, 6, 7, 4.
    for (int v = list.size() / 6 * 4; list.size() < needed; v += 4) {
        list.Add(v);
        list.Add(v + 1);
        list.Add(v + 2);
        list.Add(v + 2);
        list.Add(v + 3);
        list.Add(v);
    }
}

}  // namespace

UIDrawCall::UIDrawCall(UIPanel& manager) : manager_(&manager), name_(manager.name()) { Active().push_back(this); }

UIDrawCall::~UIDrawCall() {
    ReleaseBuffers();
    std::erase(Active(), this);
}

const std::vector<UIDrawCall*>& UIDrawCall::activeList() { return Active(); }

PELORAND::DataStructures::VaryingIntList& UIDrawCall::sharedIndices() {
    static PELORAND::DataStructures::VaryingIntList list;
    return list;
}

// Leaves the list of live draw calls alone, since they remove themselves when destroyed.
void UIDrawCall::Reset() {
    TreeLogged() = false;
    sharedIndices().Release();
}

void UIDrawCall::SetKey(std::shared_ptr<engine::Material> material, std::shared_ptr<engine::Texture> texture,
                        std::shared_ptr<engine::Shader> shaderOverride, bool stencilClip, bool stencilClear) {
    // An unchanged key returns early, which spares a material rebuild. A changed one just sets the
    // flag, and UpdateGeometry does the work.
    if (Matches(material.get(), texture.get(), shaderOverride.get(), stencilClip, stencilClear)) return;
    baseMaterial = std::move(material);
    mainTexture = std::move(texture);
    shader = std::move(shaderOverride);
    mStencilClip = stencilClip;
    mStencilClear = stencilClear;
    rebuildMat_ = true;
}

void UIDrawCall::SetRenderQueue(int queue) {
    // Compares the material's own queue as well, so a queue changed directly on the material is
    // put back. Before a material exists the value is kept for CreateMaterial.
    if (renderQueue_ == queue && dynamicMat_ && dynamicMat_->rawRenderQueue() == queue) return;
    renderQueue_ = queue;
    if (dynamicMat_) dynamicMat_->SetRenderQueue(queue);
}

// The override goes before the material's shader. With base "A/B", two clip regions load
// "Hidden/A/B 2"; one region tries "Hidden/A/B 1" and then "A/B (SoftClip)". If neither these nor
// the fallback load, the given shader is returned, which may be null.
std::shared_ptr<engine::Shader> UIDrawCall::PickShader() const {
    std::shared_ptr<engine::Shader> given = shader ? shader : (baseMaterial ? baseMaterial->shader : nullptr);
    const std::string givenName = given ? given->ShaderName() : kFallbackShader;
    // The stencil clip shader does its own clipping.
    if (givenName == kStencilClipShader) return given;
    const auto load = [](const std::string& n) { return ToolkitHooks::Get().LoadShader(n); };
    const std::string base = BaseShaderName(givenName);
    std::shared_ptr<engine::Shader> picked;
    if (clipCount_ > 0) {
        picked = load("Hidden/" + base + " " + std::to_string(clipCount_));
        if (!picked && clipCount_ == 1) picked = load(base + " (SoftClip)");
    } else {
        picked = load(base);
    }
    if (!picked) picked = load(kFallbackShader);
    return picked ? picked : given;
}

void UIDrawCall::CreateMaterial() {
    rebuildMat_ = false;
    // Recorded before PickShader and UpdateClipping, which both read it, and compared later to
    // notice that the panel's clipping changed.
    clipCount_ = manager_->clipCount();
    // Works on a copy, so the stencil, queue and clip values set here do not reach the base
    // material that others may share.
    dynamicMat_ =
        baseMaterial ? std::make_shared<engine::Material>(*baseMaterial) : std::make_shared<engine::Material>();
    dynamicMat_->SetName("[UI] " + (baseMaterial ? baseMaterial->name() : std::string(kFallbackShader)));
    dynamicMat_->shader = PickShader();
    if (mainTexture) dynamicMat_->SetMainTexture(mainTexture);
    if (mStencilClip) {
        dynamicMat_->SetInt("_Stencil", 1);
        dynamicMat_->SetInt("_StencilComp", 3);  // equal
    } else if (mStencilClear) {
        dynamicMat_->SetInt("_Stencil", 0);
        dynamicMat_->SetInt("_StencilComp", 8);  // always
        dynamicMat_->SetInt("_StencilOp", 2);    // replace
    } else {
        dynamicMat_->SetInt("_StencilOp", 0);  // keep
    }
    dynamicMat_->SetRenderQueue(renderQueue_);
    UpdateClipping();
}

void UIDrawCall::UpdateClipping() {
    if (!dynamicMat_ || clipCount_ <= 0) return;
    int i = 0;
    // Slot 0 is the nearest clipping panel, starting with this one and going up. Panels without
    // clipping use no slot.
    for (UIPanel* p = manager_; p && i < clipCount_; p = p->parentPanel()) {
        if (!p->hasClipping()) continue;
        // The region in this draw call's (its panel's) space, as the shader maps it to -1..1.
        const engine::Vector4 r = p->finalClipRegion();
        const engine::Vector3 centre =
            manager_->worldToLocal().MultiplyPoint3x4(p->transform()->TransformPoint({r.x, r.y, 0}));
        // The floor keeps a region of zero size from dividing by zero below.
        const float hw = std::max(r.z * 0.5f, 0.001f);
        const float hh = std::max(r.w * 0.5f, 0.001f);
        // Offset first, then scale. A region centred at x 100 and 200 wide has hw 100, giving -1
        // and 0.01: x 0 maps to -1 and x 200 to 1.
        dynamicMat_->SetVector("_ClipRange" + std::to_string(i), {-centre.x / hw, -centre.y / hh, 1 / hw, 1 / hh});
        ++i;
    }
}

void UIDrawCall::UpdateGeometry() {
    const int n = int(verts.size());
    if (n >= kTooManyVertices) {
        engine::Debug::LogError("Too many vertices on one panel: " + std::to_string(n));
        if (!TreeLogged()) {
            TreeLogged() = true;
            std::string text = "TooManyVert:\n" + HierarchyText::GetHierarchyPath(manager_->transform());
            HierarchyText::PrintHierarchyTree(*manager_->gameObject(), 0, text);
            engine::Debug::LogError(text);
        }
    }
    // The clip count is checked too because a panel can gain or lose clipping without a new key.
    if (rebuildMat_ || !dynamicMat_ || clipCount_ != manager_->clipCount()) CreateMaterial();
    if (!mesh_) {
        mesh_ = std::make_shared<engine::Mesh>();
        mesh_->SetName("[UI] " + name_);
    }
    // A smaller vertex list is refused while the old indices point past it.
    if (n < mesh_->vertexCount()) mesh_->CopyTriangles({}, 0, false);
    // Stops at the first list the mesh refuses, and the triangles are then not written either.
    bool written = mesh_->CopyVertices(verts) && mesh_->CopyUVs(0, uvs) && mesh_->CopyColors(cols);
    if (written) {
        auto& indices = sharedIndices();
        GrowIndices(indices, n);
        const int k = n / 4 * 6;
        if (k == 0) {
            written = mesh_->CopyTriangles({}, 0, true);
        } else {
            // The shared list may be longer than this mesh needs, so its length is set to k for
            // the copy and then put back. For 8 vertices k is 12.
            const std::uint64_t remembered = indices.OriginalLength();
            indices.AsArrayOfLength(std::uint64_t(k));
            written = mesh_->CopyTriangles(indices.ToArray(), 0, true);
            indices.AsArrayOfLength(remembered);
        }
    }
    // The mesh logged why it refused the write; name the vertex that is not a number.
    if (!written) ReportInvalidVertices();
}

void UIDrawCall::ReportInvalidVertices() const {
    const auto bad = std::find_if(verts.begin(), verts.end(), [](const engine::Vector3& v) { return !Finite(v); });
    // With all positions finite the refusal had another cause, and nothing is added to the mesh's
    // own log.
    if (bad == verts.end()) return;
    const engine::Vector3 v = *bad;
    engine::Debug::LogError("Invalid vertice in " + manager_->name() + "\npos x:" + FloatText(v.x) +
                            ",y:" + FloatText(v.y) + ",z:" + FloatText(v.z) + "\nvL:" + std::to_string(verts.size()) +
                            ", uvL:" + std::to_string(uvs.size()) + ", colL:" + std::to_string(cols.size()) +
                            ",invalidIndex:" + std::to_string(bad - verts.begin()));
}

void UIDrawCall::ReleaseBuffers() {
    CachedGeometries::Push(verts);
    CachedGeometries::Push(uvs);
    CachedGeometries::Push(cols);
}

}  // namespace kez
