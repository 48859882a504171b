// Pinned values of a property table: a writer keeps their addresses, every
// read sees what it wrote, and the addresses are reported stale exactly when
// the values go somewhere else.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/assets/PropertySheet.h"

using namespace engine;

namespace {

using Table = PropertyTable<Vector4>;

std::map<int, Vector4> Contents(const Table& t) {
    std::map<int, Vector4> out;
    for (const auto& [id, v] : t) out[id] = v;
    return out;
}

TEST(PinnedValuesTest, ReadsCopiesAndOtherWritersSeeThePinnedLine) {
    Table t;
    t[5] = {5, 0, 0, 0};
    t[1] = {1, 0, 0, 0};
    Vector4* at[3];
    t.pin({5, 7, 6}, at);
    // One after another in the asked order, inside one cache line; held
    // values carried over, new ones made.
    EXPECT_EQ(at[1], at[0] + 1);
    EXPECT_EQ(at[2], at[0] + 2);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at[0]) / 64, (reinterpret_cast<std::uintptr_t>(at[2]) + 15) / 64);
    EXPECT_EQ(*at[0], Vector4(5, 0, 0, 0));
    EXPECT_EQ(t.size(), 4u);

    *at[0] = {50, 0, 0, 0};
    *at[2] = {60, 0, 0, 0};
    EXPECT_EQ(*t.find(5), Vector4(50, 0, 0, 0));
    EXPECT_EQ(Contents(t),
              (std::map<int, Vector4>{{1, {1, 0, 0, 0}}, {5, {50, 0, 0, 0}}, {6, {60, 0, 0, 0}}, {7, {}}}));
    // Another writer by number goes to the same place.
    PropertySlot slot;
    t(7, slot) = {70, 0, 0, 0};
    EXPECT_EQ(*at[1], Vector4(70, 0, 0, 0));
    t[6] = {61, 0, 0, 0};
    EXPECT_EQ(*at[2], Vector4(61, 0, 0, 0));

    // Copies take the values as they are and stay apart from the line.
    Table copy(t);
    Table assigned;
    assigned[9] = {9, 9, 9, 9};
    assigned = t;
    *at[0] = {51, 0, 0, 0};
    for (const Table* c : {&copy, &assigned}) {
        EXPECT_EQ(*c->find(5), Vector4(50, 0, 0, 0));
        EXPECT_EQ(*c->find(7), Vector4(70, 0, 0, 0));
        EXPECT_EQ(c->size(), 4u);
    }

    // Pinning the same numbers again hands out the same addresses.
    Vector4* again[3];
    t.pin({5, 7, 6}, again);
    EXPECT_EQ(again[0], at[0]);
}

TEST(PinnedValuesTest, AddressesGoStaleOnlyWhenThePinnedValuesLeave) {
    Table t;
    Vector4* at[3];
    t.pin({2, 3, 4}, at);
    *at[1] = {3, 3, 3, 3};
    const std::uint64_t before = PinnedLayout::epoch();
    // Inserting and erasing around them moves nothing pinned.
    for (int id = 10; id < 60; ++id) t[id] = {float(id), 0, 0, 0};
    t.erase(30);
    t.erase(1);
    EXPECT_EQ(PinnedLayout::epoch(), before);
    *at[2] = {4, 4, 4, 4};
    EXPECT_EQ(*t.find(4), Vector4(4, 4, 4, 4));
    EXPECT_EQ(*t.find(3), Vector4(3, 3, 3, 3));

    // Erasing a pinned value gives the line back; the others keep their values.
    t.erase(2);
    EXPECT_GT(PinnedLayout::epoch(), before);
    EXPECT_EQ(t.find(2), nullptr);
    EXPECT_EQ(*t.find(3), Vector4(3, 3, 3, 3));
    EXPECT_EQ(*t.find(4), Vector4(4, 4, 4, 4));

    // Pinning another set gives the first one back, keeping its values.
    t.pin({3, 4, 5}, at);
    *at[0] = {30, 0, 0, 0};
    std::uint64_t last = PinnedLayout::epoch();
    Vector4* other[2];
    t.pin({4, 8}, other);
    EXPECT_GT(PinnedLayout::epoch(), last);
    EXPECT_EQ(*t.find(3), Vector4(30, 0, 0, 0));
    EXPECT_EQ(*other[0], Vector4(4, 4, 4, 4));

    // Being moved, replaced, cleared or destroyed each report it.
    Table moved;
    const auto reports = [&](auto&& change) {
        auto u = std::make_unique<Table>();
        Vector4* p[1];
        u->pin({1}, p);
        *p[0] = {1, 1, 1, 1};
        const std::uint64_t e = PinnedLayout::epoch();
        change(u);
        return PinnedLayout::epoch() > e;
    };
    EXPECT_TRUE(reports([&](std::unique_ptr<Table>& u) { moved = std::move(*u); }));
    EXPECT_EQ(*moved.find(1), Vector4(1, 1, 1, 1));
    std::optional<Table> taken;
    EXPECT_TRUE(reports([&](std::unique_ptr<Table>& u) { taken.emplace(std::move(*u)); }));
    EXPECT_EQ(*taken->find(1), Vector4(1, 1, 1, 1));
    EXPECT_TRUE(reports([](std::unique_ptr<Table>& u) { *u = Table(); }));
    EXPECT_TRUE(reports([](std::unique_ptr<Table>& u) { u->clear(); }));
    EXPECT_TRUE(reports([](std::unique_ptr<Table>& u) {
        Table source;
        source[2] = {2, 2, 2, 2};
        *u = source;
        EXPECT_EQ(u->find(1), nullptr);
    }));
    EXPECT_TRUE(reports([](std::unique_ptr<Table>& u) { u.reset(); }));
}

TEST(PinnedValuesTest, SheetsReadPinnedVectorsAndColours) {
    PropertySheet s;
    const int ids[3] = {PropertyToID("_PinA"), PropertyToID("_PinB"), PropertyToID("_PinC")};
    Vector4* at[3];
    s.PinVectors(ids, at);
    *at[0] = {0.5f, 0.25f, 1, 1};
    EXPECT_EQ(s.GetColor("_PinA"), Color(0.5f, 0.25f, 1, 1));
    s.SetColor("_PinB", Color(1, 0, 0, 1));
    EXPECT_EQ(*at[1], Vector4(1, 0, 0, 1));
    EXPECT_TRUE(s.Has("_PinC"));
    PropertySheet copy = s;
    s.Clear();
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(copy.GetVector("_PinA"), Vector4(0.5f, 0.25f, 1, 1));
}

}  // namespace
