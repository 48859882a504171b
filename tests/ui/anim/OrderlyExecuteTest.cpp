// The orderly list animation: which groups it collects and in what order
// (against a stable sort of the world positions on random trees), and the
// ListEvent entry it writes with its delays.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/ui/anim/WindowAnimFixture.h"
#include "ui/anim/KezAnimationOrderlyExecute.h"

namespace KezAnimation::test {
namespace {

// Puts the trigger and the orderly component on the same window: the component collects groups
// from the tree below it and writes them into the trigger's ListEvent entry.
class OrderlyExecuteTest : public WindowAnimTest {
protected:
    void SetUp() override {
        WindowAnimTest::SetUp();
        // Added before the orderly component, so that the trigger is there from that component's
        // creation on. The base SetUp has to come first, as it provides the window.
        trigger = window->AddComponent<Trigger>();
        orderly = window->AddComponent<KezAnimationOrderlyExecute>();
    }
    // A child with a bare group at (x, y).
    KezAnimatorTotalCommander* At(engine::GameObject* parent, const std::string& name, float x, float y) {
        engine::GameObject* go = Child(parent, name);
        // Local to the parent: a nested group's world position, which the sort uses, also depends
        // on its ancestors.
        go->transform()->SetLocalPosition({x, y, 0});
        return go->AddComponent<KezAnimatorTotalCommander>();
    }
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        // "?" stands for an entry whose group is null or gone, so that such an entry shows up in
        // the comparison.
        for (const auto& g : orderly->mChildren) names.push_back(g ? g->gameObject()->name() : "?");
        return names;
    }
    // The groups of the ListEvent entry, in order.
    std::vector<std::string> ListEntry() const {
        std::vector<std::string> names;
        // Goes through all the entries, so a second ListEvent entry left behind would show as
        // extra names.
        for (const auto& e : trigger->TriggerList)
            if (e->triggerType == Type::ListEvent)
                for (const auto& i : e->kezTotalCommanderList)
                    names.push_back(i->kezTotalCommander->gameObject()->name());
        return names;
    }

    Trigger* trigger = nullptr;
    KezAnimationOrderlyExecute* orderly = nullptr;
};

TEST_F(OrderlyExecuteTest, SortsByWorldPosition) {
    struct Case {
        bool sortY, sortX, reverse;
        std::vector<std::pair<float, float>> positions;  // (x, y) of c0, c1, ...
        std::vector<std::string> order;
    };
    // Higher y or larger x comes first. With both axes y decides, and equal y puts the smaller x
    // first: c1 at y 50, then c2 at x -100 before c0 at x 100. With x alone, equal x puts the
    // higher y first. Reverse flips both comparisons.
    const Case cases[] = {
        {true, false, false, {{0, 0}, {0, 100}, {0, 200}}, {"c2", "c1", "c0"}},
        {true, false, true, {{0, 0}, {0, 100}, {0, 200}}, {"c0", "c1", "c2"}},
        {false, true, false, {{-100, 0}, {0, 0}, {100, 0}}, {"c2", "c1", "c0"}},
        {true, true, false, {{100, 0}, {0, 50}, {-100, 0}}, {"c1", "c2", "c0"}},  // y wins, then smaller x
        {false, true, false, {{0, 0}, {0, 50}, {10, -5}}, {"c2", "c1", "c0"}},    // x, then higher y
        {false, true, true, {{0, 0}, {0, 50}, {10, -5}}, {"c0", "c1", "c2"}},
        {true, false, false, {{5, 5}, {5, 5}, {5, 9}}, {"c2", "c0", "c1"}},  // a tie keeps its order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order[0] + c.order[1] + c.order[2]);
        engine::GameObject* list = Child(window, "list");
        for (size_t i = 0; i < c.positions.size(); ++i)
            At(list, "c" + std::to_string(i), c.positions[i].first, c.positions[i].second);
        orderly->sortY = c.sortY;
        orderly->sortX = c.sortX;
        orderly->reverse = c.reverse;
        // The groups sit one level down, under list, which has no group itself; depth 0 would stop
        // at list.
        orderly->stackDepth = 1;
        orderly->initializeAll();
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(ListEntry(), c.order);
        // Removes this case's groups, so that the next case does not collect them as well.
        engine::Object::DestroyImmediate(list);
    }
}

// All groups sit at the origin, so the order comes from the walk and not from positions. A parent
// precedes its children, and stackDepth is the number of levels below the window's direct
// children.
TEST_F(OrderlyExecuteTest, WalksTheTreeDepthFirst) {
    auto* a = At(window, "A", 0, 0);
    At(a->gameObject(), "A1", 0, 0);
    At(a->gameObject(), "A2", 0, 0);
    auto* b = At(window, "B", 0, 0);
    auto* b1 = At(b->gameObject(), "B1", 0, 0);
    At(b1->gameObject(), "B11", 0, 0);
    Child(window, "plain");

    orderly->initializeAll();
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "B"}));
    orderly->stackDepth = 1;
    orderly->reverse = true;
    orderly->initializeAll();
    // Reverse turns round the siblings at each level but still puts a parent before its children:
    // B with B1, then A with A2 and A1. B11 is two levels down and is not reached at depth 1.
    EXPECT_EQ(Order(), (std::vector<std::string>{"B", "B1", "A", "A2", "A1"}));

    // A disabled group is left out, its children are not; an inactive
    // child's subtree is skipped with ignoreHide only.
    orderly->reverse = false;
    orderly->stackDepth = 2;
    a->SetEnabled(false);
    b1->gameObject()->SetActive(false);
    orderly->initializeAll();
    EXPECT_EQ(Order(), (std::vector<std::string>{"A1", "A2", "B", "B1", "B11"}));
    orderly->ignoreHide = true;
    orderly->initializeAll();
    // With b1 inactive, ignoreHide drops both B1 and B11. A is still missing because its group is
    // disabled.
    EXPECT_EQ(Order(), (std::vector<std::string>{"A1", "A2", "B"}));
}

