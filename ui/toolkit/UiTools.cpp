/*
 * Holds helpers for building widgets, measuring camera views, finding or making the interface
 * root, and keeping the audio settings. Objects come from AddChild, and a widget added without a
 * depth gets one from CalculateNextDepth. CreateUI settles on a root first, then its panel, and
 * last moves the object's hierarchy below it. The audio settings are a cache over the preferences
 * that fills on first use and is emptied by the reset list.
 */
#include "ui/toolkit/UiTools.h"

#include <algorithm>
#include <type_traits>

#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"
#include "platform/loop/ResetList.h"
#include "platform/render/Camera.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UiMath.h"

namespace kez {
namespace {

// One stored setting, cached after its first read.
template <class T>
struct StoredSetting {
    const char* key;
    bool loaded = false;
    T value = T(1);

    T Get() {
        if (!loaded) {
            loaded = true;
            // Switches are stored as integers, and any value above 0 is on: a stored 0 or -1 reads
            // as off.
            if constexpr (std::is_same_v<T, bool>) value = engine::Preferences::GetInt(key, 1) > 0;
            else value = engine::Preferences::GetFloat(key, 1.0f);
        }
        return value;
    }
    // Compared with the stored value, so that a change made before the first
    // read is not lost against the default.
    void Set(T v) {
        // With 0 stored, a first Set(true) loads false here, sees a change and writes 1. With no
        // key stored, the default already equals true and nothing is written.
        if (Get() == v) return;
        value = v;
        if constexpr (std::is_same_v<T, bool>) engine::Preferences::SetInt(key, v ? 1 : 0);
        else engine::Preferences::SetFloat(key, v);
    }
};

struct AudioSettings {
    StoredSetting<bool> musicOn{"Zelk.IsMusicOn"};
    StoredSetting<bool> soundOn{"Zelk.IsSoundOn"};
    StoredSetting<float> musicVolume{"Zelk.Music.Volume"};
    StoredSetting<float> soundVolume{"Zelk.Sound.Volume"};
};

AudioSettings& Audio() {
    static AudioSettings s;
    return s;
}

// The reset assigns fresh settings, which clears the loaded flags without writing, so the next
// getter or setter reads the preferences again.
const bool kResetRegistered = engine::ResetList::Add("UiTools", [] { Audio() = AudioSettings(); });

}  // namespace

bool UiTools::musicOn() { return Audio().musicOn.Get(); }
void UiTools::SetMusicOn(bool on) { Audio().musicOn.Set(on); }
bool UiTools::soundOn() { return Audio().soundOn.Get(); }
void UiTools::SetSoundOn(bool on) { Audio().soundOn.Set(on); }
float UiTools::musicVolume() { return Audio().musicVolume.Get(); }
void UiTools::SetMusicVolume(float volume) { Audio().musicVolume.Set(volume); }
float UiTools::soundVolume() { return Audio().soundVolume.Get(); }
void UiTools::SetSoundVolume(float volume) { Audio().soundVolume.Set(volume); }

engine::Vector2 UiTools::screenSize() { return {float(engine::Screen::width()), float(engine::Screen::height())}; }

engine::GameObject* UiTools::AddChild(engine::GameObject* parent) {
    engine::GameObject* go = engine::GameObject::Create("GameObject");
    if (parent) {
        go->transform()->SetParent(parent->transform(), false);
        go->SetLayer(parent->layer());
    }
    return go;
}

engine::GameObject* UiTools::AddChild(engine::GameObject* parent, const engine::GameObject& prefab) {
    engine::GameObject* go = engine::Instantiate(prefab, parent ? parent->transform() : nullptr, false);
    // Only a copy under a parent has its placement and layer overwritten; without one it keeps the
    // template's.
    if (parent) {
        engine::Transform* t = go->transform();
        t->SetLocalPosition(engine::Vector3::zero());
        t->SetLocalRotation(engine::Quaternion());
        t->SetLocalScale(engine::Vector3::one());
        go->SetLayer(parent->layer());
    }
    return go;
}

void UiTools::SetUpAddedWidget(UIWidget& w, int depth) {
    w.SetDimensions(100, 100);
    w.SetDepth(depth);
}

UISprite* UiTools::AddSprite(engine::GameObject* parent, UIAtlas* atlas, const std::string& spriteName, int depth) {
    UISprite* s = AddWidget<UISprite>(parent, depth);
    s->SetAtlas(atlas);
    s->SetSpriteName(spriteName);
    return s;
}

int UiTools::CalculateNextDepth(const engine::GameObject* go) {
    if (!go) return 0;
    // Starting at -1 makes 0 the lowest result: depths 2 and 7 give 8, while a lone widget at -5
    // gives 0.
    int depth = -1;
    for (const UIWidget* w : go->GetComponentsInChildren<UIWidget>(true)) depth = std::max(depth, w->depth());
    return depth + 1;
}

engine::Camera* UiTools::FindCameraForLayer(int layer) {
    // The culling mask has 32 bits, so other layers have no bit and the shift below would be
    // undefined for them.
    if (layer < 0 || layer > 31) return nullptr;
    // Among equal depths the camera met first stays, because only a strictly higher depth replaces
    // it.
    engine::Camera* best = nullptr;
    for (engine::Camera* c : engine::Camera::allCameras())
        if ((c->cullingMask & (1 << layer)) != 0 && (!best || c->depth > best->depth)) best = c;
    return best;
}

std::array<engine::Vector3, 4> UiTools::GetWorldCorners(const engine::Camera& cam, engine::Transform* relativeTo,
                                                        engine::Vector3 around) {
    const engine::Transform* ct = cam.transform();
    // Measured along the view direction, not straight to the point: a camera at the origin looking
    // along +z gets 10 for the point (3, 4, 10).
    const float distance = engine::Vector3::Dot(around - ct->position(), ct->forward());
    std::array<engine::Vector3, 4> c = {
        cam.ViewportToWorldPoint({0, 0, distance}), cam.ViewportToWorldPoint({0, 1, distance}),
        cam.ViewportToWorldPoint({1, 1, distance}), cam.ViewportToWorldPoint({1, 0, distance})};
    if (relativeTo)
        for (auto& v : c) v = relativeTo->InverseTransformPoint(v);
    return c;
}

std::array<engine::Vector3, 4> UiTools::GetSides(const engine::Camera& cam, engine::Transform* relativeTo) {
    // Without an object, the plane halfway between the clip planes is used: planes at 1 and 9 put
    // it 5 in front of the camera.
    const engine::Vector3 around =
        relativeTo ? relativeTo->position()
                   : cam.transform()->position() +
                         cam.transform()->forward() * ((cam.nearClipPlane + cam.farClipPlane) * 0.5f);
    return UiMath::SidesOf(GetWorldCorners(cam, relativeTo, around));
}

// Tries the root found from the object, then the first listed one, and builds a root only if both
// fail. The layer matters only for a new root; a negative one becomes the object's layer, or 0
// without an object.
UIPanel* UiTools::CreateUI(engine::Transform* trans, bool advanced3D, int layer) {
    (void)advanced3D;
    UIRoot* root = trans ? UIRoot::Find(trans->gameObject()) : nullptr;
    if (!root && !UIRoot::list().empty()) root = UIRoot::list().front();
    if (layer < 0) layer = trans ? trans->gameObject()->layer() : 0;
    if (!root) {
        ToolkitHooks& hooks = ToolkitHooks::Get();
        if (engine::Application::isPlaying()) {
            if (const auto stack = hooks.ScriptStackTrace()) {
                const std::string objectName = trans ? trans->gameObject()->name() : std::string();
                hooks.LogError("HOST ERROR:",
                               "[UI Root Missing] ObjectName: " + objectName + ",[lua stack]: " + *stack);
            }
        }
        engine::GameObject* go = engine::GameObject::Create("UI Root");
        go->SetLayer(layer);
        root = go->AddComponent<UIRoot>();
        engine::GameObject* camObject = AddChild(go);
        camObject->SetName("Camera");
        // Clearing only depth keeps what earlier cameras drew, and the mask limits drawing to the
        // root's layer: layer 5 gives the mask 32.
        auto* cam = camObject->AddComponent<engine::Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 1;
        cam->nearClipPlane = -10;
        cam->farClipPlane = 10;
        cam->clearFlags = engine::CameraClearFlags::Depth;
        cam->cullingMask = 1 << layer;
    }
    engine::GameObject* rootObject = root->gameObject();
    UIPanel* panel = rootObject->GetComponent<UIPanel>();
    if (!panel) panel = rootObject->AddComponent<UIPanel>();
    if (trans && !trans->IsChildOf(rootObject->transform())) {
        // The whole hierarchy moves, not just the object, so its parents and siblings come along.
        // Position and scale are reset, but the local rotation is kept.
        engine::Transform* top = trans->root();
        top->SetParent(rootObject->transform(), false);
        top->SetLocalPosition(engine::Vector3::zero());
        top->SetLocalScale(engine::Vector3::one());
    }
    return panel;
}

std::optional<int> UiTools::PlaySound(const std::shared_ptr<engine::AudioClip>& clip, float volume, float pitch) {
    (void)pitch;
    if (!clip) return std::nullopt;
    const int voice = ToolkitHooks::Get().PlayUISound(clip, volume);
    // A negative voice becomes no value, the same answer as for a missing clip.
    if (voice < 0) return std::nullopt;
    return voice;
}

void UiTools::SetUICameraOnClickDelegate(std::function<void(engine::GameObject*)> callback) {
    UICamera::SetOnClickNotification(std::move(callback));
}

}  // namespace kez
