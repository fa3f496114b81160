/*
 * Tests the rows of one side's list, the marks on them and the counters that follow the marks. A
 * change goes to ChangeState together with the opposite list, which can veto a mark, and the
 * result tells whether the mark changed. The control built on top takes changes in batches, and
 * two such controls must know each other before marking starts. The last tests run a marking pass
 * over a snapshot and mark both sides from two threads.
 */
#include "engine/ListRows.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::FileEntry;
using engine::ListRows;
using engine::MemoryListControl;
using engine::StateChange;
namespace rowstate = engine::rowstate;

FileEntry File(const std::string& path, std::uint64_t size) {
    return FileEntry(path, FileEntry::NameOffsetOf(path), size, platform::attr::Archive, 0);
}

// The size is not zero, so a directory that was added to the marked bytes would show up in the
// counter tests.
FileEntry Directory(const std::string& path) {
    return FileEntry(path, FileEntry::NameOffsetOf(path), 4096, platform::attr::Directory, 0);
}

// The second value holds the new bits and the third the mask of bits to touch, so a mark leaves
// the other state bits as they are. Unmark passes 0 under the same mask.
StateChange Mark(std::size_t row) {
    return {row, rowstate::Selected, rowstate::Selected};
}
StateChange Unmark(std::size_t row) {
    return {row, 0, rowstate::Selected};
}

// Rows: 0 file, 1 directory, 2 blank, 3 file; the other list holds a mark on row 3.
class ListRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<FileEntry> rows;
        rows.push_back(File("/l/a.txt", 10));
        rows.push_back(Directory("/l/sub"));
        rows.push_back(FileEntry());
        rows.push_back(File("/l/d.txt", 7));
        list.Append(std::move(rows));

        std::vector<FileEntry> otherRows;
        for (int i = 0; i < 4; ++i) {
            otherRows.push_back(File("/r/x" + std::to_string(i), 1));
        }
        other.Append(std::move(otherRows));
        // Row 3 of the first list is still unmarked here, so this mark is accepted. From now on it
        // blocks row 3 there.
        ASSERT_TRUE(other.ChangeState(Mark(3), &list));
    }

    ListRows list;
    ListRows other;
};

