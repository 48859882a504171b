/*
 * Keeps what the models of one baked character share and refreshes it once per frame, however many
 * models ask. Refresh moves the culling spheres, advances the looping clock and writes the shared
 * values to the material copies, while UpdatePlayingData puts a model's own frame, root motion and
 * cross-fade into its property block. The culling group reports back through
 * OnCullingStateChanged, which sets visibility and the distance mesh. Spheres, cached transforms
 * and step addresses follow the order of `players`, so that list must be changed before
 * AddCullingBounds or RemoveCullingBounds is called.
 */
#include "characters/skinning/VosselPlayerResources.h"

#include <algorithm>

#include "characters/skinning/VosselPlayer.h"
#include "characters/skinning/VosselPlayerMono.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {

using engine::Material;
using engine::PropertyToID;

std::string VosselPlayerResources::lowQualityKeyword = "_VOSSEL_LOW_QUALITY";
int VosselPlayerResources::shaderPropID_Vossel_TextureMatrix = -1;
int VosselPlayerResources::shaderPropID_Vossel_TextureSize_NumPixelsPerFrame = -1;
int VosselPlayerResources::shaderPropID_Vossel_FrameIndex_PixelSegmentation = -1;
int VosselPlayerResources::shaderPropID_Vossel_RootMotion = -1;
int VosselPlayerResources::shaderPropID_Vossel_FrameIndex_PixelSegmentation_Blend_CrossFade = -1;
int VosselPlayerResources::shaderPropID_Vossel_RootMotion_CrossFade = -1;
int VosselPlayerResources::shaderPropID_Vossel_DissolveColor = -1;
int VosselPlayerResources::shaderPropID_Vossel_DissolveGlowRange = -1;
int VosselPlayerResources::shaderPropID_Vossel_HeightFactor = -1;
int VosselPlayerResources::shaderPropID_BaseColor = -1;
int VosselPlayerResources::shaderPropID_BaseMap = -1;

namespace {

// How far ahead the sphere loop fetches: while sphere 0 is moved, the transform of sphere 8 is
// already on its way.
constexpr int kSpheresAhead = 8;

// The line of a transform that reading its position and moving it touch.
void FetchAhead(const engine::Transform* t) {
    if (t) t->PrefetchPoseWrite();
}

// The constant exists for its initialiser, which puts ResetStatics on the reset list.
const bool kResetRegistered = engine::ResetList::Add("VosselPlayerResources", &VosselPlayerResources::ResetStatics);

// Indexed by material state, so the order must match the bits in EnableKeywords: 1 is blend, 2 is
// dissolve, 3 is both.
constexpr const char* kStateNames[] = {"Normal", "BlendOn", "DissolveOn", "BlendOn_DissolveOn"};

}  // namespace

// Tests for a different frame, not a later one, so a guard still at -1 is open.
bool VosselExecuteOncePerFrame::CanBeExecute() const { return frameCount != engine::Time::frameCount(); }
void VosselExecuteOncePerFrame::MarkAsExecuted() { frameCount = engine::Time::frameCount(); }

void VosselMaterial::Destroy() {
    // The pointer is needed for the destroy call, so it is dropped afterwards; a second call finds
    // null and does nothing.
    if (material) engine::Object::DestroyImmediate(material.get());
    material.reset();
}

void VosselPlayerResources::LookUpPropertyIds() {
    // The texture-matrix number stays -1 until the lookup has happened.
    if (shaderPropID_Vossel_TextureMatrix != -1) return;
    shaderPropID_Vossel_TextureSize_NumPixelsPerFrame = PropertyToID("_Vossel_TextureSize_NumPixelsPerFrame");
    shaderPropID_Vossel_FrameIndex_PixelSegmentation = PropertyToID("_Vossel_FrameIndex_PixelSegmentation");
    shaderPropID_Vossel_RootMotion = PropertyToID("_Vossel_RootMotion");
    shaderPropID_Vossel_FrameIndex_PixelSegmentation_Blend_CrossFade =
        PropertyToID("_Vossel_FrameIndex_PixelSegmentation_Blend_CrossFade");
    shaderPropID_Vossel_RootMotion_CrossFade = PropertyToID("_Vossel_RootMotion_CrossFade");
    shaderPropID_Vossel_DissolveColor = PropertyToID("_VosselDissolveColor");
    shaderPropID_Vossel_DissolveGlowRange = PropertyToID("_VosselDissolveGlowRange");
    shaderPropID_Vossel_HeightFactor = PropertyToID("_VosselHeightFactor");
    shaderPropID_BaseColor = PropertyToID("_BaseColor");
    shaderPropID_BaseMap = PropertyToID("_BaseMap");
    // Set last, since this number is the guard tested at the top: once it is valid, the others are
    // too.
    shaderPropID_Vossel_TextureMatrix = PropertyToID("_Vossel_TextureMatrix");
}

