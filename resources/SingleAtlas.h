#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Sprite.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Component.h"
#include "resources/AbstractLoader.h"

namespace kez {

// Sprite names only: each sprite is loaded on its first request from
// spritesPath + name and gets its own copies of the three default
// materials. What it loaded and made stays until the component goes; then
// it gives the sprites' references back.
class SingleAtlas : public engine::Component {
public:
    static constexpr std::string_view kTypeName = "SingleAtlas";
    std::string_view GetTypeName() const override { return kTypeName; }
    // A copy takes the stored fields, none of what this one loaded.
    std::unique_ptr<engine::Component> Clone() const override;

    SingleAtlas() = default;
    ~SingleAtlas() override;

    std::map<std::string, bool> spriteNames;
    std::shared_ptr<engine::Material> defaultMat;
    std::shared_ptr<engine::Material> clipDefaultMat;
    std::shared_ptr<engine::Material> zoffDefaultMat;
    std::string spritesPath;

    bool CheckSprite(const std::string& name) const { return spriteNames.count(name) != 0; }
    std::shared_ptr<engine::Sprite> GetSprite(const std::string& name);
    std::shared_ptr<engine::Mesh> GetMesh(const std::string& name);
    std::shared_ptr<engine::Material> GetMaterial(const std::string& name);
    std::shared_ptr<engine::Material> GetClipMaterial(const std::string& name);
    std::shared_ptr<engine::Material> GetZOffMaterial(const std::string& name);
    static std::shared_ptr<engine::Mesh> ConvertToMesh(const engine::Sprite& sprite);

private:
    using MaterialCache = std::unordered_map<std::string, std::shared_ptr<engine::Material>>;
    std::shared_ptr<engine::Material> CopyFor(MaterialCache& cache, const std::shared_ptr<engine::Material>& source,
                                              const std::string& name);

    std::unordered_map<std::string, std::shared_ptr<engine::Mesh>> mMeshDic;
    std::unordered_map<std::string, std::shared_ptr<engine::Sprite>> mSpriteDic;
    MaterialCache mMaterialsDic;
    MaterialCache mClipMaterialsDic;
    MaterialCache mZOffMaterialsDic;
    std::vector<std::shared_ptr<AbstractLoader>> loaders_;
};

// Replaces its object's sprite renderer by a mesh filter and mesh renderer
// fed from a multi-sprite template, when the pipeline's batcher is on.
class AutoSPRToMR : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AutoSPRToMR)

    std::string m_prefab_path;
    std::string m_sprite_name;
    bool m_is_zoff = false;

protected:
    void Start() override;
};

}  // namespace kez
