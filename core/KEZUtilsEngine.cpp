// The utility API's helpers that create, find and query engine objects.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/KEZUtils.h"
#include "core/ext/HierarchyText.h"
#include "platform/anim/Tween.h"
#include "platform/app/Input.h"
#include "platform/app/SystemInfo.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Texture.h"
#include "platform/loop/Time.h"
#include "platform/math/Color.h"
#include "platform/math/Rect.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/render/Camera.h"
#include "platform/render/Graphics.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UICamera.h"

namespace kez {

namespace {

// A negative index, or one not below the touch count, throws. With two touches, 0 and 1 are valid
// and 2 throws.
const engine::Touch& TouchAt(int index) {
    const auto& touches = engine::Input::touches();
    if (index < 0 || index >= static_cast<int>(touches.size())) throw std::out_of_range("Index out of bounds");
    return touches[static_cast<std::size_t>(index)];
}

// Depth-first search that tests the object itself, without checking that it is active, and then
// its children in order. An inactive child is skipped together with its whole subtree.
engine::Camera* FirstCameraOf(engine::GameObject& object) {
    if (auto* camera = object.GetComponent<engine::Camera>()) return camera;
    for (engine::Transform* child : object.transform()->children()) {
        engine::GameObject* go = child->gameObject();
        if (go == nullptr || !go->activeInHierarchy()) continue;
        if (auto* camera = FirstCameraOf(*go)) return camera;
    }
    return nullptr;
}

// One step of the critically damped spring (a second-order fit of exp(-x)),
// per component; the overshoot test is the caller's.
struct DampStep {
    float omega;
    float decay;
    float dt;
    explicit DampStep(float smoothTime) : dt(engine::Time::deltaTime()) {
        // The floor keeps the division below finite when smoothTime is zero or negative.
        const float time = std::max(0.0001f, smoothTime);
        omega = 2.0f / time;
        const float x = omega * dt;
        decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    }
    // Returns the new value; velocity is updated in place.
    float Apply(float current, float target, float& velocity) const {
        const float change = current - target;
        // Uses the old velocity, so it has to come before the velocity update. Going from 0 to 10
        // at rest with smoothTime 1 and dt 0.5, omega is 2 and decay about 0.368; change and temp
        // are both -10, the velocity becomes about 7.37 and the result about 2.63.
        const float temp = (velocity + omega * change) * dt;
        velocity = (velocity - omega * temp) * decay;
        return target + (change + temp) * decay;
    }
};

}  // namespace

engine::GameObject* KEZUtils::CreateGameObject(const std::string& name) { return engine::GameObject::Create(name); }

engine::GameObject* KEZUtils::FindGameObject(std::string_view tag) { return engine::GameObject::FindWithTag(tag); }

engine::GameObject* KEZUtils::CreateCamera(const std::string& name, const std::string& tag) {
    engine::GameObject* go = engine::GameObject::Create(name);
    go->SetTag(tag);
    go->AddComponent<engine::Camera>();
    return go;
}

void KEZUtils::SetTransformParent(engine::GameObject* child, engine::GameObject* parent) {
    if (child == nullptr) return;
    child->transform()->SetParent(parent != nullptr ? parent->transform() : nullptr, true);
    // Runs after SetParent, so the child ends with local scale 1 whatever scale the reparenting
    // left it with.
    child->transform()->SetLocalScale(engine::Vector3::one());
}

std::shared_ptr<engine::Material> KEZUtils::CreateMaterialWithShader(std::string_view shaderName) {
    return std::make_shared<engine::Material>(ToolkitHooks::Get().LoadShader(shaderName));
}

std::shared_ptr<engine::Texture2D> KEZUtils::CreateTexture2D(int width, int height) {
    return std::make_shared<engine::Texture2D>(width, height);
}

std::shared_ptr<engine::Texture2D> KEZUtils::CreateTexture2D(int width, int height, engine::TextureFormat format,
                                                             bool mipmaps, bool linear) {
    return std::make_shared<engine::Texture2D>(width, height, format, mipmaps, linear);
}

void KEZUtils::setTextureProprety(engine::Texture* texture, engine::FilterMode filter, engine::TextureWrapMode wrap) {
    if (texture == nullptr) return;
    texture->filterMode = filter;
    texture->wrapMode = wrap;
}

std::vector<engine::Color32> KEZUtils::CreateColorList(int capacity) {
    std::vector<engine::Color32> list;
    // A negative capacity cast straight to size_t would become a huge number and make reserve
    // throw, so it is raised to 0.
    list.reserve(static_cast<std::size_t>(std::max(0, capacity)));
    return list;
}

std::vector<engine::Vector2> KEZUtils::CreateVector2List(int capacity) {
    std::vector<engine::Vector2> list;
    list.reserve(static_cast<std::size_t>(std::max(0, capacity)));
    return list;
}

std::shared_ptr<engine::MaterialPropertyBlock> KEZUtils::CreateMatPropertyBlock() {
    return std::make_shared<engine::MaterialPropertyBlock>();
}

engine::GameObject* KEZUtils::FindChild(const engine::GameObject* object, std::string_view name) {
    if (object == nullptr) return nullptr;
    for (engine::Transform* child : object->transform()->children())
        if (child->gameObject()->name() == name) return child->gameObject();
    return nullptr;
}

engine::Transform* KEZUtils::FindDeepChild(const engine::GameObject* object, std::string_view name) {
    if (object == nullptr) return nullptr;
    // Find on this object runs before any child is entered. After that the first child's whole
    // subtree is searched before the second child's, so a deep match under the first wins over a
    // shallower one under the second.
    if (engine::Transform* found = object->transform()->Find(name)) return found;
    for (engine::Transform* child : object->transform()->children())
        if (engine::Transform* found = FindDeepChild(child->gameObject(), name)) return found;
    return nullptr;
}

void KEZUtils::SetChildCameraActive(std::string_view tag, bool on) {
    engine::GameObject* go = engine::GameObject::FindWithTag(tag);
    if (go == nullptr) return;
    // Switches one camera only, the first in FirstCameraOf's order, and does nothing when there is
    // none.
    if (engine::Camera* camera = FirstCameraOf(*go)) camera->SetEnabled(on);
}

std::string KEZUtils::GetHierarchyPath(const engine::Transform* transform) {
    return GetHierarchyPathRecursively(transform, "");
}

std::string KEZUtils::GetHierarchyPathRecursively(const engine::Transform* transform, std::string text) {
    return text + HierarchyText::GetHierarchyPath(transform);
}

void KEZUtils::PrintHierarchyTree(const engine::GameObject& object, int depth, std::string& text) {
    HierarchyText::PrintHierarchyTree(object, depth, text);
}

bool KEZUtils::IsFingerOverUI() {
    for (const engine::Touch& touch : engine::Input::touches())
        if (UICamera::Raycast(engine::Vector3(touch.position.x, touch.position.y, 0)) != nullptr) return true;
    return false;
}

bool KEZUtils::IsMouseOverUI() { return UICamera::Raycast(engine::Input::mousePosition()) != nullptr; }

engine::Vector2 KEZUtils::GetTouchPosition(int index) { return TouchAt(index).position; }

std::tuple<float, float, int> KEZUtils::GetInputTouch(int index) {
    const engine::Touch& touch = TouchAt(index);
    return {touch.position.x, touch.position.y, static_cast<int>(touch.phase)};
}

int KEZUtils::GetTouchPhase(int index) { return static_cast<int>(TouchAt(index).phase); }

// velocity comes in by value, so the new one reaches the caller only in the returned pair and has
// to be passed into the next call.
std::pair<float, float> KEZUtils::SmoothDamp1(float current, float target, float velocity, float smoothTime) {
    const DampStep step(smoothTime);
    float output = step.Apply(current, target, velocity);
    // No overshoot past the target.
    if ((target - current > 0.0f) == (output > target)) {
        // Reached when the value has passed the target in its direction of travel. Rising from 0
        // to 10, an output of 10.2 snaps to 10 and the velocity becomes 0, while 9.8 is left as it
        // is.
        output = target;
        velocity = step.dt > 0 ? (output - target) / step.dt : 0.0f;
    }
    return {output, velocity};
}

std::pair<engine::Vector3, engine::Vector3> KEZUtils::SmoothDamp3(engine::Vector3 current, engine::Vector3 target,
                                                                  engine::Vector3 velocity, float smoothTime) {
    const DampStep step(smoothTime);
    engine::Vector3 output(step.Apply(current.x, target.x, velocity.x), step.Apply(current.y, target.y, velocity.y),
                           step.Apply(current.z, target.z, velocity.z));
    // Overshoot is tested on the whole vector, not per component. Going from (0, 0, 0) to (10, 0,
    // 0), an output of (10.5, 0, 0) gives 10 * 0.5 = 5, so the result snaps to the target and
    // stops.
    if (engine::Vector3::Dot(target - current, output - target) > 0.0f) {
        output = target;
        velocity = engine::Vector3(0, 0, 0);
    }
    return {output, velocity};
}

std::shared_ptr<engine::Mesh> KEZUtils::CreatePlane(float width, float height, float pivotX, float pivotZ,
                                                    const engine::Rect& uvRect, const engine::Color& color) {
    // The pivot shifts the edges by a fraction of the size, measured from the centre. Width 4 with
    // pivotX 0 spans -2 to 2; with pivotX 0.5 it spans -4 to 0, which puts the right edge at the
    // origin.
    const float left = -width / 2 - width * pivotX;
    const float right = width / 2 - width * pivotX;
    const float back = -height / 2 - height * pivotZ;
    const float front = height / 2 - height * pivotZ;
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->SetName("Mesh");
    mesh->SetVertices({{left, 0, back}, {left, 0, front}, {right, 0, front}, {right, 0, back}});
    const float u0 = uvRect.x, v0 = uvRect.y, u1 = uvRect.x + uvRect.width, v1 = uvRect.y + uvRect.height;
    mesh->SetUV({{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}});
    mesh->SetColors({color, color, color, color});
    // Both triangles run the same way round and share the diagonal from corner 0 to corner 2, so
    // they face the same side.
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    return mesh;
}

float KEZUtils::LinearInterpokation(float d1, float d2, float a1, float a2, float d, bool clamp) {
    if (clamp && d1 < d2) {
        if (d > d2) return a2;
        if (d < d1) return a1;
    } else if (clamp) {
        // A falling range swaps the tests: from 10 down to 0, d = 12 lies before the start and
        // gives a1, d = -1 lies past the end and gives a2.
        if (d > d1) return a1;
        if (d < d2) return a2;
    }
    // An empty source range maps everything onto its start.
    if (d2 == d1) return a1;
    // Mapping 0..10 onto 100..200, d = 2.5 gives 100 * 2.5 / 10 + 100 = 125. Without clamp, d = 12
    // runs on to 220.
    return (a2 - a1) * (d - d1) / (d2 - d1) + a1;
}

engine::Vector3 KEZUtils::Tracing(engine::Vector3 direction, engine::Vector3 point) {
    // A direction nearly parallel to the plane y = 0 would divide by almost zero.
    if (std::fabs(direction.y) < 0.000001f) return engine::Vector3(0, 0, 0);
    // t counts how many lengths of direction lead to y = 0. From (1, 10, 2) along (0.5, -1, 0), t
    // is 10 and the result is (6, 0, 2). A negative t is accepted, so the crossing may lie behind
    // the point.
    const float t = -point.y / direction.y;
    return engine::Vector3(point.x + t * direction.x, 0, point.z + t * direction.z);
}

std::shared_ptr<engine::Tweener> KEZUtils::FloatTween(std::function<void(float)> onValue, float from, float to,
                                                      float duration) {
    return engine::Tweens::To(std::move(onValue), from, to, duration);
}

std::shared_ptr<engine::Tweener> KEZUtils::Vector3Tween(std::function<engine::Vector3()> getter,
                                                        std::function<void(engine::Vector3)> setter,
                                                        engine::Vector3 end, float duration) {
    return engine::Tweens::To(std::move(getter), std::move(setter), end, duration);
}

bool KEZUtils::IsSupportARGB32() {
    return engine::RenderTexture::SupportsRenderTextureFormat(engine::RenderTextureFormat::ARGB32);
}

// A reported format is not taken as enough: white is drawn into a small target of that format and
// read back, and it has to arrive as white. Nothing is cached, so each call repeats the drawing.
bool KEZUtils::IsSupportARGBHalf() {
    if (!engine::RenderTexture::SupportsRenderTextureFormat(engine::RenderTextureFormat::ARGBHalf)) return false;
    auto target = engine::RenderTexture::GetTemporary(4, 4, 0, engine::RenderTextureFormat::ARGBHalf);
    target->filterMode = engine::FilterMode::Bilinear;
    const auto material = CreateMaterialWithShader("Unlit/Transparent Colored");
    engine::Graphics::Blit(engine::Texture2D::whiteTexture().get(), target, material.get());
    // ReadPixels reads from the active render target, so this has to come before it.
    engine::RenderTexture::SetActive(target);
    engine::Texture2D readBack(4, 4, engine::TextureFormat::ARGB32, false);
    readBack.ReadPixels(engine::Rect(0, 0, 4, 4), 0, 0);
    readBack.Apply();
    const engine::Color pixel = readBack.GetPixel(0, 0);
    // Unset before the release, so that the temporary target is no longer the active one when it
    // is handed back.
    engine::RenderTexture::SetActive(nullptr);
    engine::RenderTexture::ReleaseTemporary(target);
    return pixel == engine::Color(1, 1, 1, 1);
}

}  // namespace kez
