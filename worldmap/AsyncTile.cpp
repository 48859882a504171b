/*
 * Requests the sprites and meshes of a tile's nodes in two stages: Start asks for node 0, and
 * LoadOther asks for the rest. ReadFields fills the node list from JSON beforehand, and with an
 * empty list neither stage requests anything. The three components differ in what they hand to
 * ResCache and in how they treat a node they cannot use: two log it and stop, while the third
 * skips it silently.
 */
#include "worldmap/AsyncTile.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "rendering/BatcherRenderer.h"
#include "resources/ResCache.h"
#include "worldmap/TemplateFields.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<AsyncTile>(&AsyncTile::ReadFields);
    engine::ComponentRegistry::Register<AsyncTileMesh>(&AsyncTileMesh::ReadFields);
    engine::ComponentRegistry::Register<AsyncTileSRP>(&AsyncTileSRP::ReadFields);
    return true;
}();

void LogMissing(const char* kind, const engine::GameObject& tile, std::size_t index, const char* what) {
    engine::Debug::LogError(std::string("[") + kind + "] " + tile.name() + ": node " + std::to_string(index) +
                            " has no " + what);
}

// The node list: the array is sized first, so that the node references
// resolved later in the build land in their final places.
template <class Node, class ReadNode>
void ReadNodes(const nlohmann::json& f, std::vector<Node>& out, const char* owner, ReadNode readNode) {
    auto it = f.find("m_nodes");
    // An absent or null list is no error and leaves the nodes as they were; any other type than an
    // array throws.
    if (it == f.end() || it->is_null()) return;
    if (!it->is_array()) throw std::runtime_error(std::string(owner) + ": m_nodes is not an array");
    // Clearing before the resize gives every node its default values, so nothing from an earlier
    // read remains.
    out.clear();
    out.resize(it->size());
    for (std::size_t i = 0; i < it->size(); ++i) {
        const nlohmann::json& n = (*it)[i];
        if (!n.is_object()) throw std::runtime_error(std::string(owner) + ": a node is not an object");
        fields::Read(n, "m_atlas_url", out[i].m_atlas_url);
        fields::Read(n, "m_sprite_name", out[i].m_sprite_name);
        readNode(n, out[i]);
    }
}

}  // namespace

// ---------------------------------------------------------------- AsyncTile

void AsyncTile::Start() {
    (void)kRegistered;
    if (!m_nodes.empty()) Request(m_nodes[0], 0);
}

bool AsyncTile::Request(const SavedNode& node, std::size_t index) {
    if (!node.renderer) {
        LogMissing("AsyncTile", *gameObject(), index, "sprite renderer");
        return false;
    }
    ResCache::SetSpriteAsync(node.renderer.get(), node.m_atlas_url, node.m_sprite_name, {}, false);
    return true;
}

// Stops at the first node without a renderer and leaves m_loaded unset, so a later call starts
// again from node 1. With nodes 0 to 3 and no renderer on 2, node 1 is requested, 2 is logged and
// 3 is not reached.
void AsyncTile::LoadOther() {
    if (m_loaded) return;
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        if (!Request(m_nodes[i], i)) return;
    m_loaded = true;
}

// Covers node 0 as well. A missing renderer logs the tile's name and the loop goes on, unlike in
// LoadOther.
void AsyncTile::ChangeBatcher() {
    for (const SavedNode& node : m_nodes) {
        if (node.renderer) node.renderer->gameObject()->AddComponent<BatcherRenderer>();
        else engine::Debug::LogError(gameObject()->name());
    }
}

void AsyncTile::ReadFields(engine::Component& component, const nlohmann::json& f) {
    ReadNodes(f, static_cast<AsyncTile&>(component).m_nodes, "AsyncTile",
              [](const nlohmann::json& n, SavedNode& node) { fields::ReadNode(n, "renderer", node.renderer); });
}

// ---------------------------------------------------------------- AsyncTileMesh

void AsyncTileMesh::Start() {
    (void)kRegistered;
    if (!m_nodes.empty()) Request(m_nodes[0], 0);
}

bool AsyncTileMesh::Request(const SavedNode& node, std::size_t index) {
    if (!node.mr) {
        LogMissing("AsyncTileMesh", *gameObject(), index, "mesh renderer");
        return false;
    }
    ResCache::SetMeshSingleAsync(node.mr->gameObject(), node.m_atlas_url, node.m_sprite_name, {}, false);
    return true;
}

void AsyncTileMesh::LoadOther() {
    if (m_loaded) return;
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        if (!Request(m_nodes[i], i)) return;
    // Reached only when every node from 1 on was requested, so a tile with a missing renderer can
    // be tried again.
    m_loaded = true;
}

void AsyncTileMesh::ReadFields(engine::Component& component, const nlohmann::json& f) {
    ReadNodes(f, static_cast<AsyncTileMesh&>(component).m_nodes, "AsyncTileMesh",
              [](const nlohmann::json& n, SavedNode& node) {
                  fields::ReadNode(n, "mf", node.mf);
                  fields::ReadNode(n, "mr", node.mr);
              });
}

// ---------------------------------------------------------------- AsyncTileSRP

namespace {

// A node without an object, atlas or sprite name is passed over with no log line, and the nodes
// after it are still requested.
bool Requestable(const AsyncTileSRP::SavedNode& node) {
    return node.m_go && !node.m_atlas_url.empty() && !node.m_sprite_name.empty();
}

}  // namespace

void AsyncTileSRP::Start() {
    (void)kRegistered;
    if (!m_nodes.empty() && Requestable(m_nodes[0])) Request(m_nodes[0]);
}

// Callers must have tested Requestable, as m_go is used directly. An object without a mesh
// renderer is still requested, just without the offset.
void AsyncTileSRP::Request(const SavedNode& node) {
    // Added once per request: the order ends at the template's value plus the offset.
    if (auto* mr = node.m_go->GetComponent<engine::MeshRenderer>()) mr->sortingOrder += node.m_init_sorting;
    ResCache::SetMeshAsync(node.m_go.get(), node.m_atlas_url, node.m_sprite_name, {}, false);
}

void AsyncTileSRP::LoadOther() {
    if (m_loaded) return;
    for (std::size_t i = 1; i < m_nodes.size(); ++i)
        if (Requestable(m_nodes[i])) Request(m_nodes[i]);
    // Set even when nodes were skipped, so that the offsets are added once: order 5 with offset 10
    // becomes 15, and a second pass would make it 25. Node 0 is left out of the loop because Start
    // has already handled it.
    m_loaded = true;
}

void AsyncTileSRP::ReadFields(engine::Component& component, const nlohmann::json& f) {
    ReadNodes(f, static_cast<AsyncTileSRP&>(component).m_nodes, "AsyncTileSRP",
              [](const nlohmann::json& n, SavedNode& node) {
                  fields::ReadNode(n, "m_go", node.m_go);
                  fields::Read(n, "m_init_sorting", node.m_init_sorting);
              });
}

}  // namespace kez
