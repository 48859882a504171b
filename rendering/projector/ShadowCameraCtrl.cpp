/*
 * Projects shadows in two stages: the camera draws the casters into _Tex, and LateUpdate queues
 * another draw of each receiver with that texture. Initialize has to come first, since it makes
 * the material, finds the camera and fills both lists from the tags; afterwards the Add and Remove
 * methods keep the lists and switch the camera. RenderProjectors combines bias, projection and
 * view into _BPV, and Render multiplies in each receiver's model matrix. A missing material,
 * camera or texture ends in no receiver draws.
 */
#include "rendering/projector/ShadowCameraCtrl.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/KEZLog.h"
#include "platform/assets/Shader.h"
#include "platform/render/Graphics.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "resources/ShaderCache.h"

namespace kez {

namespace {

constexpr std::string_view kTag = "ShadowCameraCtrl";
constexpr std::string_view kMultiplyShader = "Fast Shadow Projector/Multiply";
constexpr std::string_view kShadowShader = "Hidden/Shadow";

struct Ids {
    engine::PropertyId shadowTex = engine::Shader::PropertyToID("_ShadowTex");
    engine::PropertyId shadowColor = engine::Shader::PropertyToID("_ShadowColor");
    engine::PropertyId globalProjector = engine::Shader::PropertyToID("_GlobalProjector");
};
const Ids& ids() {
    static const Ids i;
    return i;
}

template <class T>
bool Listed(const std::vector<engine::Ref<T>>& list, const T* item) {
    return std::any_of(list.begin(), list.end(), [item](const engine::Ref<T>& r) { return r.get() == item; });
}

template <class T>
bool Unlist(std::vector<engine::Ref<T>>& list, const T* item) {
    auto it = std::find_if(list.begin(), list.end(), [item](const engine::Ref<T>& r) { return r.get() == item; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Each vector is one matrix row, so a translation sits in the fourth column; it takes four rows to
// fill the matrix.
engine::Matrix4x4 Rows(std::initializer_list<engine::Vector4> rows) {
    engine::Matrix4x4 m;
    int i = 0;
    for (const engine::Vector4& r : rows) {
        m(i, 0) = r.x;
        m(i, 1) = r.y;
        m(i, 2) = r.z;
        m(i, 3) = r.w;
        ++i;
    }
    return m;
}

// Writes the colour after all four channels have passed, so a bad array leaves the old one whole.
// Clamping comes before the narrowing to a byte: [300, -5, 0, 255] gives 255, 0, 0, 255, where a
// bare cast would turn 300 into 44.
void ReadColor32(const nlohmann::json& f, const char* key, engine::Color32& out) {
    auto it = f.find(key);
    if (it == f.end() || !it->is_array() || it->size() != 4) return;
    std::uint8_t c[4];
    for (int i = 0; i < 4; ++i) {
        const auto& v = (*it)[std::size_t(i)];
        if (!v.is_number_integer()) return;
        c[i] = std::uint8_t(std::clamp<std::int64_t>(v.get<std::int64_t>(), 0, 255));
    }
    out = engine::Color32(c[0], c[1], c[2], c[3]);
}

}  // namespace

void ShadowCameraCtrl::Initialize() {
    if (auto shader = ShaderCache::LoadShader(kMultiplyShader))
        _ProjectorMaterialShadow = std::make_shared<engine::Material>(shader);
    else
        KEZLog::Error(kTag, "no shader \"{0}\": {1} draws no projected shadows",
                      {FormatArg(std::string(kMultiplyShader)), FormatArg(gameObject()->name())});

    _ProjectorCamera = gameObject()->GetComponent<engine::Camera>();
    if (engine::Camera* cam = _ProjectorCamera.get()) {
        cam->clearFlags = engine::CameraClearFlags::SolidColor;
        cam->backgroundColor = engine::Color(1, 1, 1, 0);
        cam->orthographic = true;
        cam->SetAspect(1);
        // lowest() is the most negative float (min() would be a tiny positive one), which sorts
        // this camera ahead of those with a higher depth.
        cam->depth = std::numeric_limits<float>::lowest();
        cam->allowMSAA = false;
        cam->allowHDR = false;
        cam->useOcclusionCulling = false;
    }
    // Maps clip coordinates from -1..1 to texture coordinates 0..1: -1 gives 0, 0 gives 0.5 and 1
    // gives 1.
    _BiasMatrix = Rows({{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0, 0, 0.5f, 0.5f}, {0, 0, 0, 1}});
    _ProjectorMatrix = engine::Matrix4x4::zero();
    _MBP.Clear();
    _ShadowProjectors.clear();
    _ShadowReceivers.clear();
    // Switched off before RefreshMeshRender, whose AddProjector switches it on for the first
    // caster; disabling it afterwards would leave registered casters undrawn.
    if (engine::Camera* cam = _ProjectorCamera.get()) cam->SetEnabled(false);

    engine::Shader::SetGlobalColor(ids().shadowColor,
                                   engine::Color(_shadowColor.r, _shadowColor.g, _shadowColor.b, _shadowColor.a));
    CreateProjectorEyeTexture();
    RefreshMeshRender();
}

void ShadowCameraCtrl::CreateProjectorEyeTexture() {
    _Tex = std::make_shared<engine::RenderTexture>(1024, 1024, 0, engine::RenderTextureFormat::ARGB32);
    _Tex->SetName("ShadowTexture");
    _Tex->anisoLevel = 0;
    _Tex->filterMode = engine::FilterMode::Bilinear;
    engine::Camera* cam = _ProjectorCamera.get();
    if (cam) cam->targetTexture = _Tex;
    if (_ProjectorMaterialShadow) _ProjectorMaterialShadow->SetTexture(ids().shadowTex, _Tex);
    if (cam) cam->SetReplacementShader(ShaderCache::LoadShader(kShadowShader), "RenderType");
}

// Can be called again, as meshes already listed are passed over. It adds but does not remove, so
// an object that lost its tag stays registered.
void ShadowCameraCtrl::RefreshMeshRender() {
    for (engine::GameObject* go : engine::GameObject::FindGameObjectsWithTag("ShadowProjector"))
        AddProjector(go->GetComponent<engine::MeshFilter>());
    for (engine::GameObject* go : engine::GameObject::FindGameObjectsWithTag("ShadowReciver"))
        AddReceiver(go->GetComponent<engine::MeshFilter>());
}

void ShadowCameraCtrl::AddProjector(engine::MeshFilter* projector) {
    if (!_Tex) CreateProjectorEyeTexture();
    if (Listed(_ShadowProjectors, projector)) return;
    _ShadowProjectors.emplace_back(projector);
    if (engine::Camera* cam = _ProjectorCamera.get(); cam && !cam->enabled()) cam->SetEnabled(true);
}

void ShadowCameraCtrl::RemoveProjector(engine::MeshFilter* projector) {
    if (!Unlist(_ShadowProjectors, projector)) return;
    if (engine::Camera* cam = _ProjectorCamera.get(); cam && _ShadowProjectors.empty()) cam->SetEnabled(false);
}

void ShadowCameraCtrl::AddReceiver(engine::MeshFilter* receiver) {
    if (!Listed(_ShadowReceivers, receiver)) _ShadowReceivers.emplace_back(receiver);
}

void ShadowCameraCtrl::RemoveReceiver(engine::MeshFilter* receiver) { Unlist(_ShadowReceivers, receiver); }

void ShadowCameraCtrl::LateUpdate() {
    if (_Tex) RenderProjectors(_ProjectorCamera.get(), _ShadowProjectors, _ProjectorMaterialShadow);
}

void ShadowCameraCtrl::RenderProjectors(engine::Camera* targetCamera,
                                        const std::vector<engine::Ref<engine::MeshFilter>>& projectors,
                                        const std::shared_ptr<engine::Material>& material) {
    // The casters are drawn by the camera itself; here their list is just tested for being empty.
    if (!_Tex || projectors.empty() || _ShadowReceivers.empty() || !targetCamera || !material) return;
    const float n = targetCamera->nearClipPlane;
    const float f = targetCamera->farClipPlane;
    const float s = targetCamera->orthographicSize;
    // Written as !(s > 0) so that NaN is refused too; both tests guard the divisions below.
    if (!(s > 0) || f == n) return;
    // The aspect of 1 lets x and y share 1 / s: with s = 10, a point 5 units to the right becomes
    // 0.5, and 0.75 after the bias.
    _ProjectorMatrix = Rows({{1 / s, 0, 0, 0}, {0, 1 / s, 0, 0}, {0, 0, -2 / (f - n), 0}, {0, 0, 0, 1}});
    _ViewMatrix = targetCamera->transform()->localToWorldMatrix().inverse();
    _BPV = _BiasMatrix * _ProjectorMatrix * _ViewMatrix;
    Render(material);
}

void ShadowCameraCtrl::Render(const std::shared_ptr<engine::Material>& material) {
    if (!_Tex) return;
    const int layer = engine::LayerMask::NameToLayer("Scene");
    for (const engine::Ref<engine::MeshFilter>& receiver : _ShadowReceivers) {
        const engine::MeshFilter* filter = receiver.get();
        if (!filter || !filter->sharedMesh()) continue;
        _ModelMatrix = filter->transform()->localToWorldMatrix();
        _FinalMatrix = _BPV * _ModelMatrix;
        _MBP.Clear();
        // The receivers share one material, so each one's matrix travels in the property block. It
        // builds on _BPV as RenderProjectors last set it.
        _MBP.SetMatrix(ids().globalProjector, _FinalMatrix);
        engine::Graphics::DrawMesh(filter->sharedMesh(), _ModelMatrix, material, layer, nullptr, 0, &_MBP);
    }
}

// A component of another type throws std::bad_cast. Initialize publishes _shadowColor, so a colour
// read after it does not reach the shaders until it runs again.
void ShadowCameraCtrl::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<ShadowCameraCtrl&>(component);
    if (!f.is_object()) return;
    ReadColor32(f, "_shadowColor", c._shadowColor);
    ReadColor32(f, "_editorShaderColor", c._editorShaderColor);
}

}  // namespace kez
