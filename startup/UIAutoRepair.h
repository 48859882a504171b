#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "startup/UIKeyValueNotice.h"

namespace kez {

// The network self-repair window: asks the host to ping the given addresses,
// then to upload the game log, and hands the upload's answer to the scripts.
// Any click stops the repair.
class UIAutoRepair : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UIAutoRepair)
    using Text = std::optional<std::string_view>;
    using AnswerCallback = std::function<void(const std::string&)>;

    // The SDK bridge's keys of the two answers.
    static constexpr int PingOpCode = 20;
    static constexpr int UploadOpCode = 21;

    engine::Ref<UILabel> TitleLabel;
    engine::Ref<UILabel> MessageLabel;
    engine::Ref<UIButton> Button;
    AnswerCallback _callback;
    UICallback _btnCallback;

    // Answers that arrive after this window was closed, or that belong to an
    // earlier set-up of it, start nothing and close no other window.
    void Init(Text title, Text message, Text urls, bool inGame, Text playerID, Text logPath, Text buttonText,
              AnswerCallback callback, UICallback btnCallback);
    void OnClick(engine::GameObject* go) override;
    void OnClose() override;
    // Closes the window, then hands the upload's answer to the callback.
    void OnRepairFinish(const std::string& str);
    // A closed window takes no further answers.
    void Dispose() override;

private:
    // Whether an answer of the set-up `attempt` still concerns this window.
    bool Current(std::uint64_t attempt) const { return !stopped_ && attempt == attempt_; }
    void Stop();

    std::uint64_t attempt_ = 0;
    bool stopped_ = false;
};

// The result of the self-repair: its rows and two buttons; the left one runs
// its callback and leaves the window open, the right one closes it.
class UIAutoRepairRes : public UIKeyValueNotice {
public:
    ENGINE_COMPONENT_NOCOPY(UIAutoRepairRes)
    // Throws std::invalid_argument (after setting the title) when `info` is
    // not a JSON object.
    void Init(std::optional<std::string_view> title, std::optional<std::string_view> info, UICallback btnLeftCallback,
              UICallback btnRightCallback);
    void OnClick(engine::GameObject* go) override;
    void OnClose() override;
};

}  // namespace kez
