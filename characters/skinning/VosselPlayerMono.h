#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "characters/skinning/VosselPlayer.h"
#include "characters/skinning/VosselPlayerMonoManager.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// The scene component of a GPU-skinned model: registers with the shared
// resources when it starts, owns its player and steps it every frame.
class VosselPlayerMono : public engine::Behaviour {
public:
    ENGINE_COMPONENT(VosselPlayerMono)
    VosselPlayerMono();
    // A copy (template instantiation) takes the editor values, not the player.
    VosselPlayerMono(const VosselPlayerMono& other);
    ~VosselPlayerMono() override;

    std::shared_ptr<VosselAnimation> anim;
    std::shared_ptr<engine::Mesh> mesh;
    std::shared_ptr<engine::Material> mtrl;
    std::shared_ptr<engine::Texture> texture;
    int defaultPlayingClipIndex = 0;
    bool rootMotionEnabled = false;
    bool lodEnabled = false;
    bool jointsEnabled = false;
    VOsselCullingMode cullingMode = VOsselCullingMode::CullUpdateTransforms;
    std::shared_ptr<VosselPlayer> player;

    // The one manager of the process.
    static VosselPlayerMonoManager& PlayerManager();

    void Init();
    void Init(std::shared_ptr<VosselAnimation> anim, std::shared_ptr<engine::Mesh> mesh,
              std::shared_ptr<engine::Material> mtrl, std::shared_ptr<engine::Texture> texture);
    void DeletePlayer() {}
    void Update_Editor(float) {}
    void OnDiscreate() {}
    // The object pool's "OnCreate": the set picks its culling camera again.
    void OnCreate();

    void PlayAnimation(const std::string& clipName, bool crossFade, float fadeLength);
    void PlayAnimationFroceWrap(const std::string& clipName, VosselWrapMode wrapMode, bool crossFade, float fadeLength);
    void SetAnimationSpeed(float speed);
    bool IsPlaying() const { return player && player->IsPlaying(); }
    void DoDissolve(float fromAlpha, float toAlpha, float time, float heightFactor, engine::Color dissolveColor,
                    float dissolveRange, DissolveDelegate callback);
    void StopDissolve();
    void SetPropertyColor(const std::string& propertyName, float r, float g, float b, float a);
    void SetPropertyFloat(const std::string& propertyName, float value);
    void AddCullingCamera(engine::Camera* camera);

    VosselPlayer* Player() const { return player.get(); }
    bool JointsEnabled() const { return jointsEnabled; }
    void SetJointsEnabled(bool on) { jointsEnabled = on; }

    // Fields: anim, mesh, mtrl, texture (asset references),
    // defaultPlayingClipIndex, rootMotionEnabled, lodEnabled, jointsEnabled,
    // cullingMode (0, 1, 2).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override { Init(); }
    void Update() override;
    void OnDestroy() override;

private:
    void RegisterMessages();
};

}  // namespace kez
