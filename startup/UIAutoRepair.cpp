/*
 * Runs a two-step repair through KEZSDK, a ping whose reply starts the log upload, and shows a
 * repair result in a second window. Each Init of the first window takes a new attempt number, and
 * a reply may act on the window only while that number is current and stopped_ is false. Clicks,
 * esc and Dispose set stopped_, so a late reply leaves the window alone.
 */
#include "startup/UIAutoRepair.h"

#include "platform/scene/GameObject.h"
#include "services/KEZSDK.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UILabel.h"

namespace kez {

void UIAutoRepair::Init(Text title, Text message, Text urls, bool inGame, Text playerID, Text logPath, Text buttonText,
                        AnswerCallback callback, UICallback btnCallback) {
    if (TitleLabel) TitleLabel->SetText(title);
    if (MessageLabel) MessageLabel->SetText(message);
    if (Button) Button->SetText(buttonText, false);
    _callback = std::move(callback);
    _btnCallback = std::move(btnCallback);
    stopped_ = false;
    // A reused window may still be waiting for a reply of its earlier Init: once attempt 2 is
    // current, a reply that captured 1 fails Current.
    const std::uint64_t attempt = ++attempt_;
    KEZSDK* sdk = KEZSDK::Instance();
    if (sdk == nullptr) return;
    engine::Ref<UIAutoRepair> self(this);
    // The arguments are views, so the text is copied into strings that the later replies own.
    const std::string player(playerID.value_or(""));
    const std::string log(logPath.value_or(""));
    sdk->GetPingRes2(
        PingOpCode, std::string(urls.value_or("")), inGame, [self, attempt, player, log](const std::string&) {
            KEZSDK* bridge = KEZSDK::Instance();
            if (!self || !self->Current(attempt) || bridge == nullptr) return;
            // Taken before the upload starts, so that its answer reaches the callback even if the
            // window is gone by then.
            const AnswerCallback done = self->_callback;
            bridge->UpLoadGameLogFile2(UploadOpCode, player, log, [self, attempt, done](const std::string& answer) {
                if (self && self->Current(attempt)) self->OnRepairFinish(answer);
                else if (done) done(answer);  // the log went up: the scripts still hear of it
            });
        });
}

void UIAutoRepair::OnRepairFinish(const std::string& str) {
    const AnswerCallback callback = _callback;
    Close();
    if (callback) callback(str);
}

void UIAutoRepair::Stop() {
    stopped_ = true;
    KEZSDK::CancelPing();
    if (_btnCallback) _btnCallback();
}

void UIAutoRepair::OnClick(engine::GameObject*) {
    Close();
    Stop();
}

void UIAutoRepair::Dispose() {
    // The registry's plain close calls Dispose without OnClose, so the flag has to be set here
    // too.
    stopped_ = true;
    UIBase::Dispose();
}

void UIAutoRepair::OnClose() { Stop(); }

void UIAutoRepairRes::Init(std::optional<std::string_view> title, std::optional<std::string_view> info,
                           UICallback btnLeftCallback, UICallback btnRightCallback) {
    if (LabelTitle) LabelTitle->SetText(title);
    const NoticePayload payload(info);
    if (LabelTop) LabelTop->SetText(payload.Text("message_top"));
    if (LabelBottom) LabelBottom->SetText(payload.Text("message_bottom"));
    ApplyRowsAndButtons(payload, std::move(btnLeftCallback), std::move(btnRightCallback));
}

void UIAutoRepairRes::OnClick(engine::GameObject* go) {
    const std::string name = go != nullptr ? go->name() : std::string();
    if (name == "btn_left") {
        if (_btnLeftCallback) _btnLeftCallback();
    } else if (name == "btn_right") {
        // The copy outlives Close, which disposes of the window without calling OnClose, so the
        // callback runs once.
        const UICallback right = _btnRightCallback;
        Close();
        if (right) right();
    }
}

void UIAutoRepairRes::OnClose() {
    if (_btnRightCallback) _btnRightCallback();
}

}  // namespace kez
