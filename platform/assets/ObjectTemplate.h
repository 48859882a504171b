#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/assets/Asset.h"

namespace engine {

// One component of a template object: its registered type name and the
// serialized fields that override the defaults of its constructor.
struct TemplateComponent {
    std::string type;
    nlohmann::json fields = nlohmann::json::object();
};

struct TemplateNode {
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};  // quaternion x, y, z, w
    std::array<float, 3> scale{1, 1, 1};
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;
};

// An object template (prefab) stored as data. Fields that name other assets
// ({"$ref": k}) resolve through the template's references.
class ObjectTemplate : public Asset {
public:
    static const ObjectType& StaticType();  // "GameObject"
    const ObjectType& GetType() const override { return StaticType(); }

    TemplateNode root;

    // The first component of the type on the root, or null.
    const TemplateComponent* FindComponent(std::string_view type) const;

    static AssetPtr FromPayload(AssetLoadContext& ctx);
    // Parses a node tree; false with `error` set on bad input.
    static bool ParseNode(const nlohmann::json& j, TemplateNode& out, std::string& error, int depth = 0);
};

}  // namespace engine
