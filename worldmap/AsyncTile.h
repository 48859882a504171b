#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

// A city tile's picture filled from sprite sets on demand: node 0 (the base
// picture) when the tile starts, the other nodes (details) once, on the
// first LoadOther. The loads complete in later frames.
//
// Nodes come from the template as {"renderer": {"$node": path, "component":
// "SpriteRenderer"}, "m_atlas_url": path, "m_sprite_name": name} (the
// renderer fields differ per kind, see the node records).
class AsyncTile : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncTile)
    struct SavedNode {
        engine::Ref<engine::SpriteRenderer> renderer;
        std::string m_atlas_url;
        std::string m_sprite_name;
    };
    std::vector<SavedNode> m_nodes;
    bool m_loaded = false;

    // A detail node without its renderer stops the request with an error
    // line; m_loaded stays unset, so a later call starts again from node 1.
    void LoadOther();
    void Execute() {}
    void Recover() {}
    // Gives every node's object a batched world sprite.
    void ChangeBatcher();

    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;

private:
    bool Request(const SavedNode& node, std::size_t index);
};

// The same for mesh nodes from a single-atlas set.
class AsyncTileMesh : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncTileMesh)
    struct SavedNode {
        engine::Ref<engine::MeshFilter> mf;
        engine::Ref<engine::MeshRenderer> mr;
        std::string m_atlas_url;
        std::string m_sprite_name;
    };
    std::vector<SavedNode> m_nodes;
    bool m_loaded = false;

    void LoadOther();
    void Execute() {}
    void Recover() {}
    void AddNode(engine::MeshFilter*, engine::MeshRenderer*, const std::string&, const std::string&) {}

    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;

private:
    bool Request(const SavedNode& node, std::size_t index);
};

// The same for scene objects with a mesh renderer from a multi-atlas set;
// each request first adds the node's offset to the renderer's sorting order.
// Nodes without an object or with an empty text are skipped.
class AsyncTileSRP : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncTileSRP)
    struct SavedNode {
        engine::Ref<engine::GameObject> m_go;
        std::string m_atlas_url;
        std::string m_sprite_name;
        int m_init_sorting = 0;
    };
    std::vector<SavedNode> m_nodes;
    bool m_loaded = false;

    void LoadOther();
    void Excute() {}
    void Recover() {}

    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;

private:
    void Request(const SavedNode& node);
};

}  // namespace kez
