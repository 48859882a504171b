/*
 * Copies the component's colour and cloud-shadow fields into global shader state, with a keyword
 * that turns the cloud shadows on or off. ApplyChanges runs on enable, and Withdraw undoes the
 * cloud part on disable and on destruction. As the state is global, it reaches every shader that
 * reads these names.
 */
#include "rendering/scene/BattleSceneConfigurator.h"

#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Shader.h"
#include "rendering/scene/SceneFieldReaders.h"

namespace kez {

namespace {

constexpr std::string_view kKeyword = "_FAKE_CLOUD_SHADOW";

struct Ids {
    engine::PropertyId ambient = engine::Shader::PropertyToID("_ambientColor");
    engine::PropertyId tiling = engine::Shader::PropertyToID("_cloudShadowTiling");
    engine::PropertyId texture = engine::Shader::PropertyToID("_cloudShadowTexture");
    engine::PropertyId speed = engine::Shader::PropertyToID("_cloudShadowSpeed");
};
const Ids& ids() {
    static const Ids i;
    return i;
}

}  // namespace

// Fields changed while the component is enabled reach the shaders only when this is called again.
// With the shadows off, the other cloud values keep what was last written.
void BattleSceneConfigurator::ApplyChanges() {
    engine::Shader::SetGlobalColor(ids().ambient, ambientColor);
    if (!fakeCloudShadow) {
        engine::Shader::DisableKeyword(kKeyword);
        return;
    }
    engine::Shader::EnableKeyword(kKeyword);
    // The field is in hundredths: the default of 1 reaches the shader as 0.01.
    engine::Shader::SetGlobalFloat(ids().tiling, cloudShadowTiling / 100);
    engine::Shader::SetGlobalTexture(ids().texture, cloudShadowTexture);
    engine::Shader::SetGlobalVector(ids().speed, engine::Vector4(cloudShadowSpeed.x, cloudShadowSpeed.y, 0, 0));
}

void BattleSceneConfigurator::Withdraw() {
    engine::Shader::SetGlobalTexture(ids().texture, nullptr);
    engine::Shader::DisableKeyword(kKeyword);
}

void BattleSceneConfigurator::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<BattleSceneConfigurator&>(component);
    if (!f.is_object()) return;
    using scene_fields::Read;
    Read(f, "ambientColor", c.ambientColor);
    Read(f, "fakeCloudShadow", c.fakeCloudShadow);
    Read(f, "cloudShadowTiling", c.cloudShadowTiling);
    Read(f, "cloudShadowSpeed", c.cloudShadowSpeed);
    // A missing key keeps the current texture.
    if (auto it = f.find("cloudShadowTexture"); it != f.end())
        c.cloudShadowTexture = engine::ObjectTemplate::ResolveReference<engine::Texture>(*it);
}

}  // namespace kez
