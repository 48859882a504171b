/*
 * Fills the alert's texts and buttons and passes one bool to the stored callback, either from
 * OnClick once the window is closed, or as false from OnClose when the registry closes it with
 * esc.
 */
#include "startup/UIAlert.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UIGrid.h"
#include "ui/toolkit/UILabel.h"

namespace kez {

void UIAlert::Init(int type, Text title, Text message, Text yesText, Text noText, AnswerCallback callback) {
    if (TitleLabel) TitleLabel->SetText(title);
    if (MessageLabel) {
        UILabel& label = *MessageLabel;
        label.SetText(message);
        // Measured after SetText, so it is the new message's height. With font size 20 and spacing
        // 4 a line is 24: height 24 is centred, 48 goes left, and 0 changes nothing.
        const int h = static_cast<int>(label.printedSize().y);
        const int line = label.fontSize() + label.spacingY();
        if (h >= line) {
            label.SetAlignment(h == line ? UITextAlignment::Center : UITextAlignment::Left);
            label.SetPivot(UIWidget::Pivot::Center);
        }
    }
    if (YesButton) YesButton->SetText(yesText, false);
    if (NoButton) NoButton->SetText(noText, false);
    _callback = std::move(callback);
    if (type == 1 || type == 2) {
        if (YesButton) YesButton->gameObject()->SetActive(true);
        if (NoButton) NoButton->gameObject()->SetActive(type == 2);
    }
    if (ButtonGrid) ButtonGrid->Reposition();
}

void UIAlert::OnClick(engine::GameObject* go) {
    const bool answer = go != nullptr && go->name() == "btn_yes";
    // Copied first, since Close disposes of the window that holds it.
    const AnswerCallback callback = _callback;
    Close();
    if (callback) callback(answer);
}

void UIAlert::OnClose() {
    if (_callback) _callback(false);
}

}  // namespace kez
