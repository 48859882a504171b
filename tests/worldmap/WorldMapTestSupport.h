#pragma once

// The world map's tests: a Lua host with a live script state (the script
// tree tests/fixtures/luahost/scriptstate unless a test starts its own), a
// world camera on its own object, and reactors that record their updates.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/render/Camera.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "tests/core/LuaHostTestSupport.h"
#include "worldmap/CSWorldCamera.h"
#include "worldmap/LodBase.h"
#include "worldmap/LodManager.h"
#include "worldmap/LodScaleManager.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez::test {

// Counts its updates, writes its object's name to the journal and reads the
// scale manager's unit scale on each, then runs its test hook (which may
// destroy it).
class RecordingReactor : public LodBase {
public:
    ENGINE_COMPONENT(RecordingReactor)

    static std::vector<std::string>& Journal() {
        static std::vector<std::string> journal;
        return journal;
    }
    static void RegisterType() { engine::ComponentRegistry::Register<RecordingReactor>(&LodBase::ReadFields); }

    int updates = 0;
    float seenUnitScale = NAN;  // NAN: no scale manager
    std::function<void(RecordingReactor&)> onUpdate;

    void UpdateLod() override {
        ++updates;
        Journal().push_back(gameObject()->name());
        if (LodScaleManager* scale = LodScaleManager::instance()) seenUnitScale = scale->unitScale();
        if (onUpdate) {
            const auto hook = onUpdate;
            hook(*this);
        }
    }
};

class WorldMapFixture : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        RecordingReactor::Journal().clear();
    }

    // A camera object "WorldCamera" with a camera (16:9) and the world camera
    // component, pitched down by `pitch` degrees and turned by `yaw`.
    CSWorldCamera* MakeWorldCamera(float fov = 40, engine::Vector3 position = {0, 100, 0}, float pitch = 45,
                                   float yaw = 45) {
        engine::GameObject* go = engine::GameObject::Create("WorldCamera");
        camera_ = go->AddComponent<engine::Camera>();
        camera_->fieldOfView = fov;
        camera_->SetAspect(16.0f / 9.0f);
        go->transform()->SetPosition(position);
        go->transform()->SetEulerAngles({pitch, yaw, 0});
        return go->AddComponent<CSWorldCamera>();
    }

    // A live script state, the world camera taken by init and a view distance.
    void StartMap(float viewDist, float fov = 40) {
        StartTree("scriptstate");
        MakeWorldCamera(fov);
        WorldCameraImpl::GetInstance()->init();
        WorldCameraImpl::SetCameraViewDist(viewDist);
    }

    RecordingReactor* AddReactor(const std::string& name) {
        return engine::GameObject::Create(name)->AddComponent<RecordingReactor>();
    }

    // One dispatch; the names the reactors wrote to the journal in it.
    static std::vector<std::string> Dispatch() {
        RecordingReactor::Journal().clear();
        LodManager::GetInstance()->UpdateLod();
        return RecordingReactor::Journal();
    }

    engine::Camera* camera_ = nullptr;
};

}  // namespace kez::test