TEST_F(OrderlyExecuteTest, WritesOneListEntryWithGrowingDelays) {
    auto* a = At(window, "a", 0, 0);
    At(window, "b", 0, 0);
    At(window, "c", 0, 0);
    // Starts with a ListEvent entry already present. The build must replace it and put the new one
    // after OnClick, not add a second.
    trigger->TriggerList = {Entry(Type::ListEvent, {{a, 9}}), Entry(Type::OnClick, {{a, 0}})};
    trigger->InitTypeAnims(Type::ListEvent);
    orderly->delay = 0.05f;

    // The delays are float sums: 0.3 + 1 x 0.05 is 0.35000002, not 0.35f.
    orderly->initializeAll(2);
    ASSERT_EQ(trigger->TriggerList.size(), 2u);
    EXPECT_EQ(trigger->TriggerList[0]->triggerType, Type::OnClick);
    const auto& items = trigger->TriggerList[1]->kezTotalCommanderList;
    ASSERT_EQ(items.size(), 3u);
    // A float variable, so the expected sum below is rounded the way a float addition is.
    const float step = 0.05f;
    EXPECT_EQ(items[0]->delay, 0.1f);
    EXPECT_EQ(items[1]->delay, 0.15f);
    EXPECT_EQ(items[2]->delay, 0.2f);
    // Here the argument is a time in seconds, used as the first group's delay.
    orderly->initializeAllWithDelay(0.3f);
    // Read through the trigger again, as items refers to the entry of the earlier build.
    const auto& again = trigger->TriggerList[1]->kezTotalCommanderList;
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0]->delay, 0.3f);
    EXPECT_EQ(again[1]->delay, 0.3f + 1 * step);
    EXPECT_NE(again[1]->delay, 0.35f);
    EXPECT_EQ(again[2]->delay, 0.4f);
    EXPECT_TRUE(errors.empty());

    // Playing the list staggers the groups.
    auto* played = At(window, "d", 0, 0);
    engine::GameObject* target = Child(window, "t");
    target->AddComponent<kez::UIWidget>();
    auto* alpha = played->gameObject()->AddComponent<KezAnimatorAlpha>();
    alpha->SetTarget(target);
    orderly->initializeAll();
    trigger->PlayAll(Type::ListEvent);
    // PlayAll starts the waiting time, not the group itself.
    EXPECT_FALSE(played->IsPlaying());
    Frames(3);  // 0.1875 s: a, b, c and d wait 0, 0.05, 0.1 and 0.15 s
    EXPECT_TRUE(played->IsPlaying());
}

