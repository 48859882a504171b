#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/UIBase.h"
#include "platform/scene/Ref.h"

namespace kez {

class UIButton;
class UIGrid;
class UILabel;

// An alert with one button (type 1) or two (type 2); the answer is true for
// the button named "btn_yes" and false otherwise, escape included.
class UIAlert : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UIAlert)
    using AnswerCallback = std::function<void(bool)>;
    using Text = std::optional<std::string_view>;

    engine::Ref<UILabel> TitleLabel;
    engine::Ref<UILabel> MessageLabel;
    engine::Ref<UIButton> YesButton;
    engine::Ref<UIButton> NoButton;
    engine::Ref<UIGrid> ButtonGrid;
    AnswerCallback _callback;

    // A one-line message is centred, a longer one left-aligned (both about
    // the label's centre); an empty one keeps the template's alignment.
    void Init(int type, Text title, Text message, Text yesText, Text noText, AnswerCallback callback);
    // Closes the alert first, then answers.
    void OnClick(engine::GameObject* go) override;
    void OnClose() override;
};

}  // namespace kez