// Only the keyword is put back. The property numbers stay, and with them the guard that skips a
// second lookup.
void VosselPlayerResources::ResetStatics() { lowQualityKeyword = "_VOSSEL_LOW_QUALITY"; }

VosselPlayerResources::VosselPlayerResources() { LookUpPropertyIds(); }

VosselPlayerResources::~VosselPlayerResources() {
    // The group's callback holds a raw pointer to this set, so the group must not outlive it.
    // After Destroy there is no group left to dispose of.
    if (cullingGroup) cullingGroup->Dispose();
}

void VosselPlayerResources::InitMaterial(const Material& originalMaterial, engine::HideFlags hideFlags) {
    if (!mtrls.empty()) return;
    // Read from the asset, so `anim` has to be set before this call; without one the copies count
    // as normal quality.
    const bool lowQ = anim && anim->lowQuality;
    for (int i = 0; i < int(MaterialState::Count); ++i) {
        // Keywords belong to a material, so each state needs a copy of its own rather than a
        // switch on a shared one.
        auto copy = std::make_shared<Material>(originalMaterial);
        copy->SetName(std::string(kStateNames[i]) + (lowQ ? "_LowQ" : ""));
        copy->hideFlags = hideFlags;
        copy->enableInstancing = true;
        EnableKeywords(i, *copy);
        mtrls.push_back(std::make_shared<VosselMaterial>());
        mtrls.back()->material = std::move(copy);
    }
}

// Reads the state as two bits: state 2 turns dissolve on and blend off, state 3 turns on both.
// Keywords that do not apply are switched off explicitly, so the result does not depend on what
// the copy started with.
void VosselPlayerResources::EnableKeywords(int index, Material& copy) const {
    auto set = [&copy](const std::string& keyword, bool on) {
        if (on) copy.EnableKeyword(keyword);
        else copy.DisableKeyword(keyword);
    };
    set(kBlendKeyword, (index & 1) != 0);
    set(kDissolveKeyword, (index & 2) != 0);
    set(lowQualityKeyword, anim && anim->lowQuality);
}

void VosselPlayerResources::Refresh(float deltaTime, VosselMaterial& mtrl, Material* specialMat) {
    // This guard covers the spheres only. The clock has its own frame mark, because a refresh with
    // zero time may come first and use this one up.
    if (executeOncePerFrame.CanBeExecute()) {
        executeOncePerFrame.MarkAsExecuted();
        UpdateCullingBounds();
    }
    // A refresh without time (a model starting, a dissolve or material
    // change, a paused model) is no frame step: the frame's first refresh
    // with time advances the clock.
    if (deltaTime != 0 && clockFrame_ != engine::Time::frameCount()) {
        clockFrame_ = engine::Time::frameCount();
        // With five models stepping 0.02 s in one frame, the clock moves by 0.02, not 0.1.
        time_ += static_cast<double>(deltaTime);
    }
    const engine::Vector4 size(float(anim ? anim->textureWidth : 0), float(anim ? anim->textureHeight : 0),
                               float(anim ? anim->bonesChainLength : 0), 0);
    auto apply = [&](Material& m) {
        m.SetTexture(shaderPropID_Vossel_TextureMatrix, texture);
        m.SetVector(shaderPropID_Vossel_TextureSize_NumPixelsPerFrame, size);
    };
    // The guard is per copy, since models in different states refresh different copies within one
    // frame.
    if (mtrl.executeOncePerFrame.CanBeExecute()) {
        mtrl.executeOncePerFrame.MarkAsExecuted();
        if (mtrl.material) apply(*mtrl.material);
    }
    // A special material has no guard, so it is written on every refresh that passes one.
    if (specialMat) apply(*specialMat);
}

