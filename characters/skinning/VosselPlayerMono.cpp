/*
 * Ties a player to a scene object: the assets and settings come from JSON or the second Init, a
 * manager shared by all components turns the assets into a resource set, and the player built on
 * that set is stepped in Update. Init builds nothing until all four assets are present, and
 * playback, dissolve or property calls made before then are dropped, not queued. OnDestroy
 * detaches the player before letting it go, then unregisters the component.
 */
#include "characters/skinning/VosselPlayerMono.h"

#include <algorithm>

#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"

namespace kez {
namespace {

const bool registered = [] {
    engine::ComponentRegistry::Register<VosselPlayerMono>(&VosselPlayerMono::ReadFields);
    return true;
}();

}  // namespace

VosselPlayerMono::VosselPlayerMono() { RegisterMessages(); }

// The player is left out of the list, so a copy does not share the source's and needs its own
// Init.
VosselPlayerMono::VosselPlayerMono(const VosselPlayerMono& other)
    : engine::Behaviour(other),
      anim(other.anim),
      mesh(other.mesh),
      mtrl(other.mtrl),
      texture(other.texture),
      defaultPlayingClipIndex(other.defaultPlayingClipIndex),
      rootMotionEnabled(other.rootMotionEnabled),
      lodEnabled(other.lodEnabled),
      jointsEnabled(other.jointsEnabled),
      cullingMode(other.cullingMode) {
    RegisterMessages();
}

VosselPlayerMono::~VosselPlayerMono() = default;

void VosselPlayerMono::RegisterMessages() {
    RegisterMessage<VosselPlayerMono>("OnCreate", &VosselPlayerMono::OnCreate);
}

VosselPlayerMonoManager& VosselPlayerMono::PlayerManager() {
    // Built at the first call, so it does not depend on the order in which files initialise their
    // globals.
    static VosselPlayerMonoManager manager;
    return manager;
}

void VosselPlayerMono::Init() {
    // A repeated call keeps the existing player; after a missing asset is supplied, Init can be
    // called again.
    if (player || !anim || !mesh || !mtrl || !texture) return;
    auto res = PlayerManager().Register(anim, mesh, mtrl, texture, this);
    if (!res) return;
    player = std::shared_ptr<VosselPlayer>(new VosselPlayer(gameObject(), res));  // from the players' pool
    player->SetRootMotionEnabled(rootMotionEnabled);
    player->SetLODEnabled(lodEnabled);
    player->SetJointsEnabled(jointsEnabled);
    player->SetCullingMode(cullingMode);
    // An asset without clips has nothing to play.
    if (!anim->clips.empty()) {
        const int last = static_cast<int>(anim->clips.size()) - 1;
        // With 3 clips, index 7 picks clip 2 and -1 picks clip 0. The emptiness check must come
        // first: last would be -1, and std::clamp is undefined when the low bound exceeds the high
        // one.
        const auto& clip = anim->clips[std::size_t(std::clamp(defaultPlayingClipIndex, 0, last))];
        if (clip) player->Play(clip->name, false, VosselWrapMode::Once);
    }
    // Takes a step of zero time now instead of waiting for the next Update.
    player->Update_Internal(0);
}

void VosselPlayerMono::Init(std::shared_ptr<VosselAnimation> a, std::shared_ptr<engine::Mesh> m,
                            std::shared_ptr<engine::Material> material, std::shared_ptr<engine::Texture> t) {
    // Checked before the assignments, so a live player's component keeps the assets it was built
    // from.
    if (player) return;
    anim = std::move(a);
    mesh = std::move(m);
    mtrl = std::move(material);
    texture = std::move(t);
    Init();
}

void VosselPlayerMono::Update() {
    // The step may end with this component destroyed: it holds its own player.
    if (const auto p = player) p->Update(engine::Time::deltaTime());
}

void VosselPlayerMono::OnDestroy() {
    // A step under way may still hold the player after the reset below; once detached, it gets
    // null from LiveRenderer.
    if (player) player->Detach();
    player.reset();
    anim.reset();
    mesh.reset();
    mtrl.reset();
    texture.reset();
    PlayerManager().Unregister(this);
}

void VosselPlayerMono::OnCreate() {
    if (player && player->res) player->res->UpdateCurrentCullingCamera(nullptr);
}

void VosselPlayerMono::PlayAnimation(const std::string& clipName, bool crossFade, float fadeLength) {
    if (!player) return;
    if (crossFade) player->CrossFade(clipName, fadeLength, false, VosselWrapMode::Once);
    else player->Play(clipName, false, VosselWrapMode::Once);
}

void VosselPlayerMono::PlayAnimationFroceWrap(const std::string& clipName, VosselWrapMode wrapMode, bool crossFade,
                                              float fadeLength) {
    if (!player) return;
    if (crossFade) player->CrossFade(clipName, fadeLength, true, wrapMode);
    else player->Play(clipName, true, wrapMode);
}

void VosselPlayerMono::SetAnimationSpeed(float speed) {
    // Update multiplies the frame time by this: at 0.5, a frame of 0.04 s steps by 0.02 s. The
    // component keeps no copy, so a speed set before Init is lost.
    if (player) player->speed = speed;
}

void VosselPlayerMono::DoDissolve(float fromAlpha, float toAlpha, float time, float heightFactor,
                                  engine::Color dissolveColor, float dissolveRange, DissolveDelegate callback) {
    // If the call ends in this component's destruction, OnDestroy resets the member, and the local
    // copy keeps the player alive until the call returns.
    if (const auto p = player)
        p->DoDissolveAnimation(fromAlpha, toAlpha, time, heightFactor, dissolveColor, dissolveRange,
                               std::move(callback));
}

void VosselPlayerMono::StopDissolve() {
    if (const auto p = player; p && p->OnDissolve()) p->CloseDissolveAnimation();
}

void VosselPlayerMono::SetPropertyColor(const std::string& propertyName, float r, float g, float b, float a) {
    if (player) player->SetPropertyColor(propertyName, r, g, b, a);
}

void VosselPlayerMono::SetPropertyFloat(const std::string& propertyName, float value) {
    if (player) player->SetPropertyFloat(propertyName, value);
}

void VosselPlayerMono::AddCullingCamera(engine::Camera* camera) {
    if (player && player->res) player->res->UpdateCurrentCullingCamera(camera);
}

// Fills members that Init reads later; a player already built does not see the change.
void VosselPlayerMono::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& m = dynamic_cast<VosselPlayerMono&>(component);
    if (!f.is_object()) return;
    using engine::ObjectTemplate;
    // A key that is present replaces the asset with whatever it resolves to; an absent one leaves
    // it.
    if (auto it = f.find("anim"); it != f.end()) m.anim = ObjectTemplate::ResolveReference<VosselAnimation>(*it);
    if (auto it = f.find("mesh"); it != f.end()) m.mesh = ObjectTemplate::ResolveReference<engine::Mesh>(*it);
    if (auto it = f.find("mtrl"); it != f.end()) m.mtrl = ObjectTemplate::ResolveReference<engine::Material>(*it);
    if (auto it = f.find("texture"); it != f.end()) m.texture = ObjectTemplate::ResolveReference<engine::Texture>(*it);
    // Stored without a range check, since Init clamps it to the clip list.
    if (auto it = f.find("defaultPlayingClipIndex"); it != f.end() && it->is_number_integer())
        m.defaultPlayingClipIndex = it->get<int>();
    for (auto [key, field] : {std::pair{"rootMotionEnabled", &m.rootMotionEnabled},
                              std::pair{"lodEnabled", &m.lodEnabled}, std::pair{"jointsEnabled", &m.jointsEnabled}})
        if (auto it = f.find(key); it != f.end() && it->is_boolean()) *field = it->get<bool>();
    if (auto it = f.find("cullingMode"); it != f.end() && it->is_number_integer()) {
        const int mode = it->get<int>();
        // Checked before the cast, so 3 or -1 leaves the mode unchanged and never becomes a value
        // outside the enum.
        if (mode >= 0 && mode <= 2) m.cullingMode = static_cast<VOsselCullingMode>(mode);
    }
}

}  // namespace kez
