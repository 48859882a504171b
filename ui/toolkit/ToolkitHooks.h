#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loop/Seam.h"

namespace engine {
class AudioClip;
class Shader;
}  // namespace engine

namespace kez {

class InputKeyboard;
class UISprite;
class UIWidget;

// What the system's own changes to the toolkit need of higher subsystems, in
// one table of seams (platform/loop/Seam.h). The owning subsystem installs its
// slot when it starts and removes it when it stops; every slot has a headless
// default, so the toolkit runs on the engine alone.
struct ToolkitHooks {
    static ToolkitHooks& Get();

    // A shader by name (the resource system's shader cache). Default: the
    // engine's lookup of a live shader by name.
    engine::Seam<std::shared_ptr<engine::Shader>(std::string_view name)> LoadShader{DefaultShaderLookup()};

    // Binds a sprite of an atlas asset to a sprite widget and reports whether
    // it was bound (the resource cache's asynchronous sprite binding).
    // Default: nothing is bound.
    engine::Seam<void(UISprite& sprite, const std::string& atlasPath, const std::string& spriteName,
                      std::function<void(bool bound)> done)>
        SetUISpriteAsync{[](UISprite&, const std::string&, const std::string&, std::function<void(bool)> done) {
            if (done) done(false);
        }};

    // Plays an interface sound (the audio manager's interface sound) and gives
    // its voice, or -1 for none. Default: no sound, -1.
    engine::Seam<int(const std::shared_ptr<engine::AudioClip>& clip, float volume)> PlayUISound{
        [](const std::shared_ptr<engine::AudioClip>&, float) { return -1; }};

    // A widget is being destroyed: the resource system's lifetime bindings
    // give back what they hold for it. Default: nothing to give back.
    engine::Seam<void(UIWidget& widget)> WidgetDestroyed{[](UIWidget&) {}};

    // Error and warning lines under a tag (the core's logger). Default: the
    // engine log, as "[tag]: text".
    engine::Seam<void(std::string_view tag, std::string_view text)> LogError{DefaultLog(true)};
    engine::Seam<void(std::string_view tag, std::string_view text)> LogWarning{DefaultLog(false)};

    // The script state's current stack trace (the Lua host), or none while no
    // script state exists. Default: none.
    engine::Seam<std::optional<std::string>()> ScriptStackTrace{[] { return std::optional<std::string>(); }};

    // The right-to-left flag (the core's KEZCore::IsArabic). Default: off.
    engine::Seam<bool()> IsArabic{[] { return false; }};

    // Whether the text inputs' soft keyboard is open and active (the
    // interface's keyboard handling). Default: no keyboard.
    engine::Seam<bool()> InputKeyboardActive{[] { return false; }};

    // The text inputs' soft keyboard on touch platforms (the interface's
    // keyboard object). Default: none, the inputs take typed characters.
    engine::Seam<InputKeyboard*()> Keyboard{[] { return static_cast<InputKeyboard*>(nullptr); }};

private:
    static std::function<void(std::string_view, std::string_view)> DefaultLog(bool error);
    static std::function<std::shared_ptr<engine::Shader>(std::string_view)> DefaultShaderLookup();
};

}  // namespace kez
