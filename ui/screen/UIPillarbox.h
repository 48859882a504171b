#pragma once

#include "core/UIBase.h"
#include "platform/scene/Ref.h"

namespace kez {

class UISprite;

// The framework's side-bar window: on a screen wider than the fixed
// interface width it fills the surplus on both sides with two bars.
class UIPillarbox : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UIPillarbox)

    engine::Ref<UISprite> spriteLeft;
    engine::Ref<UISprite> spriteRight;

    // Closes the window through the registry when the surplus of the full
    // width over the fixed width is at most 1; otherwise hangs the bars from
    // the window's left and right edges, each half the surplus wide (less the
    // panel's own overshoot on its side), raised to an even width.
    void Init();
};

}  // namespace kez
