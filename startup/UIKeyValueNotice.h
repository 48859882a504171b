#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/UIBase.h"
#include "platform/scene/Ref.h"

namespace kez {

class UIButton;
class UILabel;

// A JSON payload from the scripts (often the server's text) read leniently:
// a missing key is empty text and 0, a number or a boolean has its text.
class NoticePayload {
public:
    // Throws std::invalid_argument when the text is not a JSON object.
    explicit NoticePayload(std::optional<std::string_view> info);

    std::string Text(const char* key) const;
    // Truncated toward zero and saturated at the 32-bit limits.
    std::int32_t WholeNumber(const char* key) const;
    // A JSON true, or a text that is neither empty nor "false" in any case.
    bool IsTrue(const char* key) const;

private:
    nlohmann::json data_;
};

// The layout shared by the ban notice and the repair result: a title, a top
// and a bottom text, four key-value rows shown or hidden as a whole, and two
// buttons named "btn_left" and "btn_right".
class UIKeyValueNotice : public UIBase {
public:
    engine::Ref<UILabel> LabelTitle;
    engine::Ref<UILabel> LabelTop;
    engine::Ref<UILabel> LabelBottom;
    std::array<engine::Ref<engine::GameObject>, 4> GoInfo;
    std::array<engine::Ref<UILabel>, 4> LabelK;
    std::array<engine::Ref<UILabel>, 4> LabelV;
    engine::Ref<UIButton> BtnLeft;
    engine::Ref<UIButton> BtnRight;
    UICallback _btnLeftCallback;
    UICallback _btnRightCallback;

protected:
    // Rows "k1".."k4" / "v1".."v4" (shown when either entry reads as true),
    // the captions "text_btn_left" and "text_btn_right", and the callbacks.
    void ApplyRowsAndButtons(const NoticePayload& info, UICallback left, UICallback right);
};

}  // namespace kez