void VosselPlayerResources::UpdatePlayingData(engine::MaterialPropertyBlock& mpb, const VosselClip& playingClip,
                                              float frameIndex, VosselFrame& frame, bool rootMotionEnabled,
                                              VosselClip* lastPlayedClip, float frameIndex_crossFade,
                                              float crossFadeTime, float crossFadeProgress, BlockSlots* slots) {
    // Without remembered slots the writes use throwaway ones, which keeps the calls below the same
    // for both cases.
    BlockSlots unremembered;
    BlockSlots& s = slots ? *slots : unremembered;
    const int root = anim ? anim->rootBoneIndex : 0;
    mpb.SetVector(shaderPropID_Vossel_FrameIndex_PixelSegmentation,
                  {frameIndex, float(playingClip.pixelSegmentation), 0, 0}, s.frame);
    // A matrix left from an earlier clip would keep taking that clip's root
    // out of this one: without root motion the block carries identity.
    if (rootMotionEnabled) mpb.SetMatrix(shaderPropID_Vossel_RootMotion, frame.RootMotionInv(root), s.rootMotion);
    else if (mpb.HasMatrix(shaderPropID_Vossel_RootMotion))
        mpb.SetMatrix(shaderPropID_Vossel_RootMotion, engine::Matrix4x4::identity(), s.rootMotion);
    // Past this point the last clip is not null and the fade time is above zero, so the blend
    // factor can divide by it. When nothing blends, cross-fade values already in the block are
    // left as they are.
    if (!IsCrossFadeBlending(lastPlayedClip, crossFadeTime, crossFadeProgress)) return;
    // The third component is the blend weight: 0.1 s into a 0.4 s fade gives 0.25.
    mpb.SetVector(shaderPropID_Vossel_FrameIndex_PixelSegmentation_Blend_CrossFade,
                  {frameIndex_crossFade, float(lastPlayedClip->pixelSegmentation),
                   CrossFadeBlendFactor(crossFadeProgress, crossFadeTime), 0},
                  s.crossFadeFrame);
    // The cast drops the fraction, so frame 12.7 uses the root matrix of frame 12. The range test
    // below keeps an index outside the clip from reading past its frames.
    const int previous = static_cast<int>(frameIndex_crossFade);
    if (lastPlayedClip->rootMotionEnabled && previous >= 0 && previous < lastPlayedClip->FrameCount())
        mpb.SetMatrix(shaderPropID_Vossel_RootMotion_CrossFade,
                      lastPlayedClip->frames[std::size_t(previous)].RootMotionInv(root), s.crossFadeRootMotion);
    else if (mpb.HasMatrix(shaderPropID_Vossel_RootMotion_CrossFade))
        mpb.SetMatrix(shaderPropID_Vossel_RootMotion_CrossFade, engine::Matrix4x4::identity(), s.crossFadeRootMotion);
}

void VosselPlayerResources::UpdatePlayingData(engine::Renderer& renderer, const VosselClip& playingClip,
                                              float frameIndex, VosselFrame& frame, bool rootMotionEnabled,
                                              VosselClip* lastPlayedClip, float frameIndex_crossFade,
                                              float crossFadeTime, float crossFadeProgress, DirectValues& direct) {
    // The short way needs pointers taken from this very version of the block, and a root matrix
    // among them if root motion is on. A blending cross-fade takes the long way, because its
    // values have no pointers here.
    if (direct.frame && direct.blockVersion == renderer.blockVersion() && (direct.rootMotion || !rootMotionEnabled) &&
        !IsCrossFadeBlending(lastPlayedClip, crossFadeTime, crossFadeProgress)) {
        *direct.frame = engine::Vector4(frameIndex, float(playingClip.pixelSegmentation), 0, 0);
        // Held values only: a block that carries a root matrix has it.
        if (rootMotionEnabled) *direct.rootMotion = frame.RootMotionInv(anim ? anim->rootBoneIndex : 0);
        else if (direct.rootMotion) *direct.rootMotion = engine::Matrix4x4::identity();
        return;
    }
    // Turning root motion on for a block without the matrix also lands here, so the value is
    // created before a pointer to it is looked up.
    UpdatePlayingData(renderer.propertyBlock(), playingClip, frameIndex, frame, rootMotionEnabled, lastPlayedClip,
                      frameIndex_crossFade, crossFadeTime, crossFadeProgress);
    // Taken after the writes, which may add values and so change where they lie; the version is
    // noted last for the same reason.
    direct.frame = renderer.FindBlockVector(shaderPropID_Vossel_FrameIndex_PixelSegmentation);
    direct.rootMotion = renderer.FindBlockMatrix(shaderPropID_Vossel_RootMotion);
    direct.blockVersion = renderer.blockVersion();
}

