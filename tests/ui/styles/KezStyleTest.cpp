// The style presets as a template built by kez-pack stores them: every field
// read, the defaults where a field is missing or malformed.

#include "ui/styles/KezStyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {
namespace {

using engine::Vector2;
using engine::Vector2Int;

// Test fixture that loads a packed bundle from disk and instantiates its "Styles" template, so the
// tests see field values that went through the real storage format. Each preset sits on a named
// child of the root.
class KezStyleTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends the set-up and the test body is skipped, so the tests can rely on
    // root_ being there.
    void SetUp() override {
        engine::PlayerLoop::Reset();
        // The style and drop-down types register their fields before the template is instantiated,
        // because building the components depends on those registrations.
        ASSERT_TRUE(RegisterKezStyles());
        ASSERT_TRUE(UIPopupListAdvanced::RegisterTemplateFields());
        bundle_ = engine::AssetBundle::LoadFromFile(KEZ_BINARY_DIR "/fixtures/StyleBundles/Android/ui/styles.bytes");
        ASSERT_TRUE(bundle_);
        auto prefab = bundle_->LoadAsset<engine::ObjectTemplate>("Styles");
        ASSERT_TRUE(prefab);
        root_ = engine::Instantiate(*prefab);
        ASSERT_TRUE(root_);
    }
    void TearDown() override {
        engine::PlayerLoop::Reset();
        // The bundle can be null here: TearDown still runs when SetUp stopped at an earlier
        // ASSERT.
        if (bundle_) bundle_->Unload(true);
    }
    // Finds a component by the name of its child. A missing child and a child without a T both
    // give null, so callers assert on the result before they use it.
    template <class T>
    T* On(const char* child) const {
        engine::Transform* t = root_->transform()->Find(child);
        return t ? t->gameObject()->GetComponent<T>() : nullptr;
    }

    std::shared_ptr<engine::AssetBundle> bundle_;
    // A plain pointer to an object in the scene; the fixture does not delete it itself.
    engine::GameObject* root_ = nullptr;
};

