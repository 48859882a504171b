/*
 * Supplies mesh renderers with their mesh and world bounds, and reads their settings from JSON. A
 * MeshRenderer reaches its mesh through the MeshFilter on the same object and caches the resulting
 * box, while a SkinnedMeshRenderer holds its own mesh and derives its box from a bone.
 */
#include "platform/render/MeshRenderer.h"

#include <cstring>

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

// The value is never needed; its initialiser runs during static initialisation and ties each
// component type to its field reader.
const bool registered = [] {
    ComponentRegistry::Register<MeshFilter>(&MeshFilter::ReadFields);
    ComponentRegistry::Register<MeshRenderer>(&MeshRenderer::ReadFields);
    ComponentRegistry::Register<SkinnedMeshRenderer>(&SkinnedMeshRenderer::ReadFields);
    return true;
}();

// Leaves out untouched unless the array holds exactly three numbers, so a caller can keep its
// earlier value on false.
bool readVector3(const nlohmann::json& j, Vector3& out) {
    if (!j.is_array() || j.size() != 3) return false;
    for (const auto& v : j)
        if (!v.is_number()) return false;
    out = Vector3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
    return true;
}

}  // namespace

std::shared_ptr<Mesh> MeshFilter::mesh() {
    // The copy replaces the shared mesh in mesh_, so sharedMesh() and the renderer see it as well.
    // SetSharedMesh clears the flag, and the next call then copies the new mesh.
    if (mesh_ && !instanced_) {
        auto copy = std::make_shared<Mesh>(*mesh_);
        copy->SetName(mesh_->name() + " Instance");
        mesh_ = std::move(copy);
        instanced_ = true;
    }
    return mesh_;
}

void MeshFilter::ReadFields(Component& component, const nlohmann::json& f) {
    auto& m = dynamic_cast<MeshFilter&>(component);
    if (auto it = f.find("mesh"); f.is_object() && it != f.end())
        m.SetSharedMesh(ObjectTemplate::ResolveReference<Mesh>(*it));
}

const MeshFilter* MeshRenderer::filter() const {
    // Kept between calls: the culling of every camera reads it.
    if (!filter_ || filter_->gameObject() != gameObject()) filter_ = Ref<MeshFilter>(GetComponent<MeshFilter>());
    return filter_.get();
}

std::shared_ptr<Mesh> MeshRenderer::mesh() const {
    const auto* f = filter();
    return f ? f->sharedMesh() : nullptr;
}

Bounds MeshRenderer::ComputeBounds() const {
    const auto* f = filter();
    const Mesh* m = f ? f->sharedMesh().get() : nullptr;
    if (!m) return Renderer::ComputeBounds();
    const Transform* t = transform();
    if (!t) return ToWorld(m->bounds());
    const Bounds& local = m->bounds();
    const std::uint64_t stamp = t->poseStamp();
    WorldBox& box = worldBox_;
    // The box is recomputed only when the transform, its pose or the mesh's box has changed.
    // Comparing bits also lets a box holding NaN match itself, which a float comparison would not.
    if (box.transform != t || box.poseStamp != stamp || std::memcmp(&box.local, &local, sizeof local) != 0) {
        box.transform = t;
        box.poseStamp = stamp;
        box.local = local;
        box.world = ToWorld(local);
    }
    return box.world;
}

void MeshRenderer::ReadFields(Component& component, const nlohmann::json& f) {
    ReadRendererFields(dynamic_cast<MeshRenderer&>(component), f);
}

void SkinnedMeshRenderer::SetSharedMesh(std::shared_ptr<Mesh> mesh) {
    mesh_ = std::move(mesh);
    // A null mesh leaves the previous local bounds in place.
    if (mesh_) localBounds = mesh_->bounds();
}

Bounds SkinnedMeshRenderer::ComputeBounds() const {
    const Transform* t = rootBone ? rootBone.get() : transform();
    return t ? TransformBounds(t->localToWorldMatrix(), localBounds) : localBounds;
}

void SkinnedMeshRenderer::ReadFields(Component& component, const nlohmann::json& f) {
    auto& r = dynamic_cast<SkinnedMeshRenderer&>(component);
    ReadRendererFields(r, f);
    if (!f.is_object()) return;
    // The mesh comes before localBounds because SetSharedMesh overwrites the bounds; in the other
    // order a box given in the fields would be lost.
    if (auto it = f.find("mesh"); it != f.end()) r.SetSharedMesh(ObjectTemplate::ResolveReference<Mesh>(*it));
    r.updateWhenOffscreen = f.value("updateWhenOffscreen", r.updateWhenOffscreen);
    if (auto it = f.find("localBounds"); it != f.end() && it->is_object()) {
        Vector3 c, s;
        if (it->contains("center") && it->contains("size") && readVector3((*it)["center"], c) &&
            readVector3((*it)["size"], s))
            r.localBounds = Bounds(c, s);
    }
    // The callbacks below keep this plain pointer, so the renderer must exist whenever they run.
    SkinnedMeshRenderer* self = &r;
    if (auto it = f.find("bones"); it != f.end() && it->is_array()) {
        // Sized in full first, since each callback writes to its own index. An entry that is not a
        // GameObject stays empty, so the later bones keep their positions.
        r.bones.assign(it->size(), Ref<Transform>());
        for (std::size_t i = 0; i < it->size(); ++i)
            ObjectTemplate::ResolveObjectReference((*it)[i], [self, i](Object* o) {
                if (auto* go = dynamic_cast<GameObject*>(o)) self->bones[i] = Ref<Transform>(go->transform());
            });
    }
    if (auto it = f.find("rootBone"); it != f.end())
        ObjectTemplate::ResolveObjectReference(*it, [self](Object* o) {
            if (auto* go = dynamic_cast<GameObject*>(o)) self->rootBone = Ref<Transform>(go->transform());
        });
}

}  // namespace engine
