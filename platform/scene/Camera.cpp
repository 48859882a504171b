/*
 * Keeps one process-wide list of enabled cameras, which the enable and disable callbacks maintain
 * and the lookups read. Because cameras are appended as they are enabled, that order, not depth,
 * decides which tagged camera is the main one.
 */
#include "platform/scene/Camera.h"

#include <algorithm>

#include "platform/scene/GameObject.h"

namespace engine {
namespace {

// Enabled cameras in the order they were enabled.
std::vector<Ref<Camera>>& enabledCameras() {
    // Built on first use, so it exists whenever a camera first asks for it.
    static std::vector<Ref<Camera>> list;
    return list;
}

}  // namespace

void Camera::OnEnable() { enabledCameras().emplace_back(this); }

void Camera::OnDisable() {
    auto& l = enabledCameras();
    // Also drops references whose camera is gone; the remaining cameras keep their order.
    l.erase(std::remove_if(l.begin(), l.end(), [&](const Ref<Camera>& c) { return !c || c.get() == this; }), l.end());
}

std::vector<Camera*> Camera::allCameras() {
    // Raw pointers in a fresh vector: enabling or disabling cameras while walking it does not
    // disturb the walk.
    std::vector<Camera*> out;
    for (auto& c : enabledCameras())
        if (c && c->isActiveAndEnabled()) out.push_back(c.get());
    return out;
}

Camera* Camera::main() {
    for (Camera* c : allCameras())
        if (c->CompareTag("MainCamera")) return c;
    return nullptr;
}

void Camera::ReadFields(Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<Camera&>(component);
    // Keys that are absent keep the camera's current values, so partial data is enough.
    if (!f.is_object()) return;
    c.depth = f.value("depth", c.depth);
    c.cullingMask = f.value("cullingMask", c.cullingMask);
    c.clearFlags = static_cast<CameraClearFlags>(f.value("clearFlags", static_cast<int>(c.clearFlags)));
    c.orthographic = f.value("orthographic", c.orthographic);
    c.orthographicSize = f.value("orthographicSize", c.orthographicSize);
    c.fieldOfView = f.value("fieldOfView", c.fieldOfView);
    c.nearClipPlane = f.value("nearClipPlane", c.nearClipPlane);
    c.farClipPlane = f.value("farClipPlane", c.farClipPlane);
    if (auto it = f.find("backgroundColor"); it != f.end() && it->is_array() && it->size() == 4)
        c.backgroundColor = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                             (*it)[3].get<float>()};
}

}  // namespace engine
