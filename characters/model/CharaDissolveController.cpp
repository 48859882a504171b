/*
 * Drives a dissolve effect on a renderer's materials at two rates: the look settings go out by
 * property number when they are refreshed, while colour, centre and inverse extent are written
 * through pointers pinned inside the materials. OnEnable fetches the materials and sends the
 * settings, Update sends the frame values, and OnDestroy switches the keyword off and destroys the
 * materials it owns. Whatever changes _mats must also call ForgetFrameTargets, because the pinned
 * pointers belong to the materials they were taken from. A LowModelGPUSkinned model skips the
 * enable, validate, disable and destroy work.
 */
#include "characters/model/CharaDissolveController.h"

#include <cmath>

#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/PropertySheet.h"
#include "platform/log/Debug.h"
#include "platform/math/Vector4.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {
namespace {

// Runs during static initialisation; the variable exists only to make the registration happen.
const bool registered = [] {
    engine::ComponentRegistry::Register<CharaDissolveController>(&CharaDissolveController::ReadFields);
    return true;
}();

// Shader property numbers, looked up once.
struct DissolveIds {
    int tiling = engine::PropertyToID("_CharaDissolveTiling");
    int heightFactor = engine::PropertyToID("_CharaDissolveHeightFactor");
    int texture = engine::PropertyToID("_CharaDissolveTexture");
    int glowRange = engine::PropertyToID("_CharaDissolveGlowRange");
    int dir = engine::PropertyToID("_CharaDissolveDir");
    int color = engine::PropertyToID("_CharaDissolveColor");
    int center = engine::PropertyToID("_CharaDissolveCenter");
    int invExtent = engine::PropertyToID("_InvCharaDissolveExtent");
    int debugId = engine::PropertyToID("_DebugID");
    int distortionIntensity = engine::PropertyToID("_CharaDistortionIntensity");
    int distortionLeading = engine::PropertyToID("_CharaDistortionLeading");
};
const DissolveIds& Ids() {
    // Built on the first call, so the property lookups do not run during static initialisation of
    // this file.
    static const DissolveIds ids;
    return ids;
}

const std::string kDissolveKeyword = "_CHARA_DISSOLVE";
const std::string kDebugKeyword = "_OUTPUT_DEBUGINFO";

// The direction scaled so that its components' absolute values add up to 1;
// a zero direction is the default up rather than 0/0.
engine::Vector4 NormalisedDirection(engine::Vector3 d) {
    const float sum = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
    // Written as !(sum > 0) so that a NaN sum also gets the default; an infinite sum would
    // otherwise divide into zeros and NaN.
    if (!(sum > 0) || !std::isfinite(sum)) return {0, 1, 0, 0};
    // For example (1, -1, 2) adds up to 4 and becomes (0.25, -0.25, 0.5, 0); signs are kept.
    return {d.x / sum, d.y / sum, d.z / sum, 0};
}

// All or nothing: the length and every element's type are checked before the first write, so on
// false `out` is untouched and the caller's field keeps its value. `out` needs room for `count`
// floats.
bool ReadFloats(const nlohmann::json& f, const char* key, float* out, int count) {
    auto it = f.find(key);
    if (it == f.end() || !it->is_array() || it->size() != std::size_t(count)) return false;
    for (int i = 0; i < count; ++i)
        if (!(*it)[std::size_t(i)].is_number()) return false;
    for (int i = 0; i < count; ++i) out[i] = (*it)[std::size_t(i)].get<float>();
    return true;
}

}  // namespace

// The renderer handle, the pinned targets and the frame stamp start from their defaults, so the
// copy looks up its own. A new setting has to be added to this list by hand, or copies get its
// default value.
CharaDissolveController::CharaDissolveController(const CharaDissolveController& other)
    : engine::Behaviour(other),
      DissolveColor(other.DissolveColor),
      Alpha(other.Alpha),
      Extend(other.Extend),
      modelType(other.modelType),
      EnableDissolve(other.EnableDissolve),
      Direction(other.Direction),
      DissolveTex(other.DissolveTex),
      Tiling(other.Tiling),
      DissolveRange(other.DissolveRange),
      HeightFactor(other.HeightFactor),
      Center(other.Center),
      Distorn(other.Distorn),
      DistornIntensity(other.DistornIntensity),
      DistornLeading(other.DistornLeading),
      DebugMode(other.DebugMode) {}

// The handle is kept after the first success and looked up again once it is empty. Each failing
// call logs an error.
bool CharaDissolveController::FindRenderer() {
    if (!_renderer) _renderer = engine::Ref<engine::Renderer>(GetComponent<engine::Renderer>());
    if (_renderer) return true;
    engine::Debug::LogError("No skinned mesh renderer is available!");
    return false;
}

