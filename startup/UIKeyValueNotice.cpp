/*
 * Reads a JSON object leniently as texts, whole numbers and flags, and fills a notice window's
 * rows and buttons from it. The constructor is the strict step: it throws unless the text decodes
 * to an object, so the readers can look up keys without checking for one. ApplyRowsAndButtons asks
 * IsTrue which rows to show and Text for their content.
 */
#include "startup/UIKeyValueNotice.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/ext/JsonUtils.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UILabel.h"

namespace kez {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The limits are tested before the cast, because casting a double outside the target's range is
// undefined in C++. 3000000000 gives 2147483647, -2.9 gives -2, and NaN, which would fail both
// comparisons, gives 0.
std::int32_t Saturated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::trunc(v));
}

}  // namespace

NoticePayload::NoticePayload(std::optional<std::string_view> info) {
    std::optional<nlohmann::json> parsed = JsonUtils::Decode(info.value_or(""));
    if (!parsed || !parsed->is_object()) throw std::invalid_argument("the notice's payload is not a JSON object");
    data_ = std::move(*parsed);
}

std::string NoticePayload::Text(const char* key) const {
    auto it = data_.find(key);
    if (it == data_.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

std::int32_t NoticePayload::WholeNumber(const char* key) const {
    auto it = data_.find(key);
    if (it == data_.end()) return 0;
    if (it->is_number()) return Saturated(it->get<double>());
    if (!it->is_string()) return 0;
    const std::string text = it->get<std::string>();
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        // The whole text must be a number: "12" gives 12, but "12abc" stops after 2 of 5
        // characters and gives 0.
        return used == text.size() ? Saturated(v) : 0;
    } catch (const std::exception&) {
        // stod throws for text without a number and for a value beyond double's range, so "1e999"
        // reads as 0 and is not saturated.
        return 0;
    }
}

bool NoticePayload::IsTrue(const char* key) const {
    auto it = data_.find(key);
    if (it == data_.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    const std::string text = Text(key);
    // The number 0 has the text "0" and counts as true; null has empty text and does not.
    return !text.empty() && Lower(text) != "false";
}

void UIKeyValueNotice::ApplyRowsAndButtons(const NoticePayload& info, UICallback left, UICallback right) {
    for (int i = 0; i < 4; ++i) {
        const std::string k = "k" + std::to_string(i + 1);
        const std::string v = "v" + std::to_string(i + 1);
        const bool shown = info.IsTrue(k.c_str()) || info.IsTrue(v.c_str());
        if (shown) {
            if (LabelK[i]) LabelK[i]->SetText(info.Text(k.c_str()));
            if (LabelV[i]) LabelV[i]->SetText(info.Text(v.c_str()));
        }
        if (GoInfo[i]) GoInfo[i]->SetActive(shown);
    }
    if (BtnLeft) BtnLeft->SetText(info.Text("text_btn_left"), false);
    if (BtnRight) BtnRight->SetText(info.Text("text_btn_right"), false);
    _btnLeftCallback = std::move(left);
    _btnRightCallback = std::move(right);
}

}  // namespace kez