void VosselPlayerResources::AddCullingBounds() {
    if (!cullingGroup) {
        cullingGroup = std::make_unique<engine::CullingGroup>();
        // Distances are handed over only when the group is made, so the asset must be set before
        // the first model joins.
        if (anim) cullingGroup->SetBoundingDistances(anim->lodDistances);
        cullingGroup->onStateChanged = [this](const engine::CullingGroupEvent& e) { OnCullingStateChanged(e); };
    }
    UpdateCurrentCullingCamera(nullptr);
    // A default sphere holds the place until UpdateCullingBounds gives it a position and radius.
    cullingBounds.Add(engine::BoundingSphere());
    sphereTransformsStale_ = true;
    // Passed again after each change, because a growing list can move its storage.
    cullingGroup->SetBoundingSpheres(cullingBounds.buffer);
    cullingGroup->SetBoundingSphereCount(static_cast<int>(players.size()));
}

// Repairs a wrong guess of a model's place. If the models are A, B, C, D and B leaves, D still
// guesses 3 but now stands at 2, which the one-down test finds without a search. Anything else
// costs a walk through `players`, and a model that is not listed ends with -1 and notes nothing.
void VosselPlayerResources::FindStepPlace(int& place, const StepAddresses& mine) {
    if (stepAddresses_.size() != players.size()) stepAddresses_.resize(players.size());
    const int n = static_cast<int>(stepAddresses_.size());
    if (place < 0 || place >= n || stepAddresses_[std::size_t(place)].player != mine.player) {
        // After a model before it left, one place down.
        if (place > 0 && place <= n && stepAddresses_[std::size_t(place - 1)].player == mine.player) --place;
        else place = IndexOf(static_cast<const VosselPlayer*>(mine.player));
        if (place < 0) return;
    }
    stepAddresses_[std::size_t(place)] = mine;
    if (place + kStepsAhead < n) FetchStepAhead(stepAddresses_[std::size_t(place + kStepsAhead)]);
}

void VosselPlayerResources::RemoveCullingBounds(int index) {
    // Erased at the same index as in `players`, so later entries move down with their models. The
    // list may be shorter than `players` when new models have not stepped yet, hence the range
    // test.
    if (index >= 0 && std::size_t(index) < stepAddresses_.size()) stepAddresses_.erase(stepAddresses_.begin() + index);
    cullingBounds.RemoveAt(index);
    sphereTransformsStale_ = true;
    if (!cullingGroup) return;
    cullingGroup->SetBoundingSpheres(cullingBounds.buffer);
    cullingGroup->SetBoundingSphereCount(static_cast<int>(players.size()));
}

