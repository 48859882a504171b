#include <gtest/gtest.h>

#include <optional>

#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UILabel.h"

namespace kez {
namespace {

class UILabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::Reset();
        label_ = engine::GameObject::Create("Label")->AddComponent<UILabel>();
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }
    UILabel* label_ = nullptr;
};

TEST_F(UILabelTest, NoTextBecomesEmptyText) {
    label_->SetText("x");
    label_->SetText(std::nullopt);
    EXPECT_EQ(label_->text(), "");
    EXPECT_EQ(label_->plainText(), "");
    EXPECT_EQ(label_->processedText(), "");
}

TEST_F(UILabelTest, BackslashNBecomesALineBreak) {
    label_->SetText("a\\nb\\\\nc\\");
    EXPECT_EQ(label_->text(), "a\nb\\\nc\\");
    label_->SetText("\\n");
    EXPECT_EQ(label_->text(), "\n");
}

TEST_F(UILabelTest, BoldWrapsOnlyWithMarkupOn) {
    label_->SetBold(true);
    label_->SetText("Title");
    EXPECT_EQ(label_->text(), "[b]Title[/b]");
    EXPECT_EQ(label_->plainText(), "Title");
    EXPECT_EQ(label_->processedText(), "Title");
    ASSERT_EQ(label_->runs().size(), 1u);
    EXPECT_TRUE(label_->runs()[0].bold);

    label_->SetSupportEncoding(false);
    label_->SetText("Other");
    EXPECT_EQ(label_->text(), "Other");
    EXPECT_EQ(label_->processedText(), "Other");
}

TEST_F(UILabelTest, ProcessesOnlyWhenShownOrPlainTextChanged) {
    label_->SetText("same");
    const int once = label_->processCount();
    label_->SetText("same");
    EXPECT_EQ(label_->processCount(), once);
    label_->SetText("sa\\nme");
    EXPECT_EQ(label_->processCount(), once + 1);

    // Bold turned on later: the same given text now shows wrapped.
    label_->SetBold(true);
    label_->SetText("sa\\nme");
    EXPECT_EQ(label_->processCount(), once + 2);
    EXPECT_EQ(label_->text(), "[b]sa\nme[/b]");
    label_->SetText("sa\\nme");
    EXPECT_EQ(label_->processCount(), once + 2);
}

TEST_F(UILabelTest, ColourMarkupAndTint) {
    label_->SetColor(engine::Color(1, 1, 1, 0.5f));
    label_->SetText("[FF0000]red[-] plain [00FF0080]green[/url][x] [b]bold[/b]");
    EXPECT_EQ(label_->processedText(), "red plain green[x] bold");
    const auto& runs = label_->runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "red");
    EXPECT_EQ(runs[0].color, engine::Color(1, 0, 0, 0.5f));  // the tint's alpha stays
    EXPECT_EQ(runs[1].text, " plain ");
    EXPECT_EQ(runs[1].color, engine::Color(1, 1, 1, 0.5f));
    EXPECT_EQ(runs[2].text, "green[x] ");
    EXPECT_EQ(runs[2].color, engine::Color(0, 1, 0, 128 / 255.0f * 0.5f));
    EXPECT_FALSE(runs[2].bold);
    EXPECT_EQ(runs[3].text, "bold");
    EXPECT_TRUE(runs[3].bold);

    label_->SetSupportEncoding(false);
    EXPECT_EQ(label_->processedText(), label_->text());
}

TEST_F(UILabelTest, UnclosedBracketIsPrintedAsItStands) {
    label_->SetText("[FF0000 broken");
    EXPECT_EQ(label_->processedText(), "[FF0000 broken");
}

}  // namespace
}  // namespace kez
