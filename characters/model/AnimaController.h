#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/skinning/VosselPlayerMono.h"
#include "platform/anim/Animation.h"
#include "platform/loop/Coroutine.h"
#include "platform/math/Color.h"
#include "platform/math/Vector3.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"

namespace kez {

enum class RootType {
    Root = 0,
    Weapon = 1,
    Foot = 2,
    Waist = 3,
    Hand = 4,
    Hurt = 5,
    SP1 = 6,
    SP2 = 7,
    SP3 = 8,
    SP4 = 9
};

struct RootInfo {
    RootType rootType = RootType::Root;
    engine::Ref<engine::GameObject> go;
};

// The one face of a character model for the scripts. A full model has a
// skinned mesh renderer and a clip animation; a low model is a GPU-skinned
// mesh plus a bone-only animation on this object that keeps the skeleton,
// and with it the attachment points, in step with the GPU clip. The facade
// plays clips, sets the speed, dissolves the model out and in and finds
// attachment points by type.
class AnimaController : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AnimaController)
    AnimaController() = default;
    // A copy takes the editor values; what the facade found at start and a
    // running dissolve stay with the original.
    AnimaController(const AnimaController& other);

    std::vector<RootInfo> rootArray;
    bool lodModelPatch = false;
    engine::Ref<engine::GameObject> gpuMesh;
    engine::Ref<VosselPlayerMono> vosselPlayer;
    engine::Ref<engine::SkinnedMeshRenderer> smr;
    engine::Ref<engine::Animation> anim;
    std::map<RootType, engine::Ref<engine::GameObject>> rootDic;
    float m_dissolve_total_time = 0;
    float m_dissolve_curr_time = 0;
    engine::Color m_dissolve_color{0, 0, 0, 0};
    float m_dissolve_heightfactor = 0;
    DissolveDelegate m_dissolve_callback;

    // Whether this is a low model: one without a skinned mesh renderer.
    bool IsLowModel() const { return !smr; }

    void SetMesh(engine::GameObject* go, const std::vector<std::string>& loopStates);
    void SetLoopStates(const std::vector<std::string>& loopStates);
    // Compares only; changes nothing (no caller relies on an effect).
    void resetBoneWrapMode(const std::string& stateName, engine::WrapMode wrapMode);

    void PlayAnimation(const std::string& clipName, bool crossFade, float fadeLength);
    void PlayAnimationFroceWrap(const std::string& clipName, VosselWrapMode wrapMode, bool crossFade, float fadeLength);
    void SetAnimationSpeed(float speed);
    bool IsPlaying() const;

    void DoDissolve(float time, engine::Color dissolveColor, float heightFactor, DissolveDelegate callback);
    void DoRedissolve(float time, engine::Color dissolveColor, float heightFactor, DissolveDelegate callback);
    void StopDissolve();

    engine::GameObject* GetBone(int rootType) const;
    engine::Vector3 GetBonePosition(int rootType) const;
    engine::Vector3 GetBonePositionSafe(int rootType) const;

    void PlayBone(const std::string& clipName);
    void SetBoneAnimationSpeed(float speed);
    // The GPU player's normalized time, 0 without a player.
    float GetVosselClipTime() const;
    void SetAnimationNormalizedTime(const std::string& clipName, float time);

    // Fields: rootArray [{rootType, go: {"$node": path}}], lodModelPatch.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;

private:
    void Play(const std::string& clipName, bool forceWrap, VosselWrapMode wrapMode, bool crossFade, float fadeLength);
    void Dissolve(float fromAlpha, float toAlpha, float time, engine::Color color, float heightFactor,
                  DissolveDelegate callback);
    engine::Routine DissolveFunc(float fromAlpha, float toAlpha, float range);
    void FinishDissolve();
    void BuildRootDic();
    void TakeOwnAnimation(const std::vector<std::string>& loopStates);
    // The registered object of a type, logging `method`'s error (or warning) when none is.
    engine::GameObject* FindRoot(int rootType, const char* method, bool warning) const;
    VosselPlayer* GpuPlayer() const { return vosselPlayer ? vosselPlayer->Player() : nullptr; }
};

}  // namespace kez