void VosselPlayerResources::UpdateCullingBounds() {
    if (sphereTransformsStale_ || sphereTransforms_.size() != players.size()) {
        sphereTransforms_.clear();
        for (const auto& p : players) sphereTransforms_.emplace_back(p ? p->transform() : nullptr);
        sphereTransformsStale_ = false;
        // Forces the raw pointers to be read again below, as they belong to the old list.
        spheresAt_ = UINT64_MAX;
    }
    // Raw pointers hold only while no handle has been cleared. A changed count means some object
    // has gone, perhaps one of these, so all are read again and a dead one becomes null.
    if (spheresAt_ != engine::ObjectLife::clears()) {
        sphereTransformPtrs_.clear();
        for (const auto& t : sphereTransforms_) sphereTransformPtrs_.push_back(t.get());
        spheresAt_ = engine::ObjectLife::clears();
    }
    const float radius = anim ? anim->sphereRadius : 1;
    // The shorter length wins, so neither list is read past its end if they differ.
    const int n = std::min(static_cast<int>(sphereTransformPtrs_.size()), cullingBounds.size);
    for (int i = 0; i < n; ++i) {
        if (i + kSpheresAhead < n) FetchAhead(sphereTransformPtrs_[std::size_t(i + kSpheresAhead)]);
        const engine::Transform* t = sphereTransformPtrs_[std::size_t(i)];
        // A model without a transform leaves its sphere where it was.
        if (t) cullingBounds[i] = engine::BoundingSphere(t->position(), radius);
    }
}

void VosselPlayerResources::UpdateCurrentCullingCamera(engine::Camera* camera) {
    if (!cullingGroup) return;
    if (!camera) camera = engine::Camera::main();
    if (!camera) {
        // The search does not stop at a match, so the last camera of that name wins.
        for (engine::Camera* c : engine::Camera::allCameras())
            if (c->gameObject() && c->gameObject()->name() == "WarCamera") camera = c;
    }
    // With no camera found, the group keeps the target it had.
    if (!camera) return;
    cullingGroup->SetTargetCamera(camera);
    cullingGroup->SetDistanceReferencePoint(camera->transform());
}

void VosselPlayerResources::OnCullingStateChanged(const engine::CullingGroupEvent& e) {
    // The event's index is a sphere index and so a place in `players`; one outside the list is
    // ignored.
    if (e.index < 0 || std::size_t(e.index) >= players.size()) return;
    VosselPlayerMono* mono = players[std::size_t(e.index)].get();
    VosselPlayer* player = mono ? mono->Player() : nullptr;
    if (!player) return;
    player->SetVisible(e.isVisible);
    // A model going out of view keeps its mesh; the band is applied when it is visible.
    if (e.isVisible) player->SetLODMesh(MeshForBand(e.currentDistance));
}

std::shared_ptr<engine::Mesh> VosselPlayerResources::MeshForBand(int band) const {
    if (band <= 0 || !anim || anim->lodMeshes.empty()) return mesh;
    // With three distance meshes, band 1 takes mesh 0 and band 5 is held at mesh 2. An empty entry
    // falls back to the set's mesh.
    const std::size_t i = std::min(std::size_t(band - 1), anim->lodMeshes.size() - 1);
    return anim->lodMeshes[i] ? anim->lodMeshes[i] : mesh;
}

// Walks the whole list, which is why a stepping model keeps a guess of its place instead of asking
// here each frame.
int VosselPlayerResources::IndexOf(const VosselPlayer* player) const {
    for (std::size_t i = 0; i < players.size(); ++i) {
        const VosselPlayerMono* mono = players[i].get();
        if (mono && mono->Player() == player) return static_cast<int>(i);
    }
    return -1;
}

void VosselPlayerResources::LODSettingChanged(VosselPlayer* player) {
    if (!player) return;
    // Turning distance meshes off needs no place in the list, so it works for a model that is not
    // registered too.
    if (!player->LODEnabled()) {
        player->SetLODMesh(mesh);
        return;
    }
    const int i = IndexOf(player);
    if (i < 0) return;
    // Asks for the current band at once, since the group's callback comes only on a state change.
    // Without a group, band 0 gives the set's mesh.
    player->SetLODMesh(MeshForBand(cullingGroup ? cullingGroup->GetDistance(i) : 0));
}

// Models may still hold a shared pointer to this set, so it is emptied here and marked rather than
// left to the destructor. GetMaterial then returns null, as no copies remain.
void VosselPlayerResources::Destroy() {
    anim.reset();
    mesh.reset();
    cullingBounds.Release();
    if (cullingGroup) cullingGroup->Dispose();
    cullingGroup.reset();
    for (auto& m : mtrls)
        if (m) m->Destroy();
    mtrls.clear();
    texture.reset();
    players.clear();
    sphereTransforms_.clear();
    sphereTransformPtrs_.clear();
    destroyed_ = true;
}

}  // namespace kez
