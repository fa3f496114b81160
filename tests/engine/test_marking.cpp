/*
 * Runs marking passes over a two-sided file list and checks which rows end up selected. Each
 * fixture test fills left and right entry sets, has FillLists pair them into rows, and then lets
 * RunMarkingPass change one list while it consults the opposite one. Marks on the two sides affect
 * each other, so the starting marks and the side that runs first matter. The last test works on a
 * single list without an opposite side, to see how changes are batched and where a cancelled pass
 * stops.
 */
#include "engine/CompareFlags.h"
#include "engine/Marking.h"
#include "platform/CompilerQuirks.h"
#include "workers/ListBuilder.h"
#include "workers/WorkersTestSupport.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using engine::ListControl;
using engine::StateChange;
using workertest::EntryDescription;
using workertest::Harness;
using workertest::kTime;
using Marks = std::vector<std::size_t>;

// The rows after a fill (full-path order):
//   0 ".." (left only)      1 d (directory pair)   2 left-only file
//   3 newer on the left     4 identical pair       5 right-only file (zonly)
class MarkingTest : public ::testing::Test {
protected:
    void SetUp() override {
        workertest::Fill(*h.app.LeftEntries, {}, "/L/",
                         {{".."}, {"d/"}, {"lonly"}, {"newer", 10, kTime + 50000000}, {"same"}});
        workertest::Fill(*h.app.RightEntries, {}, "/R/", {{"d/"}, {"newer"}, {"same"}, {"zonly"}});
        workers::FillLists(h.app, nullptr);
        // Five left names plus zonly make six rows, because d, newer and same each share one row
        // across both sides. The row numbers in the tests rest on this.
        ASSERT_EQ(h.left.RowCount(), 6u);
    }

    // Sets marks directly in one batch, without a marking pass, so a case can start from any
    // combination on the two sides.
    static void MarkRows(ListControl& list, const Marks& rows) {
        std::vector<StateChange> changes;
        for (std::size_t row : rows) {
            changes.push_back({row, engine::rowstate::Selected, engine::rowstate::Selected});
        }
        list.SetRowStates(std::move(changes));
    }

    Harness h;
};

TEST_F(MarkingTest, PassesOnOneSideOrBoth) {
    struct Case {
        const char* name;
        int code;
        bool onLeft, onRight;
        Marks markedLeft, markedRight; // before
        Marks expectLeft, expectRight; // after
    };
    // A row marked on the opposite side is refused: with right row 4 marked, marking all on the
    // left gives 1, 2 and 3. Row 0 ("..") stays unmarked throughout. Inverting left {1, 3} clears
    // both and marks 2, while 4 is again refused.
    const Case cases[] = {
        {"mark all left, refused opposite right marks",
         op::MarkAll,
         true,
         false,
         {},
         {4},
         {1, 2, 3},
         {4}},
        {"mark all right", op::MarkAll, false, true, {}, {}, {}, {1, 3, 4, 5}},
        {"mark newer both", op::MarkNewer, true, true, {}, {}, {3}, {}},
        {"mark unique both", op::MarkUnique, true, true, {}, {}, {2}, {5}},
        {"clear all both", op::ClearAll, true, true, {1, 2}, {4, 5}, {}, {}},
        {"clear left keeps right", op::ClearAll, true, false, {1, 2}, {4}, {}, {4}},
        {"invert left", op::Invert, true, false, {1, 3}, {4}, {2}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refills the lists for every case, so marks left by the previous case don't carry over.
        MarkingTest::SetUp();
        MarkRows(h.left, c.markedLeft);
        MarkRows(h.right, c.markedRight);
        if (c.onLeft) {
            EXPECT_TRUE(engine::RunMarkingPass(c.code, h.left, &h.right, h.app.CancelEvent.get()));
        }
        // Runs after the left pass and so sees the marks that pass has just made.
        if (c.onRight) {
            EXPECT_TRUE(engine::RunMarkingPass(c.code, h.right, &h.left, h.app.CancelEvent.get()));
        }
        EXPECT_EQ(Harness::Marked(h.left), c.expectLeft);
        EXPECT_EQ(Harness::Marked(h.right), c.expectRight);
    }
}

// A pass that finds nothing to mark still returns true; false is kept for a cancelled one.
TEST_F(MarkingTest, UniqueOnASideWithoutOneSidedRowsChangesNothing) {
    workertest::Fill(*h.app.LeftEntries, {}, "/L/", {{"same"}});
    workertest::Fill(*h.app.RightEntries, {}, "/R/", {{"same"}});
    workers::FillLists(h.app, nullptr);
    EXPECT_TRUE(engine::RunMarkingPass(op::MarkUnique, h.left, &h.right, nullptr));
    EXPECT_TRUE(Harness::Marked(h.left).empty());
}

TEST_F(MarkingTest, CountersFollowThePass) {
    ASSERT_TRUE(engine::RunMarkingPass(op::MarkAll, h.left, &h.right, nullptr));
    const engine::MarkCounters counters = h.left.Counters();
    // Rows 1 to 4 are marked: lonly, newer and same count as files, d as the directory, and ".."
    // as neither.
    EXPECT_EQ(counters.files, 3);
    EXPECT_EQ(counters.directories, 1);
    EXPECT_EQ(counters.bytes, 30u);
}

// Counts the change batches a list is handed.
class CountingList : public engine::MemoryListControl {
public:
    void SetRowStates(std::vector<StateChange> changes) override {
        // The size has to be read before the move on the next line gives the vector away.
        batches.push_back(changes.size());
        MemoryListControl::SetRowStates(std::move(changes));
    }
    std::vector<std::size_t> batches;
};

KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE // "f" + std::to_string(i) below
TEST(MarkingPass, BatchesChangesAndStopsOnCancel) {
    std::vector<engine::FileEntry> entries;
    for (int i = 0; i < 10000; ++i) {
        entries.push_back(workertest::MakeEntry("/L/", {"f" + std::to_string(i)}));
    }
    CountingList list;
    list.AppendRows(entries);
    ASSERT_TRUE(engine::RunMarkingPass(op::MarkAll, list, nullptr, nullptr));
    // 10000 rows split into two full batches of 4096 and a remainder of 1808, which is delivered
    // when the pass ends.
    EXPECT_EQ(list.batches, (std::vector<std::size_t>{4096, 4096, 1808}));
    EXPECT_EQ(list.Counters().files, 10000);

    platform::Event cancel(true, true);
    // Drops the three sizes from the first pass, so that only the cancelled pass is counted.
    list.batches.clear();
    EXPECT_FALSE(engine::RunMarkingPass(op::ClearAll, list, nullptr, &cancel));
    // The change already collected is still handed over before the pass returns false.
    EXPECT_EQ(list.batches, (std::vector<std::size_t>{1})); // stopped after the first row
}
KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE

} // namespace
