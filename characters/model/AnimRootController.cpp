/*
 * Reads attachment points from a template's fields into an array and builds from it the map that
 * answers lookups by text key. The map holds copies of the references, so it shows only what the
 * array held when BuildRootDic last ran, on awake or by a direct call.
 */
#include "characters/model/AnimRootController.h"

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"

namespace kez {
namespace {

const bool registered = [] {
    engine::ComponentRegistry::Register<AnimRootController>(&AnimRootController::ReadFields);
    return true;
}();

}  // namespace

AnimRootController::~AnimRootController() = default;

void AnimRootController::BuildRootDic() {
    rootDic.clear();
    for (const CustomRootInfo& info : rootArray) rootDic[info.key] = info.go;
}

engine::GameObject* AnimRootController::GetBone(std::string_view rootType) const {
    auto it = rootDic.find(rootType);
    return it != rootDic.end() ? it->second.get() : nullptr;
}

void AnimRootController::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AnimRootController&>(component);
    if (!f.is_object()) return;
    auto it = f.find("rootArray");
    if (it == f.end() || !it->is_array()) return;
    // All slots exist before any is filled, so the callbacks can write by index. An unreadable
    // entry keeps its slot with an empty key and still counts in GetBoneCount.
    c.rootArray.assign(it->size(), CustomRootInfo{});
    AnimRootController* self = &c;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const nlohmann::json& entry = (*it)[i];
        if (!entry.is_object()) continue;
        if (auto k = entry.find("key"); k != entry.end() && k->is_string()) c.rootArray[i].key = k->get<std::string>();
        // The callback reaches the slot through the component and the index, so the array must not
        // shrink before it runs. An object of another type leaves the reference null.
        if (auto g = entry.find("go"); g != entry.end())
            engine::ObjectTemplate::ResolveObjectReference(*g, [self, i](engine::Object* o) {
                self->rootArray[i].go = engine::Ref<engine::GameObject>(dynamic_cast<engine::GameObject*>(o));
            });
    }
}

}  // namespace kez