// Goes through the presets one child at a time. The null checks use ASSERT_NE because the lines
// after them dereference the pointer; the value checks use EXPECT, so one wrong field does not
// hide the others.
TEST_F(KezStyleTest, EveryPresetReadsItsFields) {
    auto* base = On<KezStyleBase>("base");
    ASSERT_NE(base, nullptr);
    EXPECT_FALSE(base->IsFirst);
    EXPECT_EQ(base->Style, 3);

    auto* button = On<KezStyleButton>("button");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->IsFirst);
    EXPECT_EQ(button->Style, 1);
    // The half in 120.5 would be lost if the size passed through integers. It is exact in binary,
    // so comparing with == is sound.
    EXPECT_EQ(button->BtnSize, Vector2(120.5f, 48));
    // A negative change has to keep its sign on the way through the bundle.
    EXPECT_EQ(button->FontSizeChange, -2);
    EXPECT_EQ(button->BaseDepth, 10);

    auto* images = On<KezStyleImageGroup>("imageGroup");
    ASSERT_NE(images, nullptr);
    EXPECT_TRUE(images->IsFirst);
    EXPECT_EQ(images->Style, 2);
    EXPECT_EQ(images->Size, Vector2(64, 32));
    EXPECT_EQ(images->BaseDepth, 4);

    auto* input = On<KezStyleInput>("input");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->Style, 5);
    EXPECT_EQ(input->Size, Vector2(400, 60));
    EXPECT_EQ(input->CharacterLimit, 24);
    EXPECT_EQ(input->BaseDepth, 7);

    ASSERT_NE(On<KezStyleLayout>("layout"), nullptr);
    EXPECT_EQ(On<KezStyleLayout>("layout")->Style, 6);
    ASSERT_NE(On<KezStyleListAnim>("listAnim"), nullptr);
    EXPECT_FALSE(On<KezStyleListAnim>("listAnim")->IsFirst);
    ASSERT_NE(On<KezStyleSpriteColor>("spriteColor"), nullptr);
    EXPECT_EQ(On<KezStyleSpriteColor>("spriteColor")->Style, 12);

    auto* pop = On<KezStylePop>("pop");
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->Style, 8);
    EXPECT_EQ(pop->Size, Vector2(640, 900));

    // These values differ from the defaults checked in MissingOrMalformedFieldsKeepTheDefaults
    // wherever both tests look at the same field, such as an ItemHeight of 60 against 72. A field
    // that was skipped on reading would therefore show up here.
    auto* list = On<KezStylePopupList>("popupList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Style, 9);
    // This preset keeps its sizes as whole numbers, Vector2Int, where the button preset uses
    // Vector2. The expected type has to match the field's.
    EXPECT_EQ(list->BtnSize, Vector2Int(200, 50));
    EXPECT_EQ(list->DropListUnitSize, Vector2Int(300, 60));
    EXPECT_EQ(list->DropListLabelSize, Vector2Int(290, 28));
    EXPECT_EQ(list->ItemHeight, 60);
    EXPECT_EQ(list->DropListHeight, 400);
    EXPECT_EQ(list->FontSizeChange, 1);
    EXPECT_EQ(list->BaseDepth, 12);
    EXPECT_EQ(list->DropListWidth, 300);
    EXPECT_EQ(list->DropLabelPadding, Vector2Int(6, 2));
    EXPECT_EQ(list->Position, UIPopupListAdvanced::Position::Below);
    EXPECT_EQ(list->DropListAlignment, UIPopupListAdvanced::DropListAlignment::Left);
    EXPECT_EQ(list->TopLabelAlignment, UITextAlignment::Center);
    EXPECT_EQ(list->DropListLabelAlignment, UITextAlignment::Right);

    auto* bar = On<KezStyleProgressBar>("progressBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Style, 10);
    EXPECT_EQ(bar->Size, Vector2(500, 20));
    EXPECT_EQ(bar->Step, 5);
    EXPECT_EQ(bar->BaseDepth, 3);

    auto* slider = On<KezStyleSlider>("slider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->Style, 11);
    EXPECT_EQ(slider->Size, Vector2(450, 30));
    EXPECT_EQ(slider->BaseDepth, 2);

    auto* text = On<KezStyleText>("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Style, 13);
    EXPECT_EQ(text->TextSize, Vector2(300, 40));
    EXPECT_EQ(text->textStr, "Title");
    EXPECT_EQ(text->FontSizeChange, 4);
    EXPECT_EQ(text->FontSpacing, Vector2(1, 2));
    // Alignment, Overflow and OverflowEllipsis all differ from their defaults of Automatic,
    // ShrinkContent and false, so reading them is really put to the test.
    EXPECT_EQ(text->Alignment, UITextAlignment::Right);
    EXPECT_EQ(text->Overflow, UILabel::Overflow::ResizeFreely);
    EXPECT_TRUE(text->OverflowEllipsis);
    EXPECT_TRUE(text->KeepComponentWhenRefresh);

    auto* toggle = On<KezStyleToggle>("toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->Style, 14);
    EXPECT_EQ(toggle->Size, Vector2(80, 40));
    EXPECT_EQ(toggle->FontSizeChange, -1);
    EXPECT_TRUE(toggle->StartingState);
    EXPECT_EQ(toggle->BaseDepth, 6);
}

// Covers the drop-down control itself, whose fields are registered separately from the style
// presets in SetUp.
TEST_F(KezStyleTest, TheDropDownReadsItsFieldsToo) {
    auto* p = On<UIPopupListAdvanced>("dropDown");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->items, (std::vector<std::string>{"north", "south"}));
    // Asserted and not just expected, because the next line reads index 1, which must exist.
    ASSERT_EQ(p->itemData.size(), 2u);
    EXPECT_EQ(p->itemData[1], UIPopupListAdvanced::ItemData("south"));
    // Items, data and callbacks have two entries each, so an index into one is valid in the other
    // two.
    EXPECT_EQ(p->itemCallbacks.size(), 2u);
    EXPECT_EQ(p->fontSize, 16);  // the text scale moves nothing without a bitmap font: 16
    EXPECT_EQ(p->textScale, 0);
    EXPECT_EQ(p->backgroundSprite, "bg");
    EXPECT_EQ(p->labelWidth, 260);
    EXPECT_EQ(p->labelHeight, 36);
    EXPECT_EQ(p->padding, Vector2Int(0, 3));
    EXPECT_EQ(p->position, UIPopupListAdvanced::Position::Above);
    EXPECT_EQ(p->dropListAlignment, UIPopupListAdvanced::DropListAlignment::Right);
    EXPECT_EQ(p->gap, 4);
    EXPECT_FALSE(p->separatePanel);
    EXPECT_FALSE(p->isAnimated);
    EXPECT_EQ(p->highlightColor, engine::Color(1, 0, 0, 1));
    EXPECT_EQ(p->openOn, UIPopupListAdvanced::OpenOn::DoubleClick);
    EXPECT_EQ(p->selection, UIPopupListAdvanced::Selection::OnClick);
    EXPECT_EQ(p->functionName, "OnPick");
    EXPECT_EQ(p->alignment, UITextAlignment::Left);  // not a number: the default
    // A kept value is applied once the control starts.
    EXPECT_EQ(p->value(), "south");
}

// One child, "defaults", carries both a popup list and a text preset, and the type given to On
// picks between them. Wrong input costs just the field concerned: the component is still built.
TEST_F(KezStyleTest, MissingOrMalformedFieldsKeepTheDefaults) {
    auto* list = On<KezStylePopupList>("defaults");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsFirst);
    EXPECT_EQ(list->Style, 0);
    // The button size falls back to zero, unlike the drop list sizes below, which have working
    // defaults such as 320 x 72.
    EXPECT_EQ(list->BtnSize, Vector2Int(0, 0));
    EXPECT_EQ(list->DropListUnitSize, Vector2Int(320, 72));
    EXPECT_EQ(list->DropListLabelSize, Vector2Int(312, 32));
    EXPECT_EQ(list->ItemHeight, 72);
    EXPECT_EQ(list->DropListHeight, 310);
    EXPECT_EQ(list->DropListWidth, 320);
    EXPECT_EQ(list->DropLabelPadding, Vector2Int(4, 0));
    EXPECT_EQ(list->Position, UIPopupListAdvanced::Position::Auto);
    EXPECT_EQ(list->DropListAlignment, UIPopupListAdvanced::DropListAlignment::Right);
    EXPECT_EQ(list->TopLabelAlignment, UITextAlignment::Left);
    EXPECT_EQ(list->DropListLabelAlignment, UITextAlignment::Left);

    auto* text = On<KezStyleText>("defaults");
    ASSERT_NE(text, nullptr);
    // An enum number has to be range-checked before it is converted, or the field would hold a
    // value that no enumerator has.
    EXPECT_EQ(text->Alignment, UITextAlignment::Automatic);  // 9 is out of range
    EXPECT_EQ(text->Overflow, UILabel::Overflow::ShrinkContent);
    EXPECT_EQ(text->TextSize, Vector2(0, 0));
    EXPECT_TRUE(text->textStr.empty());
    EXPECT_FALSE(text->OverflowEllipsis);
}

}  // namespace
}  // namespace kez
