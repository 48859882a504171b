// The fixed-pitch lists under random drags through the event camera, the
// release's restriction and programmatic moves, against an oracle computed
// from the panel's clip offset in double precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "tests/ui/toolkit/WrapListFixture.h"
#include "ui/lists/MultiRowWrapContent.h"

namespace kez::testing {
namespace {

using Movement = UIScrollView::Movement;

struct Config {
    const char* name;
    bool grid;
    bool horizontal;
    bool bounded;
};

constexpr int kPitch = 100;
constexpr int kRecords = 30;
constexpr int kRowNum = 3;

class WrapListDragTest : public WrapListTest, public ::testing::WithParamInterface<Config> {
protected:
    // The grid's rows hold kRowNum items kPitch apart across the scroll.
    void Build() {
        const Config& c = GetParam();
        const Movement movement = c.horizontal ? Movement::Horizontal : Movement::Vertical;
        if (c.grid) {
            // Six rows of three; the view shows three rows and all places.
            const engine::Vector4 clip =
                c.horizontal ? engine::Vector4(0, -100, 300, 300) : engine::Vector4(100, 0, 300, 300);
            auto* grid = MakeList<MultiRowWrapContent>(movement, clip, 18, kPitch, kPitch);
            grid->rowNum = kRowNum;
            grid->rowWidth = kPitch;
            list = grid;
            viewLength = 300;
        } else {
            const engine::Vector4 clip =
                c.horizontal ? engine::Vector4(0, 0, 400, 200) : engine::Vector4(0, 0, 200, 400);
            list = c.horizontal ? MakeList<UIWrapContent>(movement, clip, 8, kPitch, 200)
                                : MakeList<UIWrapContent>(movement, clip, 8, 200, kPitch);
            viewLength = 400;
        }
        list->itemSize = kPitch;
        // Records 0 .. 29: slots run down a vertical list (negative indices)
        // and right along a horizontal one.
        if (c.bounded) {
            list->minIndex = c.horizontal ? 0 : -(kRecords - 1);
            list->maxIndex = c.horizontal ? kRecords - 1 : 0;
        }
        Step();
        list->SortBasedOnScrollMovement();
        list->WrapContent();
    }

    int RowsMin() const { return GetParam().grid ? list->minIndex / kRowNum : list->minIndex; }
    int RowsMax() const { return GetParam().grid ? list->maxIndex / kRowNum : list->maxIndex; }

    // What is wrong with the list now, empty when nothing.
    std::string Check() {
        const Config& c = GetParam();
        std::ostringstream out;
        const engine::Vector2 offset = listPanel->clipOffset();
        const double centre = c.horizontal ? double(offset.x) : double(offset.y);
        const double lo = centre - viewLength / 2.0, hi = centre + viewLength / 2.0;
        std::set<int> indices;
        std::set<std::pair<long, long>> shown;  // (row, place) of active items
        for (const auto& ref : list->children()) {
            const engine::Transform* t = ref.get();
            const double along = c.horizontal ? t->localPosition().x : t->localPosition().y;
            const double across = c.horizontal ? -t->localPosition().y : t->localPosition().x;
            const long row = std::lround(along / kPitch);
            const long place = std::lround(across / kPitch);
            const long index = c.grid ? kRowNum * std::labs(row) + std::labs(place) : row;
            if (!indices.insert(int(index)).second) out << "two items hold " << index << "; ";
            if (c.bounded && (row < RowsMin() || row > RowsMax())) out << "row " << row << " out of bounds; ";
            const auto last = lastIndex.find(t->gameObject());
            if (last == lastIndex.end() || last->second != index)
                out << t->gameObject()->name() << " at " << index << " last initialised as "
                    << (last == lastIndex.end() ? -1 : last->second) << "; ";
            if (t->gameObject()->activeSelf()) shown.insert({row, place});
        }
        // Every record slot that meets the view (by more than a hair).
        const int places = c.grid ? kRowNum : 1;
        for (long row = std::lround(std::floor(lo / kPitch)) - 1; row <= std::lround(std::ceil(hi / kPitch)) + 1;
             ++row) {
            const double slot = double(row) * kPitch;
            if (slot + kPitch / 2.0 <= lo + 0.01 || slot - kPitch / 2.0 >= hi - 0.01) continue;
            if (c.bounded && (row < RowsMin() || row > RowsMax())) continue;
            for (long place = 0; place < places; ++place)
                if (!shown.count({row, place})) out << "no active item at row " << row << " place " << place << "; ";
        }
        return out.str();
    }

    UIWrapContent* list = nullptr;
    double viewLength = 0;
};

TEST_P(WrapListDragTest, RandomDragsKeepEveryRecordInViewShownOnce) {
    const Config& c = GetParam();
    Build();
    // An unbounded grid's indices mirror at row 0 (they count rows from it
    // either way): it starts far from it, moved a row at a time.
    if (c.grid && !c.bounded)
        for (int i = 0; i < 1000; ++i)
            view->MoveRelative(c.horizontal ? engine::Vector3(-100, 0, 0) : engine::Vector3(0, 100, 0));
    ASSERT_EQ(Check(), "");

    std::mt19937 rng(c.horizontal * 2 + c.grid * 4 + c.bounded + 11);
    std::uniform_real_distribution<float> step(-150, 150), jitter(-20, 20);
    std::uniform_int_distribution<int> moves(1, 4);
    const auto along = [&](float d) { return c.horizontal ? engine::Vector2(d, 0) : engine::Vector2(0, d); };
    float lowest = 1e9f, highest = -1e9f;
    for (int sequence = 0; sequence < 1000; ++sequence) {
        engine::Vector2 at = Screen(0, 0) + along(jitter(rng));
        engine::Input::BeginTouch(0, at);
        Step();
        std::string fault = Check();
        for (int m = moves(rng); m > 0 && fault.empty(); --m) {
            at = at + along(step(rng));
            engine::Input::MoveTouch(0, at);
            Step();
            fault = Check();
        }
        engine::Input::EndTouch(0);
        Step();
        if (fault.empty()) fault = Check();
        // Now and then the scripts move the list themselves.
        if (fault.empty() && sequence % 50 == 49) {
            view->MoveRelative(c.horizontal ? engine::Vector3(step(rng), 0, 0) : engine::Vector3(0, step(rng), 0));
            fault = Check();
        }
        ASSERT_EQ(fault, "") << "sequence " << sequence;
        const float now = c.horizontal ? listPanel->clipOffset().x : listPanel->clipOffset().y;
        lowest = std::min(lowest, now);
        highest = std::max(highest, now);
    }
    // The drags went a long way: a bounded list from end to end.
    const int rows = c.grid ? kRecords / kRowNum : kRecords;
    EXPECT_GT(highest - lowest, c.bounded ? rows * kPitch - viewLength : 20.0 * kPitch);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WrapListDragTest,
    ::testing::Values(Config{"VerticalList", false, false, false}, Config{"VerticalListBounded", false, false, true},
                      Config{"HorizontalList", false, true, false}, Config{"HorizontalListBounded", false, true, true},
                      Config{"VerticalGrid", true, false, false}, Config{"VerticalGridBounded", true, false, true},
                      Config{"HorizontalGrid", true, true, false}, Config{"HorizontalGridBounded", true, true, true}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kez::testing