// The lookup does not climb to the parent: other is a child of the window, which has a trigger,
// yet none is found. The build logs one error and leaves mChildren empty, although there is a
// group to collect.
TEST_F(OrderlyExecuteTest, WithoutATriggerNothingIsBuilt) {
    engine::GameObject* other = Child(window, "other");
    At(other, "a", 0, 0);
    auto* lonely = other->AddComponent<KezAnimationOrderlyExecute>();
    lonely->initializeAll();
    EXPECT_TRUE(lonely->mChildren.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(lonely->getAnimTrigger(), nullptr);

    // The trigger named by animationCommonTrigger is looked up at creation.
    engine::GameObject* named = Child(window, "named");
    // Keeps the component from being set up until the field is assigned; on an active object the
    // lookup would run before animationCommonTrigger had a value.
    named->SetActive(false);
    auto* pointing = named->AddComponent<KezAnimationOrderlyExecute>();
    pointing->animationCommonTrigger = window;
    named->SetActive(true);
    EXPECT_EQ(pointing->getAnimTrigger(), trigger);
}

// The order against a plain collection and std::stable_sort of the world
// (y, x), on random trees.
TEST_F(OrderlyExecuteTest, RandomTreesMatchAStableSort) {
    // A fixed seed, so a failing round gives the same tree on each run.
    std::mt19937 random(20261228);
    // The options cycle at different rates so that they mix. The sort goes through y alone, both
    // axes, x alone. Round 6, for example, has depth 2, y alone, reverse on and ignoreHide off.
    for (int round = 0; round < 24; ++round) {
        const int depth = round % 4;
        const bool sortY = round % 3 != 2;
        const bool sortX = round % 3 != 0;
        const bool reverse = (round / 4) % 2 == 1;
        const bool ignoreHide = (round / 8) % 2 == 1;
        SCOPED_TRACE(round);
        engine::GameObject* list = Child(window, "list");
        int made = 0;
        // Few distinct coordinates, so that ties are common.
        const auto grow = [&](auto& self, engine::GameObject* parent, int level) -> void {
            const int children = level == 0 ? 200 : static_cast<int>(random() % 3);
            for (int i = 0; i < children; ++i) {
                engine::GameObject* go = Child(parent, "g" + std::to_string(made++));
                go->transform()->SetLocalPosition(
                    {static_cast<float>(random() % 5) * 10, static_cast<float>(random() % 5) * 10, 0});
                // Out of 8 kinds, 0 to 4 get an enabled group, 5 a disabled one, and 6 and 7 none.
                const unsigned kind = random() % 8;
                if (kind < 6) go->AddComponent<KezAnimatorTotalCommander>()->SetEnabled(kind != 5);
                if (random() % 10 == 0) go->SetActive(false);
                if (level < 4) self(self, go, level + 1);
            }
        };
        grow(grow, list, 0);

        struct Seen {
            float x, y;
            std::string name;
        };
        std::vector<Seen> expected;
        const auto collect = [&](auto& self, engine::Transform* t, int d) -> void {
            for (int i = 0; i < t->childCount(); ++i) {
                engine::GameObject* go =
                    t->GetChild(reverse && !sortY && !sortX ? t->childCount() - 1 - i : i)->gameObject();
                // Skips the whole subtree, while an object with a disabled group or none is still
                // descended into below.
                if (ignoreHide && !go->activeInHierarchy()) continue;
                auto* g = go->GetComponent<KezAnimatorTotalCommander>();
                if (g != nullptr && g->enabled())
                    expected.push_back({go->transform()->position().x, go->transform()->position().y, go->name()});
                // Depth 0 stays with the direct children of list.
                if (go->transform()->childCount() > 0 && d < depth) self(self, go->transform(), d + 1);
            }
        };
        collect(collect, list->transform(), 0);
        if (sortY || sortX)
            std::stable_sort(expected.begin(), expected.end(), [&](const Seen& a, const Seen& b) {
                // Swapping the operands reverses the order but leaves ties in the order they were
                // collected. Reversing the sorted list would turn the ties round too.
                const Seen& l = reverse ? b : a;
                const Seen& r = reverse ? a : b;
                if (sortY) return l.y != r.y ? l.y > r.y : l.x < r.x;
                return l.x != r.x ? l.x > r.x : l.y > r.y;
            });
        std::vector<std::string> names;
        for (const Seen& s : expected) names.push_back(s.name);

        orderly->sortY = sortY;
        orderly->sortX = sortX;
        orderly->reverse = reverse;
        orderly->ignoreHide = ignoreHide;
        orderly->stackDepth = depth + 1;  // the list object itself is one level
        orderly->initializeAll();
        EXPECT_EQ(Order(), names);
        // The next round must find no groups but its own under the window.
        engine::Object::DestroyImmediate(list);
    }
}

}  // namespace
}  // namespace KezAnimation::test
