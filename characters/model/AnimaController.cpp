/*
 * Plays clips, dissolves the model and finds attachment points, taking one of two paths by whether
 * smr is set. A low model hands clips and dissolves to the GPU player and then puts the bone
 * animation at the player's time. A full model plays the clip on its own animation and dissolves
 * in a coroutine that works on the m_dissolve fields. Attachment points come from rootDic on both
 * paths, so that map has to be built before they are asked for.
 */
#include "characters/model/AnimaController.h"

#include <algorithm>

#include "characters/model/CharaDissolveController.h"
#include "core/KEZLog.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"

namespace kez {
namespace {

const bool registered = [] {
    engine::ComponentRegistry::Register<AnimaController>(&AnimaController::ReadFields);
    return true;
}();

constexpr const char* kTag = "AnimaController";
constexpr const char* kDissolveRoutine = "DissolveFunc";
constexpr float kDissolveRange = 0.1f;

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The engine's text form of an object: its name and type.
std::string Describe(const engine::Object& o) { return o.name() + " (" + std::string(o.GetTypeName()) + ")"; }

// The callback is moved out and the field emptied before the call, so a callback that starts
// another dissolve can store its own callback in the same field without losing it afterwards.
void CallOnce(DissolveDelegate& callback) {
    if (!callback) return;
    const DissolveDelegate call = std::move(callback);
    callback = nullptr;
    call();
}

}  // namespace

AnimaController::AnimaController(const AnimaController& other)
    : engine::Behaviour(other), rootArray(other.rootArray), lodModelPatch(other.lodModelPatch) {}

// IsLowModel answers by smr, so while that is still empty a full model takes the low path as well.
void AnimaController::Start() {
    BuildRootDic();
    anim = engine::Ref<engine::Animation>(GetComponent<engine::Animation>());
    smr = engine::Ref<engine::SkinnedMeshRenderer>(gameObject()->GetComponentInChildren<engine::SkinnedMeshRenderer>());
}

// The map copies the references out of rootArray and does not follow later changes to it, which is
// why SetMesh and SetLoopStates build it again. Of two entries with the same type the later wins.
void AnimaController::BuildRootDic() {
    rootDic.clear();
    for (const RootInfo& info : rootArray) rootDic[info.rootType] = info.go;
}

// Keeps an animation it already has and looks for one only when there is none. States outside the
// list keep their wrap mode; none is ever set back from looping here.
void AnimaController::TakeOwnAnimation(const std::vector<std::string>& loopStates) {
    if (!anim) anim = engine::Ref<engine::Animation>(GetComponent<engine::Animation>());
    if (!anim) return;
    for (const auto& state : anim->states())
        if (Contains(loopStates, state->name())) state->SetWrapMode(engine::WrapMode::Loop);
}

void AnimaController::SetMesh(engine::GameObject* go, const std::vector<std::string>& loopStates) {
    gpuMesh = engine::Ref<engine::GameObject>(go);
    vosselPlayer = engine::Ref<VosselPlayerMono>(go ? go->GetComponent<VosselPlayerMono>() : nullptr);
    if (vosselPlayer && !vosselPlayer->player) vosselPlayer->Init();
    // Looked up afresh even when one is known, since TakeOwnAnimation would keep the old one. smr
    // is left alone, so setting a mesh does not turn a full model into a low one.
    anim = engine::Ref<engine::Animation>(GetComponent<engine::Animation>());
    TakeOwnAnimation(loopStates);
    BuildRootDic();
    if (lodModelPatch && go) go->transform()->SetLocalScale(engine::Vector3::one());
}

void AnimaController::SetLoopStates(const std::vector<std::string>& loopStates) {
    TakeOwnAnimation(loopStates);
    BuildRootDic();
}

void AnimaController::resetBoneWrapMode(const std::string& stateName, engine::WrapMode) {
    if (!anim) return;
    for (const auto& state : anim->states())
        if (state->name() == stateName) break;
}

void AnimaController::PlayAnimation(const std::string& clipName, bool crossFade, float fadeLength) {
    // With forceWrap false the wrap mode given here goes unused.
    Play(clipName, false, VosselWrapMode::Once, crossFade, fadeLength);
}

void AnimaController::PlayAnimationFroceWrap(const std::string& clipName, VosselWrapMode wrapMode, bool crossFade,
                                             float fadeLength) {
    Play(clipName, true, wrapMode, crossFade, fadeLength);
}

void AnimaController::Play(const std::string& clipName, bool forceWrap, VosselWrapMode wrapMode, bool crossFade,
                           float fadeLength) {
    if (clipName.empty()) return;
    if (IsLowModel()) {
        if (vosselPlayer) {
            if (forceWrap) vosselPlayer->PlayAnimationFroceWrap(clipName, wrapMode, crossFade, fadeLength);
            else vosselPlayer->PlayAnimation(clipName, crossFade, fadeLength);
        }
        // A clip the bone-only animation lacks has no state to put in step.
        if (anim && anim->GetState(clipName)) {
            // The GPU player has to be started first, because its time is read next: if it stands
            // at 0.25, the bone state is set to 0.25 too. Without a player that time is 0. The
            // bones switch at once even when the GPU clip fades over.
            PlayBone(clipName);
            SetAnimationNormalizedTime(clipName, GetVosselClipTime());
        }
        return;
    }
    // From here on the model is a full one, and the clip plays with whatever wrap mode its state
    // has: forceWrap and wrapMode have no effect on this path.
    if (!anim) return;
    if (crossFade) anim->CrossFade(clipName, fadeLength);
    else anim->Play(clipName);
}

void AnimaController::PlayBone(const std::string& clipName) {
    if (anim) anim->Play(clipName);
}

// Sets every state, playing or not, so the speed does not depend on which clip is running.
void AnimaController::SetBoneAnimationSpeed(float speed) {
    if (!anim) return;
    for (const auto& state : anim->states()) state->SetSpeed(speed);
}

float AnimaController::GetVosselClipTime() const {
    const VosselPlayer* p = GpuPlayer();
    return p ? p->NormalizedTime() : 0;
}

void AnimaController::SetAnimationNormalizedTime(const std::string& clipName, float time) {
    if (!anim) return;
    if (engine::AnimationState* state = anim->GetState(clipName)) state->SetNormalizedTime(time);
}

void AnimaController::SetAnimationSpeed(float speed) {
    // A low model needs the speed on both sides, or the attachment points would drift away from
    // the GPU clip.
    if (IsLowModel() && vosselPlayer) vosselPlayer->SetAnimationSpeed(speed);
    SetBoneAnimationSpeed(speed);
}

// For a low model only the GPU player decides; the bone animation may still be running when this
// is false.
bool AnimaController::IsPlaying() const {
    if (IsLowModel()) return vosselPlayer && vosselPlayer->IsPlaying();
    return anim && anim->isPlaying();
}

void AnimaController::DoDissolve(float time, engine::Color dissolveColor, float heightFactor,
                                 DissolveDelegate callback) {
    // Alpha goes from 1 down to 0, so the model dissolves out; DoRedissolve takes it from 0 back
    // to 1.
    Dissolve(1, 0, time, dissolveColor, heightFactor, std::move(callback));
}

void AnimaController::DoRedissolve(float time, engine::Color dissolveColor, float heightFactor,
                                   DissolveDelegate callback) {
    Dissolve(0, 1, time, dissolveColor, heightFactor, std::move(callback));
}

void AnimaController::Dissolve(float fromAlpha, float toAlpha, float time, engine::Color color, float heightFactor,
                               DissolveDelegate callback) {
    if (IsLowModel()) {
        // Without a player nothing would ever call back: scripts waiting on
        // the callback go on at once.
        if (!GpuPlayer()) {
            CallOnce(callback);
            return;
        }
        vosselPlayer->DoDissolve(fromAlpha, toAlpha, time, heightFactor, color, kDissolveRange, std::move(callback));
        return;
    }
    if (!anim) {
        CallOnce(callback);
        return;
    }
    // DissolveFunc reads these fields as it runs, so they are set before it starts. A dissolve
    // still running gives way to the new one, and the callback it had is replaced without being
    // called.
    m_dissolve_total_time = time;
    m_dissolve_heightfactor = heightFactor;
    m_dissolve_color = color;
    m_dissolve_callback = std::move(callback);
    m_dissolve_curr_time = 0;
    StopCoroutine(kDissolveRoutine);
    StartCoroutine(kDissolveRoutine, DissolveFunc(fromAlpha, toAlpha, kDissolveRange));
}

engine::Routine AnimaController::DissolveFunc(float fromAlpha, float toAlpha, float range) {
    engine::Ref<CharaDissolveController> controller(smr ? smr->gameObject()->GetComponent<CharaDissolveController>()
                                                        : nullptr);
    if (controller) {
        controller->DissolveColor = m_dissolve_color;
        controller->DissolveRange = range;
        // The engine's fixed step, not the frame time: the dissolve takes a
        // fixed number of frames whatever the frame rate.
        while (m_dissolve_curr_time <= m_dissolve_total_time && controller) {
            // Time moves on before alpha is worked out, so the first frame already shows a change.
            // With a total of 0.5 and a step of 0.25, a dissolve out gives alpha 0.5, then 0, then
            // 0 once more: the loop runs again at equality and the clamp holds t at 1.
            m_dissolve_curr_time += engine::Time::fixedDeltaTime();
            // A total of 0 would divide by zero; instead its single pass goes straight to the
            // target alpha.
            const float t =
                m_dissolve_total_time > 0 ? std::clamp(m_dissolve_curr_time / m_dissolve_total_time, 0.0f, 1.0f) : 1.0f;
            controller->Alpha = fromAlpha + (toAlpha - fromAlpha) * t;
            // The controller may be destroyed during this wait, so the loop tests it again before
            // each pass and otherwise ends early.
            co_await engine::NextFrame();
        }
    }
    // Outside the branch on purpose of the callback: it is called even when there is no controller
    // and nothing was faded.
    FinishDissolve();
}

void AnimaController::FinishDissolve() { CallOnce(m_dissolve_callback); }

void AnimaController::StopDissolve() {
    if (IsLowModel()) {
        if (vosselPlayer) vosselPlayer->StopDissolve();
        return;
    }
    // The routine is stopped before the callback runs, since the callback may start a new dissolve
    // under the same name, which a later stop would end. Alpha stays where it was, and with no
    // dissolve pending nothing is called.
    StopCoroutine(kDissolveRoutine);
    FinishDissolve();
}

engine::GameObject* AnimaController::FindRoot(int rootType, const char* method, bool warning) const {
    // A type that is listed but has no object counts as missing, as does a number outside
    // RootType.
    if (auto it = rootDic.find(static_cast<RootType>(rootType)); it != rootDic.end() && it->second)
        return it->second.get();
    const std::string text = std::string("[AnimaController.") + method +
                             "] Cant find root by type:" + std::to_string(rootType) + " go: " + Describe(*gameObject());
    if (warning) KEZLog::Warning(kTag, text);
    else KEZLog::Error(kTag, "{0}", {FormatArg(text)});
    return nullptr;
}

engine::GameObject* AnimaController::GetBone(int rootType) const { return FindRoot(rootType, "GetBone", false); }

engine::Vector3 AnimaController::GetBonePosition(int rootType) const {
    const engine::GameObject* go = FindRoot(rootType, "GetBonePosition", false);
    // Without the attachment point the model's own position stands in, so callers always get a
    // usable place.
    return (go ? go : gameObject())->transform()->position();
}

engine::Vector3 AnimaController::GetBonePositionSafe(int rootType) const {
    // Gives the same position as GetBonePosition and differs only in logging a missing point as a
    // warning; the log text names GetBonePosition in both cases.
    const engine::GameObject* go = FindRoot(rootType, "GetBonePosition", true);
    return (go ? go : gameObject())->transform()->position();
}

void AnimaController::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AnimaController&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("lodModelPatch"); it != f.end() && it->is_boolean()) c.lodModelPatch = it->get<bool>();
    auto it = f.find("rootArray");
    if (it == f.end() || !it->is_array()) return;
    // The slots are made first so that each callback can fill its own by index. An entry without a
    // whole-number rootType stays at RootType::Root.
    c.rootArray.assign(it->size(), RootInfo{});
    AnimaController* self = &c;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const nlohmann::json& entry = (*it)[i];
        if (!entry.is_object()) continue;
        if (auto t = entry.find("rootType"); t != entry.end() && t->is_number_integer())
            c.rootArray[i].rootType = static_cast<RootType>(t->get<int>());
        // The reference is delivered through a callback, so BuildRootDic picks it up only if it
        // runs after that. Anything but a game object gives a null reference.
        if (auto g = entry.find("go"); g != entry.end())
            engine::ObjectTemplate::ResolveObjectReference(*g, [self, i](engine::Object* o) {
                self->rootArray[i].go = engine::Ref<engine::GameObject>(dynamic_cast<engine::GameObject*>(o));
            });
    }
}

}  // namespace kez
