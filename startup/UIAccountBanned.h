#pragma once

#include <cstdint>
#include <string>

#include "platform/loop/Coroutine.h"
#include "startup/UIKeyValueNotice.h"

namespace kez {

// The account-ban notice: the ban's rows and description and, for a ban
// with an end, a countdown line that changes once per second.
class UIAccountBanned : public UIKeyValueNotice {
public:
    ENGINE_COMPONENT_NOCOPY(UIAccountBanned)

    // The largest "ban_until_time": a ban without end.
    static constexpr std::int32_t Forever = 2147483647;

    engine::Ref<UILabel> LableDesc;
    std::int32_t _bannedTime = 0;
    std::string _bannedUntilDesc = "{1}";

    // Throws std::invalid_argument (after setting the title) when `info` is
    // not a JSON object. A notice shown again restarts its one countdown.
    void Init(std::optional<std::string_view> title, std::optional<std::string_view> info, UICallback btnLeftCallback,
              UICallback btnRightCallback);
    // Closes the notice first, whatever was clicked, then runs the button's callback.
    void OnClick(engine::GameObject* go) override;

    // "[<days>d:]hh:mm:ss".
    static std::string SecondsToTimeString(std::int32_t seconds);
    // The countdown line: "{0}" in `desc` becomes empty text and "{1}" the
    // remaining time. The text is the server's, so it is never read as a
    // format pattern: anything else stays as it is.
    static std::string CountdownLine(std::string_view desc, std::string_view remaining);

private:
    engine::Routine Countdown();
    engine::Coroutine countdown_;
};

}  // namespace kez
