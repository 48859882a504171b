/*
 * Fills the ban notice and counts the remaining time down once a second. Init reads the payload
 * and chooses between a fixed text for a permanent ban and the Countdown routine. The two share
 * _bannedTime, the seconds left, and _bannedUntilDesc, the pattern into which CountdownLine puts
 * the formatted time.
 */
#include "startup/UIAccountBanned.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UILabel.h"

namespace kez {

namespace {

// Meant for values from 0 up; a negative one would get its zero in front of the minus sign.
void AppendTwoDigits(std::string& out, int v) {
    if (v <= 9) out += '0';
    out += std::to_string(v);
}

}  // namespace

// Days appear only from one full day on: 93784 gives "1d:02:03:04", and 3599 gives "00:59:59".
std::string UIAccountBanned::SecondsToTimeString(std::int32_t s) {
    const int days = s / 86400;
    std::string out;
    if (days > 0) out += std::to_string(days) + "d:";
    AppendTwoDigits(out, (s % 86400) / 3600);
    out += ':';
    AppendTwoDigits(out, (s % 3600) / 60);
    out += ':';
    AppendTwoDigits(out, s % 60);
    return out;
}

// Drops each "{0}" and puts the time at each "{1}": "{0}Left: {1}" with "00:00:05" becomes "Left:
// 00:00:05". Inserted text is not searched again.
std::string UIAccountBanned::CountdownLine(std::string_view desc, std::string_view remaining) {
    std::string out;
    out.reserve(desc.size() + remaining.size());
    for (std::size_t i = 0; i < desc.size();) {
        if (desc.compare(i, 3, "{0}") == 0) {
            i += 3;
        } else if (desc.compare(i, 3, "{1}") == 0) {
            out += remaining;
            i += 3;
        } else {
            out += desc[i++];
        }
    }
    return out;
}

void UIAccountBanned::Init(std::optional<std::string_view> title, std::optional<std::string_view> info,
                           UICallback btnLeftCallback, UICallback btnRightCallback) {
    if (LabelTitle) LabelTitle->SetText(title);
    const NoticePayload payload(info);
    if (LabelTop) LabelTop->SetText(payload.Text("message_top"));
    // One countdown per notice, however often it is shown.
    if (countdown_.IsRunning()) StopCoroutine(countdown_);
    // An old routine left running would lower the same _bannedTime as the new one. Clearing the
    // handle also covers the permanent ban, which starts no routine.
    countdown_ = {};
    if (payload.WholeNumber("ban_until_time") >= Forever) {
        if (LabelBottom) LabelBottom->SetText(payload.Text("ban_forever"));
    } else {
        _bannedTime = payload.WholeNumber("ban_time");
        _bannedUntilDesc = payload.Text("ban_until_desc");
        countdown_ = StartCoroutine(Countdown());
    }
    ApplyRowsAndButtons(payload, std::move(btnLeftCallback), std::move(btnRightCallback));
    if (payload.IsTrue("ban_info") && LableDesc) LableDesc->SetText(payload.Text("ban_info"));
}

engine::Routine UIAccountBanned::Countdown() {
    for (;;) {
        // Reached at once for a time of zero or less. A time of 3 shows 3, 2 and 1 for a second
        // each, then an empty label.
        if (_bannedTime <= 0) {
            if (LabelBottom) LabelBottom->SetText("");
            co_return;
        }
        if (LabelBottom) LabelBottom->SetText(CountdownLine(_bannedUntilDesc, SecondsToTimeString(_bannedTime)));
        co_await engine::WaitForSeconds(1.0f);
        --_bannedTime;
    }
}

void UIAccountBanned::OnClick(engine::GameObject* go) {
    const std::string name = go != nullptr ? go->name() : std::string();
    // The name and both callbacks are copied first, so nothing after Close reads the clicked
    // object or the window's members. A click on any other object just closes the notice.
    const UICallback left = _btnLeftCallback;
    const UICallback right = _btnRightCallback;
    Close();
    if (name == "btn_left") {
        if (left) left();
    } else if (name == "btn_right") {
        if (right) right();
    }
}

}  // namespace kez
