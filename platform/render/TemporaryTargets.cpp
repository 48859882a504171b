/*
 * Keeps a list of pooled render targets keyed by property id, with at most one entry per id. Get
 * adds an entry and binds it globally, Release removes one, and ReleaseAll, which the destructor
 * also runs, empties the list.
 */
#include "platform/render/TemporaryTargets.h"

#include <algorithm>

#include "platform/assets/Shader.h"

namespace engine {

std::shared_ptr<RenderTexture> TemporaryTargets::Get(PropertyId name, const RenderTextureDescriptor& descriptor,
                                                     FilterMode filter, const RenderTexture* preferred) {
    // Runs before the new request, so if that request fails the name is left holding nothing
    // rather than its earlier target.
    Release(name);
    auto target = RenderTexture::GetTemporary(descriptor, preferred);
    if (!target) return nullptr;
    target->filterMode = filter;
    held_.push_back({name.id, target});
    Shader::SetGlobalTexture(name, target);
    return target;
}

std::shared_ptr<RenderTexture> TemporaryTargets::Find(PropertyId name) const {
    for (const auto& h : held_)
        if (h.id == name.id) return h.target;
    return nullptr;
}

bool TemporaryTargets::Release(PropertyId name) {
    auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.id == name.id; });
    if (it == held_.end()) return false;
    RenderTexture::ReleaseTemporary(it->target);
    // Erasing shifts the later entries down without reordering them, which HeldNames relies on.
    held_.erase(it);
    return true;
}

std::vector<std::string> TemporaryTargets::HeldNames() const {
    std::vector<std::string> out;
    for (const auto& h : held_) out.push_back(PropertyIDName(h.id));
    return out;
}

std::vector<std::string> TemporaryTargets::ReleaseAll() {
    // Collected first, because clearing the list loses the ids.
    auto names = HeldNames();
    for (const auto& h : held_) RenderTexture::ReleaseTemporary(h.target);
    held_.clear();
    return names;
}

}  // namespace engine
