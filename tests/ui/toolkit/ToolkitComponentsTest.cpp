// The toolkit's components as templates store them: fields of the right
// kind are read, anything else keeps the constructor's default.

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "tests/ui/toolkit/ToolkitFixture.h"
#include "ui/toolkit/ToolkitComponents.h"
#include "ui/toolkit/UIButtonMessage.h"
#include "ui/toolkit/UIGrid.h"
#include "ui/toolkit/UILabel.h"

namespace kez {
namespace {

using nlohmann::json;

// Builds a component from JSON fields through the registry, as a template would, and hands it over
// as its concrete type. The result is null if the registry gives nothing or another type.
template <class T>
std::unique_ptr<T> Made(const char* type, const json& fields) {
    // Runs on each call, and one test calls Made twice, so registering again has to be harmless.
    RegisterToolkitComponents();
    auto made = engine::ComponentRegistry::Create(type, &fields);
    auto* typed = dynamic_cast<T*>(made.get());
    if (typed == nullptr) return nullptr;
    // Ownership is released only after the cast has succeeded. Before that, made still holds the
    // object and destroys it on the early return.
    made.release();
    return std::unique_ptr<T>(typed);
}

TEST(ToolkitComponentsTest, LabelFieldsOfTheRightKindAreRead) {
    auto label = Made<UILabel>("UILabel", {{"fontSize", 40},
                                           {"spacingY", 4},
                                           {"alignment", 2},
                                           {"overflowMethod", 3},
                                           {"multiLine", false},
                                           {"text", "a\\nb"}});
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->fontSize(), 40);
    EXPECT_EQ(label->spacingY(), 4);
    EXPECT_EQ(label->alignment(), UITextAlignment::Center);
    EXPECT_EQ(label->overflowMethod(), UILabel::Overflow::ResizeHeight);
    EXPECT_FALSE(label->multiLine());
    // The stored text holds a backslash and an n as two characters, and reading turns them into
    // one line break.
    EXPECT_EQ(label->text(), "a\nb");

    // Wrong kinds and numbers out of range: the defaults stay.
    auto plain = Made<UILabel>("UILabel", {{"fontSize", "40"},
                                           {"alignment", 5},
                                           {"overflowMethod", -1},
                                           {"multiLine", 1},
                                           {"text", 7},
                                           {"trueTypeFont", "Fonts/x"}});
    ASSERT_NE(plain, nullptr);
    // The string "40" is not converted to a number, and likewise the 1 given for multiLine is not
    // taken as a boolean.
    EXPECT_EQ(plain->fontSize(), 16);
    EXPECT_EQ(plain->alignment(), UITextAlignment::Automatic);
    EXPECT_EQ(plain->overflowMethod(), UILabel::Overflow::ShrinkContent);
    EXPECT_TRUE(plain->multiLine());
    EXPECT_EQ(plain->text(), "");
    // A path in a string is not a font reference, so the label is left without a font.
    EXPECT_FALSE(plain->trueTypeFont());
}

TEST(ToolkitComponentsTest, GridAndButtonMessageFields) {
    auto grid = Made<UIGrid>("UIGrid", {{"arrangement", 1},
                                        {"pivot", 4},
                                        {"cellWidth", 360},
                                        {"maxPerLine", 2},
                                        {"hideInactive", true},
                                        {"sorting", 9}});
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->arrangement, UIGrid::Arrangement::Vertical);
    EXPECT_EQ(grid->pivot, UIPivot::Center);
    // The whole number 360 in the JSON is accepted for a float field.
    EXPECT_FLOAT_EQ(grid->cellWidth, 360);
    EXPECT_EQ(grid->maxPerLine, 2);
    EXPECT_TRUE(grid->hideInactive);
    // 9 matches no sorting mode, so the default stays while the other fields are still read.
    EXPECT_EQ(grid->sorting, UILayoutSorting::None);

    auto message = Made<UIButtonMessage>("UIButtonMessage", {{"functionName", "OnClick"}, {"trigger", 3}});
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->functionName, "OnClick");
    // The stored 3 selects OnPress, so the order of the Trigger enumerators is part of the
    // template format.
    EXPECT_EQ(message->trigger, UIButtonMessage::Trigger::OnPress);
    EXPECT_FALSE(message->target);  // a reference outside a template build names nothing
}

}  // namespace
}  // namespace kez
