#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/Texture.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// The battle scene's ambient colour and fake cloud shadows, as global shader
// values written when enabled; disabling or destroying it takes the cloud
// texture and keyword away (the ambient colour stays).
class BattleSceneConfigurator : public engine::Behaviour {
public:
    ENGINE_COMPONENT(BattleSceneConfigurator)

    engine::Color ambientColor{0.1f, 0.1f, 0.1f, 0.1f};
    bool fakeCloudShadow = true;
    float cloudShadowTiling = 1;
    engine::Vector2 cloudShadowSpeed{0.05f, 0.05f};
    std::shared_ptr<engine::Texture> cloudShadowTexture;

    void ApplyChanges();

    // Fields: ambientColor, fakeCloudShadow, cloudShadowTiling,
    // cloudShadowSpeed, cloudShadowTexture (asset reference).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override { ApplyChanges(); }
    void OnDisable() override { Withdraw(); }
    void OnDestroy() override { Withdraw(); }

private:
    static void Withdraw();
};

}  // namespace kez
