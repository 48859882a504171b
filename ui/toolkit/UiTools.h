#pragma once

#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/scene/GameObject.h"

namespace engine {
class AudioClip;
class Camera;
}  // namespace engine

namespace kez {

class UIAtlas;
class UIPanel;
class UISprite;
class UIWidget;

// The toolkit's helpers.
class UiTools {
public:
    // The screen in pixels.
    static engine::Vector2 screenSize();

    // A new child object (named "GameObject") on the parent's layer at
    // identity local placement; a copy of a template object for the second.
    static engine::GameObject* AddChild(engine::GameObject* parent);
    static engine::GameObject* AddChild(engine::GameObject* parent, const engine::GameObject& prefab);
    // A child carrying a new widget of type T (100 x 100) at the given depth,
    // or above every widget under the parent.
    template <class T>
    static T* AddWidget(engine::GameObject* parent, int depth = INT_MAX) {
        if (depth == INT_MAX) depth = CalculateNextDepth(parent);
        engine::GameObject* child = AddChild(parent);
        child->SetName(std::string(T::kTypeName));
        T* w = child->AddComponent<T>();
        SetUpAddedWidget(*w, depth);
        return w;
    }
    static UISprite* AddSprite(engine::GameObject* parent, UIAtlas* atlas, const std::string& spriteName,
                               int depth = INT_MAX);
    // The nearest T at or above the object.
    template <class T>
    static T* FindInParents(const engine::GameObject* go) {
        return go ? go->GetComponentInParent<T>() : nullptr;
    }
    // One above the highest widget depth under the object (inactive ones
    // too); 0 without widgets.
    static int CalculateNextDepth(const engine::GameObject* go);
    // The enabled camera that draws the layer, the highest depth first.
    static engine::Camera* FindCameraForLayer(int layer);
    // A camera's view corners (bottom left, top left, top right, bottom
    // right) at the distance of `around`, in world space or `relativeTo`'s.
    static std::array<engine::Vector3, 4> GetWorldCorners(const engine::Camera& cam, engine::Transform* relativeTo,
                                                          engine::Vector3 around);
    // The side midpoints (left, top, right, bottom) of that view at
    // `relativeTo`'s distance, in its space.
    static std::array<engine::Vector3, 4> GetSides(const engine::Camera& cam, engine::Transform* relativeTo);

    // The panel of a new interface for the object: the first root's panel
    // (made when missing), with the object's top moved below it when it is
    // not there yet; a root with its camera is made when none exists, and
    // then, while playing with a script state, the missing root is reported.
    static UIPanel* CreateUI(engine::Transform* trans, bool advanced3D, int layer);

    // Plays an interface sound through the audio manager's interface sound;
    // the voice, or none when sound is off or the clip is missing. The pitch
    // is not used.
    static std::optional<int> PlaySound(const std::shared_ptr<engine::AudioClip>& clip, float volume = 1.0f,
                                        float pitch = 1.0f);

    // The stored audio settings: music and sound switches and volumes, each
    // read from its preference ("Zelk.IsMusicOn", "Zelk.IsSoundOn",
    // "Zelk.Music.Volume", "Zelk.Sound.Volume"; on and 1 when absent) at
    // most once per process and written only when it changes. The volumes
    // are not clamped here.
    static bool musicOn();
    static void SetMusicOn(bool on);
    static bool soundOn();
    static void SetSoundOn(bool on);
    static float musicVolume();
    static void SetMusicVolume(float volume);
    static float soundVolume();
    static void SetSoundVolume(float volume);

    // Replaces the event camera's global click notification, which runs for
    // every completed click before the click message.
    static void SetUICameraOnClickDelegate(std::function<void(engine::GameObject* clicked)> callback);

private:
    static void SetUpAddedWidget(UIWidget& w, int depth);
};

}  // namespace kez