bool CharaDissolveController::RefreshMaterials() {
    _mats.clear();
    // Done before any return, since the pinned pointers lead into the materials just released; a
    // failed refresh then leaves an empty list and no usable targets.
    ForgetFrameTargets();
    ownsMaterials_ = false;
    if (!FindRenderer()) return false;
    _mats = _renderer->materials();
    ownsMaterials_ = true;
    if (_mats.empty()) {
        engine::Debug::LogError("Can not get material from renderer!");
        return false;
    }
    return true;
}

// Unlike UpdatePerRendererParams, this looks at neither EnableDissolve nor enabled(), so disabling
// and destroying can force the keyword off.
void CharaDissolveController::SetKeyword(bool on) {
    for (const auto& m : _mats) {
        if (!m || m->IsUnloaded()) continue;
        if (on) m->EnableKeyword(kDissolveKeyword);
        else m->DisableKeyword(kDissolveKeyword);
    }
}

void CharaDissolveController::SetupVosselMaterial(std::shared_ptr<engine::Material> mat) {
    if (!mat || mat->IsUnloaded()) {
        engine::Debug::LogError("Please assign a valid material");
        return;
    }
    // An unusable material has returned above, leaving the current list in use.
    _mats.assign(1, std::move(mat));
    // Needed even when the list already had one entry: the count stays 1, but the pinned address
    // is the old material's.
    ForgetFrameTargets();
    // Keeps OnDestroy from destroying a material that others may still use.
    ownsMaterials_ = false;
    UpdatePerRendererParams();
}

void CharaDissolveController::AutoMeasureExtend() {
    if (!FindRenderer()) return;
    const engine::Bounds b = _renderer->bounds();
    Center = b.center;
    Extend = b.extents;
}

void CharaDissolveController::EnableDebugHeight() {
    RefreshMaterials();
    const int debugId = Ids().debugId;
    for (const auto& m : _mats) {
        if (!m || m->IsUnloaded()) continue;
        // The keyword is enabled only while the dissolve is on, but the debug number below is
        // written either way.
        if (EnableDissolve) m->EnableKeyword(kDebugKeyword);
        m->SetFloat(debugId, 24);
    }
}

void CharaDissolveController::DisableDebugHeight() {
    RefreshMaterials();
    if (!EnableDissolve) return;
    for (const auto& m : _mats)
        if (m && !m->IsUnloaded()) m->DisableKeyword(kDebugKeyword);
}

void CharaDissolveController::OnValidate() {
    if (!HandlesMaterials()) return;
    // Comes first so that both senders work on the current list; it also marks the targets stale,
    // so the frame update pins them afresh.
    RefreshMaterials();
    UpdatePerRendererParams();
    UpdatePerFrameParams();
}

void CharaDissolveController::UpdatePerRendererParams() {
    const DissolveIds& ids = Ids();
    // With the component disabled or the dissolve off, the keyword is cleared but the values below
    // are still written, ready for when it returns.
    const bool on = EnableDissolve && enabled();
    const engine::Vector4 dir = NormalisedDirection(Direction);
    const bool lowModel = modelType != ModelType::HighModel;
    for (const auto& m : _mats) {
        if (!m || m->IsUnloaded()) continue;
        if (on) m->EnableKeyword(kDissolveKeyword);
        else m->DisableKeyword(kDissolveKeyword);
        m->SetVector(ids.dir, dir);
        m->SetVector(ids.tiling, {Tiling.x, Tiling.y, 0, 0});
        m->SetFloat(ids.heightFactor, HeightFactor);
        m->SetTexture(ids.texture, DissolveTex);
        m->SetFloat(ids.glowRange, DissolveRange);
        // The high model gets no distortion values; both low types do.
        if (!lowModel) continue;
        if (Distorn) {
            m->SetFloat(ids.distortionIntensity, DistornIntensity);
            m->SetFloat(ids.distortionLeading, DistornLeading);
        } else {
            // Only the intensity is zeroed; the leading value stays as last set.
            m->SetFloat(ids.distortionIntensity, 0);
        }
    }
}

void CharaDissolveController::TakeFrameTargets() {
    const DissolveIds& ids = Ids();
    // SendFrameValues writes v[0], v[1] and v[2] in this same order, so the two must change
    // together.
    const int frameIds[3] = {ids.color, ids.center, ids.invExtent};
    // FrameTargets() chooses the array by this count, so it must agree with the size test below.
    // Three materials fit in _nearTargets; with four, all four go to _farTargets and none stay
    // near.
    _frameTargetCount = std::uint32_t(_mats.size());
    _farTargets.clear();
    if (_mats.size() > kNearTargets) _farTargets.resize(_mats.size());
    FrameTarget* targets = _mats.size() > kNearTargets ? _farTargets.data() : _nearTargets;
    for (std::size_t i = 0; i < _mats.size(); ++i) {
        engine::Vector4* values[3] = {nullptr, nullptr, nullptr};
        if (_mats[i] && !_mats[i]->IsUnloaded()) _mats[i]->PinVectors(frameIds, values);
        // Only the first address is kept, as the other two values follow it in memory. It stays
        // null for a skipped material, and the sender passes over null.
        targets[i] = values[0];
    }
    // After every material: pinning one material's values moves none of another's.
    _frameTargetsEpoch = engine::PinnedLayout::epoch();
    _frameTargetsStale = false;
}

