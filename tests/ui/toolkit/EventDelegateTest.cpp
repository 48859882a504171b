/*
 * Runs lists of handlers and checks their order, the removal of one-shots, and what happens when a
 * handler edits the list it is running from. Handlers are added either as bare lambdas or with a
 * target and a name, and the latter pair decides whether two of them are the same. The lambdas
 * record into locals, so each test reads the outcome after Execute.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/toolkit/EventDelegate.h"

namespace kez {
namespace {

using List = EventDelegate::List;

TEST(EventDelegateTest, RunsInOrderAndOneShotsLeave) {
    std::vector<std::string> ran;
    List list;
    EventDelegate::Add(list, [&] { ran.push_back("a"); });
    EventDelegate::Add(
        list, [&] { ran.push_back("once"); }, true);
    EventDelegate::Add(list, [&] { ran.push_back("b"); });
    EXPECT_TRUE(EventDelegate::IsValid(list));
    EventDelegate::Execute(list);
    EventDelegate::Execute(list);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "once", "b", "a", "b"}));
    EXPECT_EQ(list.size(), 2u);
    // A list whose one handler is empty does not count as valid, although its size is 1.
    EXPECT_FALSE(EventDelegate::IsValid(List{EventDelegate()}));
}

TEST(EventDelegateTest, HandlersChangingTheListWhileItRuns) {
    std::vector<std::string> ran;
    List list;
    // Declared before it is given its lambda, because the lambda captures it by reference to
    // remove itself.
    EventDelegate self;
    EventDelegate later([&] { ran.push_back("later"); });
    // Removes itself: the next handler still runs, once.
    self = EventDelegate([&] {
        ran.push_back("self");
        EventDelegate::Remove(list, self);
    });
    EventDelegate::Add(list, self);
    EventDelegate::Add(list, [&] {
        ran.push_back("remover");
        EventDelegate::Remove(list, later);
    });
    EventDelegate::Add(list, later);
    EventDelegate::Add(list, [&] {
        ran.push_back("adder");
        EventDelegate::Add(list, [&] { ran.push_back("added"); });
    });
    EventDelegate::Execute(list);
    EXPECT_EQ(ran, (std::vector<std::string>{"self", "remover", "adder", "added"}));
    // Four handlers, less self and later, plus added, leave three. The added one already ran in
    // the same pass.
    EXPECT_EQ(list.size(), 3u);
}

TEST(EventDelegateTest, TargetAndMethodNameTheSameHandler) {
    int a = 0, b = 0;
    const int owner = 0;
    List list;
    EventDelegate::Add(list, EventDelegate(&owner, "OnClick", [&] { ++a; }));
    // The same handler again: not added twice, only its one-shot flag taken.
    EventDelegate::Add(list, EventDelegate(&owner, "OnClick", [&] { ++a; }), true);
    EventDelegate::Add(list, EventDelegate(&owner, "OnOther", [&] { ++b; }));
    EXPECT_EQ(list.size(), 2u);
    EventDelegate::Execute(list);
    EXPECT_EQ(list.size(), 1u);
    // A null callback still finds the handler, since target and name are compared. The second
    // removal finds nothing and returns false.
    EXPECT_TRUE(EventDelegate::Remove(list, EventDelegate(&owner, "OnOther", nullptr)));
    EXPECT_FALSE(EventDelegate::Remove(list, EventDelegate(&owner, "OnOther", nullptr)));
    EXPECT_EQ(a + b, 2);
    EventDelegate::Set(list, EventDelegate([&] { a = 10; }));
    EventDelegate::Execute(list);
    EXPECT_EQ(a, 10);
}

}  // namespace
}  // namespace kez
