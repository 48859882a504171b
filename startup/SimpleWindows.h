#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/UIBase.h"
#include "platform/scene/Ref.h"

namespace kez {

class UILabel;

// The splash: one frame, then the callback, then `closeDelayFrame` frames
// until it closes itself.
class UISplash : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UISplash)
    void Init(UICallback callback, int closeDelayFrame);
};

// The regional notice: 3 s of scaled game time, then the callback, then one
// frame until it closes itself.
class UIKoInform : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UIKoInform)
    void Init(UICallback callback);
};

// A transient message that closes itself 2 s of scaled game time after the
// last text it was given.
class UITip : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UITip)
    engine::Ref<UILabel> MessageLabel;
    void ShowTip(std::optional<std::string_view> message);
};

// The update announcement: the scripts build its content in the callback,
// which gets the window's own object. It closes only when asked to.
class UIUpdateAnnounce : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UIUpdateAnnounce)
    using InitCallback = std::function<void(engine::GameObject*)>;
    void Init(const InitCallback& uiInitCallback);
};

}  // namespace kez