TEST_F(ListRowsTest, MarksAreVettedByTheRules) {
    struct Case {
        const char* what;
        StateChange change;
        bool rightButton;
        bool changes;
    };
    const Case cases[] = {
        {"a file", Mark(0), false, true},
        {"a directory", Mark(1), false, true},
        {"a blank row", Mark(2), false, false},
        {"opposite a marked partner", Mark(3), false, false},
        {"with the right button down", Mark(0), true, false},
        {"beyond the last row", Mark(9), false, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps an accepted mark, such as the one on row 0, from
        // affecting a later case on the same row.
        ListRows rows = list;
        EXPECT_EQ(rows.ChangeState(c.change, &other, c.rightButton), c.changes) << c.what;
        // Asked for row 9 of a list with four rows, IsMarked answers false.
        EXPECT_EQ(rows.IsMarked(c.change.row), c.changes) << c.what;
    }
}

TEST_F(ListRowsTest, UnmarkingIsRefusedOnlyWhileTheRightButtonIsDown) {
    ASSERT_TRUE(list.ChangeState(Mark(0), &other));
    // The mark left by SetUp has to go first, or the next line would be refused.
    ASSERT_TRUE(other.ChangeState(Unmark(3), &list));
    ASSERT_TRUE(list.ChangeState(Mark(3), &other));
    EXPECT_FALSE(other.ChangeState(Mark(0), &list)) << "the partner of a marked row";

    // A refused unmark returns false and leaves the mark in place. The same change goes through
    // once the button is up.
    EXPECT_FALSE(list.ChangeState(Unmark(0), &other, true));
    EXPECT_TRUE(list.IsMarked(0));
    EXPECT_TRUE(list.ChangeState(Unmark(0), &other));
    EXPECT_TRUE(list.ChangeState(Unmark(3), &other));
    // The two marks added 10 and 7 bytes, and taking them off must bring both counters back to
    // zero.
    EXPECT_EQ(list.counters().files, 0);
    EXPECT_EQ(list.counters().bytes, 0u);
}

TEST_F(ListRowsTest, ARefusedMarkStillAppliesTheOtherBits) {
    const StateChange busyAndMark{2, rowstate::Selected | engine::ROWSTATE_BUSY,
                                  rowstate::Selected | engine::ROWSTATE_BUSY};
    // Row 2 is blank, so the mark is refused while the busy bit is still set. The result speaks of
    // the mark alone: false does not mean that the state is unchanged.
    EXPECT_FALSE(list.ChangeState(busyAndMark, &other));
    EXPECT_EQ(list[2].state, engine::ROWSTATE_BUSY);

    // The mask names both bits but the value only the done bit, so one change clears busy and sets
    // done. The right button, passed as down, holds back marks and not these bits.
    const StateChange done{2, engine::ROWSTATE_DONE, engine::ROWSTATE_BUSY | engine::ROWSTATE_DONE};
    EXPECT_FALSE(list.ChangeState(done, &other, true));
    EXPECT_EQ(list[2].state, engine::ROWSTATE_DONE);
}

TEST_F(ListRowsTest, CountersFollowEveryChangedMark) {
    list.ChangeState(Mark(0), &other);
    list.ChangeState(Mark(0), &other); // already marked: no second count
    list.ChangeState(Mark(1), &other);
    EXPECT_EQ(list.counters().files, 1);
    EXPECT_EQ(list.counters().directories, 1);
    EXPECT_EQ(list.counters().bytes, 10u) << "a directory's size is not counted";

    list.ChangeState(Unmark(1), &other);
    list.ChangeState(Unmark(2), &other); // a blank row was never marked
    EXPECT_EQ(list.counters().directories, 0);
    EXPECT_EQ(list.counters().files, 1);

    list.ResetCounters();
    EXPECT_EQ(list.counters().files, 0);
    EXPECT_TRUE(list.IsMarked(0)) << "resetting the counters leaves the marks";
    list.Clear();
    EXPECT_EQ(list.size(), 0u);
}

TEST(ListRows, MarkedBytesPassFourGibibytes) {
    ListRows rows;
    std::vector<FileEntry> entries;
    // Each size fits in 32 bits, but their sum of 6'000'000'000 does not, so the counter has to be
    // wider.
    entries.push_back(File("/l/big1", 3'000'000'000ull));
    entries.push_back(File("/l/big2", 3'000'000'000ull));
    rows.Append(std::move(entries));
    // Without an opposite list there is no partner that could refuse the mark.
    rows.ChangeState(Mark(0), nullptr);
    rows.ChangeState(Mark(1), nullptr);
    EXPECT_EQ(rows.counters().bytes, 6'000'000'000ull);
}

TEST(ListRows, AppendedRowsKeepTheirOrderAcrossBatches) {
    ListRows rows;
    for (int batch = 0; batch < 3; ++batch) {
        std::vector<FileEntry> entries;
        for (int i = 0; i < 1000; ++i) {
            entries.push_back(File("/l/f" + std::to_string(batch * 1000 + i), 1));
        }
        rows.Append(std::move(entries));
    }
    ASSERT_EQ(rows.size(), 3000u);
    EXPECT_EQ(rows[0].entry.path(), "/l/f0");
    // Row 1999 is the last of the second batch, so this looks at a seam between two appends.
    EXPECT_EQ(rows[1999].entry.path(), "/l/f1999");
    EXPECT_EQ(rows[2999].entry.path(), "/l/f2999");
}

// Invert on the left as the marking workers do it: a pass over a snapshot of the rows.
TEST(MemoryListControl, InvertTwiceAgainstThePartnerList) {
    MemoryListControl left;
    // The left list exists before the right one, so it can learn of its partner only through
    // SetOther afterwards.
    MemoryListControl right(&left);
    left.SetOther(&right);
    std::vector<FileEntry> l{File("/l/a", 1), File("/l/b", 2), FileEntry(), File("/l/d", 4)};
    std::vector<FileEntry> r{File("/r/a", 1), File("/r/b", 2), File("/r/c", 3), FileEntry()};
    left.AppendRows(std::move(l));
    right.AppendRows(std::move(r));
    right.SetRowStates({Mark(1)});
    left.SetRowStates({Mark(0)});

    // Each change is decided from the states as they were before the pass, and the whole batch is
    // handed over at once.
    const auto invert = [&left] {
        std::vector<StateChange> changes;
        const auto states = left.RowStates();
        for (std::size_t i = 0; i < states.size(); ++i) {
            const bool marked = (states[i] & rowstate::Selected) != 0;
            changes.push_back(marked ? Unmark(i) : Mark(i));
        }
        left.SetRowStates(std::move(changes));
    };
    const auto markedRows = [&left] {
        std::vector<std::size_t> marked;
        const auto states = left.RowStates();
        for (std::size_t i = 0; i < states.size(); ++i) {
            if ((states[i] & rowstate::Selected) != 0) {
                marked.push_back(i);
            }
        }
        return marked;
    };

    // Row 0 loses its mark, row 1 is refused because its partner is marked, row 2 is blank, and
    // row 3 gains a mark since its blank partner has none. That leaves row 3 with 4 bytes.
    invert();
    EXPECT_EQ(markedRows(), (std::vector<std::size_t>{3}));
    EXPECT_EQ(left.Counters().files, 1);
    EXPECT_EQ(left.Counters().bytes, 4u);
    // Now row 0 is marked again and row 3 is cleared, while rows 1 and 2 are refused as before.
    invert();
    EXPECT_EQ(markedRows(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(left.Counters().bytes, 1u);
}

// Both sides marked at once by two workers: a row is never marked on both sides.
TEST(MemoryListControl, ConcurrentMarkAllOnBothSidesNeverMarksAPair) {
    MemoryListControl left;
    MemoryListControl right(&left);
    left.SetOther(&right);
    constexpr std::size_t kRows = 20000;
    for (MemoryListControl* list : {&left, &right}) {
        std::vector<FileEntry> rows;
        for (std::size_t i = 0; i < kRows; ++i) {
            rows.push_back(File("/x/f" + std::to_string(i), 1));
        }
        list->AppendRows(std::move(rows));
    }
    const auto markAll = [](MemoryListControl* list, bool backwards) {
        for (std::size_t n = 0; n < kRows; ++n) {
            // One call per row lets the two threads interleave between rows. They start from
            // opposite ends and so meet somewhere along the list.
            list->SetRowStates({Mark(backwards ? kRows - 1 - n : n)});
        }
    };
    std::thread a(markAll, &left, false);
    std::thread b(markAll, &right, true);
    a.join();
    b.join();

    const auto l = left.RowStates();
    const auto r = right.RowStates();
    for (std::size_t i = 0; i < kRows; ++i) {
        const bool lm = (l[i] & rowstate::Selected) != 0;
        const bool rm = (r[i] & rowstate::Selected) != 0;
        // Both sides try each row and nothing is unmarked, so exactly one side must hold it. This
        // catches a row left unmarked as well as one marked twice, and it makes the two file
        // counters add up to the number of rows.
        ASSERT_NE(lm, rm) << "row " << i;
    }
    EXPECT_EQ(left.Counters().files + right.Counters().files, static_cast<int>(kRows));
}

} // namespace
