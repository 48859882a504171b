#pragma once

#include <functional>
#include <string>

#include "platform/scene/Behaviour.h"

namespace engine {
class GameObject;
}

namespace kez {

class RichTextView;

// The host of a rich-text view: makes compiles draw through the toolkit,
// sets the link colours, forwards link clicks and ticks the clock labels.
class RichTextDemo : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(RichTextDemo)

    using OnLinkClick = std::function<void(const std::string& linkText)>;

    RichTextDemo();

    OnLinkClick onLinkClick;
    // Whether the clock labels tick; set by the scene, never by code.
    bool updateTime = false;

    RichTextView* getRichTextView() const;
    // The message the clickable widgets send, with the clicked object.
    void onLinkClicked(engine::GameObject* sender);

    void Start() override;
    void FixedUpdate() override;

protected:
    void OnDestroy() override;

private:
    RichTextView* view_ = nullptr;
    bool factoryInstalled_ = false;
};

}  // namespace kez
