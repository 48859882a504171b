/*
 * Checks how a growable list manages its backing array: when it allocates and doubles, which slots
 * stay readable beyond the count, and how edits clear what they vacate. Later tests cover a list
 * of ints that can present its array as shorter than it is, either during a callback or until the
 * next growth. The helpers fill a list with 0 to n-1 and copy out its counted elements, so
 * contents can be checked separately from array length.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/ext/VaryingList.h"

namespace PELORAND::DataStructures {
namespace {

std::vector<int> Items(const BufferedList<int>& list) { return {list.begin(), list.end()}; }

void Fill(VaryingIntList& list, int n) {
    for (int i = 0; i < n; ++i) list.Add(i);
}

TEST(BufferedListTest, GrowthAndAccessFollowTheArrayLength) {
    BufferedList<int> list;
    EXPECT_FALSE(list.hasBuffer());
    EXPECT_TRUE(list.ToArray().empty());
    list.Add(7);
    EXPECT_EQ(list.capacity(), 32);
    // Slots past the count are array slots; past the array is an error.
    EXPECT_EQ(list[31], 0);
    EXPECT_THROW(list[32], std::out_of_range);
    EXPECT_THROW(list[-1], std::out_of_range);
    // Together with the 7 this makes 33 elements, one more than the 32 slots, so the last Add
    // forces the array to double.
    for (int i = 1; i < 33; ++i) list.Add(i);
    EXPECT_EQ(list.capacity(), 64);
    EXPECT_EQ(list.ToArray().size(), 64u);  // the array itself, not a copy of the elements

    BufferedList<int> large;
    large.MakeLargerThan(40);
    EXPECT_EQ(large.capacity(), 64);
    large.MakeLargerThan(10);
    EXPECT_EQ(large.capacity(), 64);
}

TEST(BufferedListTest, EditsKeepOrderAndClearFreedSlots) {
    BufferedList<int> list;
    for (int v : {1, 2, 3, 4, 5, 6}) list.Add(v);
    list.Insert(0, 0);
    list.Insert(99, 7);  // past the end: appended
    EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(list.Remove(3));
    EXPECT_FALSE(list.Remove(42));
    list.RemoveAt(-1);
    list.RemoveAt(100);
    EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(list[7], 0);  // the vacated slot was cleared

    // Removes 0, 2, 4 and 6 from the seven elements; the survivors close up into slots 0 to 2, and
    // slot 3, which held 4, reads 0 again.
    EXPECT_EQ(list.RemoveAll([](int v) { return v % 2 == 0; }), 4);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 5, 7}));
    EXPECT_EQ(list[3], 0);
    EXPECT_EQ(list.Pop(), 7);
    EXPECT_EQ(list[2], 0);

    // A positive shift opens a gap without growing; beyond the array it fails.
    list.Shift(0, 2);
    // The elements 1 and 5 moved from slots 0 and 1 to slots 2 and 3, and the gap counts towards
    // the size.
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list[2], 1);
    EXPECT_EQ(list[3], 5);
    EXPECT_THROW(list.Shift(0, 40), std::out_of_range);
    EXPECT_EQ(list.size(), 4);

    list.Trim();
    EXPECT_EQ(list.capacity(), 4);
    list.Clear();
    EXPECT_EQ(list.capacity(), 4);
    // Trimming an empty list gives up the array altogether, after which Pop returns a default
    // value instead of failing.
    list.Trim();
    EXPECT_FALSE(list.hasBuffer());
    EXPECT_EQ(list.Pop(), 0);
}

TEST(BufferedListTest, SortIsStable) {
    struct Item {
        int key = 0;
        char tag = 0;
        bool operator==(const Item&) const = default;
    };
    BufferedList<Item> list;
    for (Item i : {Item{2, 'a'}, Item{1, 'b'}, Item{2, 'c'}, Item{1, 'd'}, Item{0, 'e'}}) list.Add(i);
    // Equal keys must keep their insertion order: e has key 0, then b before d with key 1, then a
    // before c with key 2.
    list.Sort([](const Item& l, const Item& r) { return l.key - r.key; });
    std::string tags;
    for (const Item& i : list) tags += i.tag;
    EXPECT_EQ(tags, "ebdac");
}

TEST(BufferedListTest, ApproximateArrayIsReusedPerLevel) {
    BufferedList<int> list;
    EXPECT_TRUE(list.ToApproximateArray().empty());
    for (int v = 1; v <= 5; ++v) list.Add(v);
    const auto first = list.ToApproximateArray();
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ((std::vector<int>(first.begin(), first.end())), (std::vector<int>{1, 2, 3, 4, 5, 0, 0, 0}));
    list.Add(6);
    const auto second = list.ToApproximateArray();
    // Six elements still round up to eight, so the same storage is refilled and the earlier span
    // shows the new contents too.
    EXPECT_EQ(second.data(), first.data());
    EXPECT_EQ(second[5], 6);
    EXPECT_EQ(second[6], 0);

    BufferedList<int> one;
    one.Add(1);
    EXPECT_EQ(one.ToApproximateArray().size(), 2u);  // at least level 1
}

TEST(VaryingListTest, TemporaryViewShowsAtMostTheElementsAndRestores) {
    VaryingIntList list;
    Fill(list, 10);
    std::size_t seen = 0;
    list.AsArrayOfLength(50, [&](std::span<int> a) { seen = a.size(); });
    EXPECT_EQ(seen, 10u);
    EXPECT_EQ(list.OriginalLength(), 32u);
    list.AsArrayOfLength(4, [&](std::span<int> a) { seen = a.size(); });
    EXPECT_EQ(seen, 4u);
    // A marker that must survive: neither a zero length nor a null action may lead to a call.
    seen = 99;
    list.AsArrayOfLength(0, [&](std::span<int> a) { seen = a.size(); });
    list.AsArrayOfLength(3, nullptr);
    EXPECT_EQ(seen, 99u);
    EXPECT_EQ(list.OriginalLength(), 32u);
    // A throwing action still gets the length restored.
    EXPECT_THROW(list.AsArrayOfLength(2, [](std::span<int>) { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(list.OriginalLength(), 32u);
    list.TrimBuffer([&](std::span<int> a) { seen = a.size(); });
    EXPECT_EQ(seen, 10u);
}

TEST(VaryingListTest, LastingViewIsCappedAtTheElementCount) {
    VaryingIntList list;
    Fill(list, 10);
    list.AsArrayOfLength(std::uint64_t(0));
    EXPECT_EQ(list.OriginalLength(), 32u);
    list.AsArrayOfLength(std::uint64_t(5));
    EXPECT_EQ(list.OriginalLength(), 5u);
    EXPECT_EQ(list.ToArray().size(), 5u);
    // The limit is the 10 elements, not the 32 slots allocated earlier, and a view cut to 5 can be
    // widened again.
    list.AsArrayOfLength(std::uint64_t(32));
    EXPECT_EQ(list.OriginalLength(), 10u);
    // The hidden slots are not used: the next Add grows from the shown length.
    const int* before = list.GetBufferPointer();
    // The list holds 10 elements in an array shown as 10 long, so it counts as full and the
    // elements move to a new array.
    list.Add(10);
    EXPECT_NE(list.GetBufferPointer(), before);
    EXPECT_EQ(list.capacity(), 32);
    EXPECT_EQ(list.OriginalLength(), 32u);
    EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_NE(list.GetBufferPointer(), nullptr);

    VaryingIntList empty;
    EXPECT_EQ(empty.GetBufferPointer(), nullptr);
    empty.AsArrayOfLength(std::uint64_t(8));
    EXPECT_EQ(empty.OriginalLength(), 0u);
}

}  // namespace
}  // namespace PELORAND::DataStructures
