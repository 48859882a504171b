/*
 * Holds the world camera and the view distance set by scripts, and serves both through static
 * calls. GetInstance creates the instance without a camera; init must run once a camera has been
 * recorded. Until then, and whenever the script state is gone, the static getters give 0 and the
 * setter does nothing. A reset drops the instance, so init is needed again.
 */
#include "worldmap/WorldCameraImpl.h"

#include "core/LuaManager.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "worldmap/CSWorldCamera.h"

namespace kez {

namespace {

// Never destroyed, as the facade lives for the whole process.
std::shared_ptr<WorldCameraImpl>& Slot() {
    static auto* slot = new std::shared_ptr<WorldCameraImpl>();
    return *slot;
}

}  // namespace

const bool WorldCameraImpl::kResetRegistered_ = engine::ResetList::Add("WorldCameraImpl", [] {
    Slot().reset();
    // A raw pointer into the instance just released; left set, it would dangle in GetLodDistance.
    current_ = nullptr;
    previous_lod_Distance = 0;
});

const std::shared_ptr<WorldCameraImpl>& WorldCameraImpl::GetInstance() {
    std::shared_ptr<WorldCameraImpl>& slot = Slot();
    if (!slot) {
        slot = std::make_shared<WorldCameraImpl>();
        current_ = slot.get();
    }
    return slot;
}

bool WorldCameraImpl::HasScriptState() {
    LuaManager* host = LuaManager::Instance();
    return host != nullptr && host->GetLuaState() != nullptr;
}

WorldCameraImpl* WorldCameraImpl::Ready() {
    // Creates the instance if there is none, whereas GetLodDistance only reads current_.
    WorldCameraImpl* self = GetInstance().get();
    if (self == nullptr || !self->camera || !HasScriptState()) return nullptr;
    return self;
}

void WorldCameraImpl::init() {
    engine::Camera* recorded = CSWorldCamera::camera();
    if (recorded == nullptr) return;
    camera = recorded;
    cswcamera = recorded->GetComponent<CSWorldCamera>();
}

void WorldCameraImpl::SetCameraViewDist(float value) {
    WorldCameraImpl* self = Ready();
    // The value is dropped, not kept for later, so a caller that comes too early must set it
    // again.
    if (self == nullptr) return;
    self->_cameraViewDist = value;
    if (CSWorldCamera* cs = self->GetCSWorldCamera()) cs->dist = value;
}

float WorldCameraImpl::GetCameraDist() {
    const WorldCameraImpl* self = Ready();
    return self != nullptr ? self->getCurrentCameraDist() : 0.0f;
}

float WorldCameraImpl::GetCameraFov() {
    const WorldCameraImpl* self = Ready();
    return self != nullptr ? self->getCurrentCameraFov() : 0.0f;
}

float WorldCameraImpl::getCurrentCameraDist() const { return camera ? _cameraViewDist : 0.0f; }

float WorldCameraImpl::getCurrentCameraFov() const { return camera ? camera->fieldOfView : 0.0f; }

// A view distance of 20 at a field of view of 40 degrees gives 800.
float WorldCameraImpl::getCurrentCameraDxf() const { return camera ? _cameraViewDist * camera->fieldOfView : 0.0f; }

CSWorldCamera* WorldCameraImpl::GetCSWorldCamera() {
    // Runs again whenever the reference is empty, so a component added after init is still found.
    if (!cswcamera && camera) cswcamera = camera->GetComponent<CSWorldCamera>();
    return cswcamera.get();
}

engine::Camera* WorldCameraImpl::GetCamera() const {
    if (camera) return camera.get();
    // The fallback is not stored in `camera`, so Ready still fails until init runs.
    return CSWorldCamera::camera();
}

}  // namespace kez