engine::Renderer* CharaDissolveController::RendererForFrame() {
    // An unchanged count means no handle was cleared, so the raw pointer is still good. A null
    // result is never reused, so a missing renderer is searched for on each call.
    if (_rendererSeen && _rendererSeenAt == engine::ObjectLife::clears()) return _rendererSeen;
    _rendererSeen = FindRenderer() ? _renderer.get() : nullptr;
    _rendererSeenAt = engine::ObjectLife::clears();
    return _rendererSeen;
}

void CharaDissolveController::UpdatePerFrameParamsLooking() {
    // Cleared first so that a frame without a renderer sends the next one back here instead of
    // down the inline path.
    _frameReady = false;
    engine::Renderer* renderer = RendererForFrame();
    if (!renderer) return;
    const engine::Bounds b = renderer->bounds();
    // Taken again only when needed, so no search and no allocation once steady.
    if (_frameTargetsStale || _frameTargetsEpoch != engine::PinnedLayout::epoch()) TakeFrameTargets();
    SendFrameValues(b);
    // Read after the targets are taken, so an epoch change caused by pinning is already counted
    // and the next frame can go inline.
    _frameStamp = FrameStamp();
    _frameReady = true;
}

void CharaDissolveController::OnEnable() {
    if (!HandlesMaterials()) return;
    RefreshMaterials();
    if (EnableDissolve) UpdatePerRendererParams();
}

void CharaDissolveController::Update() {
    // Not limited by HandlesMaterials(): a GPU-skinned model also sends its frame values here once
    // SetupVosselMaterial has filled the list.
    if (!FindRenderer() || _mats.empty() || !EnableDissolve) return;
    UpdatePerFrameParams();
}

void CharaDissolveController::OnDisable() {
    if (HandlesMaterials()) SetKeyword(false);
}

void CharaDissolveController::OnDestroy() {
    if (!HandlesMaterials()) return;
    // Before the list is dropped, because a material that was handed in lives on and would keep
    // the keyword.
    SetKeyword(false);
    if (ownsMaterials_)
        for (auto it = _mats.rbegin(); it != _mats.rend(); ++it) engine::Object::Destroy(it->get());
    _mats.clear();
    ForgetFrameTargets();
    ownsMaterials_ = false;
}

// A field that is missing or of the wrong type keeps its present value.
void CharaDissolveController::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<CharaDissolveController&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("modelType"); it != f.end() && it->is_number_integer()) {
        const int type = it->get<int>();
        // A type of 3 or -1 is ignored, so the cast yields only named enumerators.
        if (type >= 0 && type <= 2) c.modelType = static_cast<ModelType>(type);
    }
    for (auto [key, field] : {std::pair{"EnableDissolve", &c.EnableDissolve}, std::pair{"Distorn", &c.Distorn},
                              std::pair{"DebugMode", &c.DebugMode}})
        if (auto it = f.find(key); it != f.end() && it->is_boolean()) *field = it->get<bool>();
    for (auto [key, field] :
         {std::pair{"DissolveRange", &c.DissolveRange}, std::pair{"Alpha", &c.Alpha},
          std::pair{"HeightFactor", &c.HeightFactor}, std::pair{"DistornIntensity", &c.DistornIntensity},
          std::pair{"DistornLeading", &c.DistornLeading}})
        if (auto it = f.find(key); it != f.end() && it->is_number()) *field = it->get<float>();
    for (auto [key, field] :
         {std::pair{"Direction", &c.Direction}, std::pair{"Center", &c.Center}, std::pair{"Extend", &c.Extend}})
        if (float v[3]; ReadFloats(f, key, v, 3)) *field = engine::Vector3(v[0], v[1], v[2]);
    if (float v[2]; ReadFloats(f, "Tiling", v, 2)) c.Tiling = engine::Vector2(v[0], v[1]);
    if (float v[4]; ReadFloats(f, "DissolveColor", v, 4)) c.DissolveColor = engine::Color(v[0], v[1], v[2], v[3]);
    // Being present is enough here: the texture is replaced by whatever the reference resolves to.
    if (auto it = f.find("DissolveTex"); it != f.end())
        c.DissolveTex = engine::ObjectTemplate::ResolveReference<engine::Texture>(*it);
}

}  // namespace kez
