#pragma once

// The world map on the world bundles: the bundles' package with a live script
// state (the tree tests/fixtures/luahost/scriptstate) and a world camera, so
// that the LOD distance is the view distance times the field of view.

#include <filesystem>
#include <string>

#include "core/LuaManager.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "tests/rendering/WorldBundles.h"
#include "worldmap/CSWorldCamera.h"
#include "worldmap/WorldCameraImpl.h"

namespace world_bundles {

class WorldMapBundlesTest : public WorldBundlesTest {
protected:
    // A script state, the world camera (field of view 40) taken by the
    // facade, and the LOD distance `lodDistance`.
    void StartMap(float lodDistance) {
        const fs::path pkg = root_ / "pkg";
        fs::copy(fs::path(KEZ_FIXTURES_DIR) / "luahost/scriptstate", pkg,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const fs::path base = pkg / "src/base/kezlua.lua";
        if (!fs::exists(base)) {
            fs::create_directories(base.parent_path());
            fs::copy_file(fs::path(KEZ_SOURCE_DIR) / "platform/lua/base/kezlua.lua", base);
        }
        engine::GameObject::Create("LuaHost")->AddComponent<kez::LuaManager>()->StartInit();
        engine::GameObject* cam = engine::GameObject::Create("WorldCamera");
        cam->AddComponent<engine::Camera>()->fieldOfView = 40;
        cam->AddComponent<kez::CSWorldCamera>();
        kez::WorldCameraImpl::GetInstance()->init();
        SetLodDistance(lodDistance);
    }
    // The distance now; the previous one is what the last frame's late update kept.
    static void SetLodDistance(float d) { kez::WorldCameraImpl::SetCameraViewDist(d / 40); }
};

}  // namespace world_bundles
