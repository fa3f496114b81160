/*
 * Checks how two sorted entry sets become two lists whose rows face each other. A table of cases
 * sets the sort, view and exclude options on a Harness, fills both sets in that same sort order,
 * runs FillLists and reads the rows back with their flags and partners. IsRowShown, the choice of
 * which rows a view keeps, is tested by itself. The remaining tests watch the course of a fill:
 * what it resets, how rows go out in batches, and how it ends when cancelled halfway.
 */
#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "platform/CompilerQuirks.h"
#include "workers/ListBuilder.h"
#include "workers/RefreshWorker.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using engine::CmpLarger;
using engine::CmpName;
using engine::CmpNewer;
using engine::CmpOlder;
using engine::CmpParentLink;
using engine::CmpSmaller;
using engine::CmpUnique;
using workertest::EntryDescription;
using workertest::Harness;
using workertest::kTime;

// One expected row: the relative paths ("" for blank) and both entries' flags.
struct ExpectedRow {
    std::string left;
    std::string right;
    // Both default to 0, which is what a pair without differences carries. In a one-sided row the
    // blank entry has the same CmpUnique as the file opposite it, so a case must state the flag
    // twice.
    std::uint32_t leftFlags = 0;
    std::uint32_t rightFlags = 0;
};

struct FillCase {
    const char* name;
    std::vector<EntryDescription> left;
    std::vector<EntryDescription> right;
    std::vector<ExpectedRow> rows;
    // Cases are filled by position, so one that changes a late field has to spell out those before
    // it; one that stops early gets these defaults.
    int sortMode = 8288;
    int direction = 0;
    int filterMode = 6016;
    int excludeLeft = 0;
    int excludeRight = 0;
    std::string rightRoot = "/R/";
};

// The case twins show the pairing rule best. With A.txt, a.TXT and a.txt on the left and A.TXT and
// a.txt on the right, the byte-equal a.txt pair is taken first. The rest pair in order, A.txt with
// A.TXT, flagged CmpName on both sides because only the case differs, and a.TXT is left over as a
// one-sided row.
const FillCase kFillCases[] = {
    {"OneSidedAndPairAscending",
     {{"a.txt"}, {"b.txt"}},
     {{"b.txt"}, {"c.txt"}},
     {{"a.txt", "", CmpUnique, CmpUnique},
      {"b.txt", "b.txt"},
      {"", "c.txt", CmpUnique, CmpUnique}}},
    {"OneSidedAndPairDescending",
     {{"a.txt"}, {"b.txt"}},
     {{"b.txt"}, {"c.txt"}},
     {{"", "c.txt", CmpUnique, CmpUnique}, {"b.txt", "b.txt"}, {"a.txt", "", CmpUnique, CmpUnique}},
     8288,
     1},
    {"UniqueViewWithoutLeftOnly",
     {{"a.txt"}, {"b.txt"}},
     {{"b.txt"}, {"c.txt"}},
     {{"", "c.txt", CmpUnique, CmpUnique}},
     8288,
     0,
     6019,
     1},
    {"IdenticalView",
     {{"a.txt"}, {"b.txt"}, {"d.txt", 10}},
     {{"b.txt"}, {"c.txt"}, {"d.txt", 20}},
     {{"b.txt", "b.txt"}},
     8288,
     0,
     6018},
    {"ParentLinkShownInEveryView",
     {{".."}, {"a.txt"}},
     {{"a.txt"}},
     {{"..", "", CmpParentLink, CmpParentLink}, {"a.txt", "a.txt"}},
     8288,
     0,
     6018,
     1,
     1},
    {"NewerAndLargerMirrored",
     {{"n.txt", 30, kTime + 50000000}},
     {{"n.txt", 20, kTime}},
     {{"n.txt", "n.txt", CmpNewer | CmpLarger, CmpOlder | CmpSmaller}}},
    {"DateModeSplitsDifferentTimes",
     {{"x.txt", 10, kTime}},
     {{"x.txt", 10, kTime + 50000000}},
     {{"x.txt", "", CmpUnique, CmpUnique}, {"", "x.txt", CmpUnique, CmpUnique}},
     8290},
    {"SizeModeSplitsDifferentSizes",
     {{"x.txt", 20}},
     {{"x.txt", 10}},
     {{"", "x.txt", CmpUnique, CmpUnique}, {"x.txt", "", CmpUnique, CmpUnique}},
     8291},
    {"BothEmpty", {}, {}, {}},
    {"CaseInsensitivePairing",
     {{"Readme.TXT"}},
     {{"readme.txt"}},
     {{"Readme.TXT", "readme.txt", CmpName, CmpName}}},
    {"CaseTwinPairsWithItsByteEqualName",
     {{"A.txt"}, {"a.txt"}},
     {{"a.txt"}},
     {{"A.txt", "", CmpUnique, CmpUnique}, {"a.txt", "a.txt"}}},
    {"CaseTwinsOnTheRight",
     {{"a.txt"}},
     {{"A.txt"}, {"a.txt"}},
     {{"a.txt", "a.txt"}, {"", "A.txt", CmpUnique, CmpUnique}}},
    {"CaseTwinsOnBothSidesRestPairInOrder",
     {{"A.txt"}, {"a.TXT"}, {"a.txt"}},
     {{"A.TXT"}, {"a.txt"}},
     {{"A.txt", "A.TXT", CmpName, CmpName},
      {"a.TXT", "", CmpUnique, CmpUnique},
      {"a.txt", "a.txt"}}},
    {"FilesFirstWithRootsOfDifferentLengths",
     {{"d/"}, {"d/f"}, {"z"}},
     {{"d/"}, {"d/f"}, {"z"}},
     {{"z", "z"}, {"d", "d"}, {"d/f", "d/f"}},
     8289,
     0,
     6016,
     0,
     0,
     "/RR/longer/"},
    // Files first keys a file by its directory part, a blank and its name, so a file and a
    // directory whose name begins with a blank share a key without sharing a path.
    {"FilesFirstFileAndBlankNamedDirectoryStayApart",
     {{"x"}, {"d/"}, {"d/y"}},
     {{" x/"}, {"d/"}, {"d/ y/"}},
     {{"x", "", CmpUnique, CmpUnique},
      {"", " x", CmpUnique, CmpUnique},
      {"d", "d"},
      {"d/y", "", CmpUnique, CmpUnique},
      {"", "d/ y", CmpUnique, CmpUnique}},
     8289},
    {"FilesFirstCaseTwinFoundPastAKeyCollision",
     {{" x/"}, {"X"}},
     {{"x"}},
     {{" x", "", CmpUnique, CmpUnique}, {"X", "x", CmpName, CmpName}},
     8289},
};

class FillListsCases : public ::testing::TestWithParam<FillCase> {};

// A blank entry is answered before a root is cut from its path, and reads as the "" that a case
// writes for it.
std::string RelativeOrBlank(const engine::FileEntry& entry, std::size_t root) {
    return entry.isBlank() ? std::string() : std::string(entry.relativePath(root));
}

TEST_P(FillListsCases, RowsPairAndCarryFlagsAndPartners) {
    const FillCase& c = GetParam();
    Harness h;
    h.app.SortMode = c.sortMode;
    h.app.SortDirection = c.direction;
    h.app.FilterMode = c.filterMode;
    h.app.ExcludeLeftUnique = c.excludeLeft;
    h.app.ExcludeRightUnique = c.excludeRight;
    h.app.RightDir = c.rightRoot;
    // Has to agree with RightDir, because names are compared behind the root: 3 characters for
    // "/R/", 11 for "/RR/longer/". The left root stays "/L/" in each case.
    h.app.RightRootLength = static_cast<int>(c.rightRoot.size());
    // The sets must be sorted by the same mode and direction as the app's settings, since the fill
    // walks both in step and relies on their order.
    const engine::SortOrder order{static_cast<engine::SortMode>(c.sortMode),
                                  static_cast<engine::SortDirection>(c.direction)};
    workertest::Fill(*h.app.LeftEntries, order, "/L/", c.left);
    workertest::Fill(*h.app.RightEntries, order, c.rightRoot, c.right);

    workers::FillLists(h.app, nullptr);

    const auto left = h.LeftRows();
    const auto right = h.RightRows();
    // Both lists must have one row per expected row, blanks included; the asserts stop the test
    // before the loop could index past the end.
    ASSERT_EQ(left.size(), c.rows.size());
    ASSERT_EQ(right.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const engine::FileEntry& l = left[i].entry;
        const engine::FileEntry& r = right[i].entry;
        // 3 is the length of "/L/".
        EXPECT_EQ(RelativeOrBlank(l, 3), c.rows[i].left);
        EXPECT_EQ(RelativeOrBlank(r, c.rightRoot.size()), c.rows[i].right);
        EXPECT_EQ(l.flags, c.rows[i].leftFlags);
        EXPECT_EQ(r.flags, c.rows[i].rightFlags);
        // Each row's entry names the other as its partner.
        ASSERT_NE(l.partner, nullptr);
        ASSERT_NE(r.partner, nullptr);
        // Compared by path rather than by address. For a one-sided row the partner checked here is
        // the blank entry opposite.
        EXPECT_EQ(l.partner->path(), r.path());
        EXPECT_EQ(r.partner->path(), l.path());
    }
}

// The case's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(ListBuilder, FillListsCases, ::testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowShown, ViewsAndExcludeSwitches) {
    // A blank left means that the file exists on the right only. exclRight therefore hides rows
    // with leftBlank, and exclLeft those with rightBlank.
    struct Case {
        std::uint32_t flags;
        bool leftBlank, rightBlank;
        int view;
        bool exclLeft, exclRight;
        bool shown;
    };
    // Neighbouring cases differ in one input where possible: the right-only row in view 6019 is
    // shown until exclRight is set. The last case has both exclude switches on and a view that
    // hides one-sided rows, and a parent link is shown all the same.
    const Case cases[] = {
        {0, false, false, 6016, false, false, true},
        {CmpUnique, false, true, 6017, false, false, false},
        {CmpNewer, false, false, 6017, false, false, true},
        {0, false, false, 6018, false, false, true},
        {CmpNewer, false, false, 6018, false, false, false},
        {CmpUnique, true, false, 6019, false, false, true},
        {CmpUnique, true, false, 6019, false, true, false},
        {CmpUnique, false, true, 6016, true, false, false},
        {CmpNewer, false, false, 6020, false, false, true},
        {CmpUnique, false, true, 6020, false, false, false},
        {0, false, false, 6020, false, false, false},
        {CmpUnique, false, true, 6021, false, false, true},
        {0, false, false, 6021, false, false, false},
        {0, false, false, 6015, false, false, false},
        {CmpParentLink, false, true, 6018, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workers::IsRowShown(c.flags, c.leftBlank, c.rightBlank, c.view, c.exclLeft,
                                      c.exclRight),
                  c.shown)
            << "flags " << c.flags << " view " << c.view;
    }
}

// Counts the batches a list is handed.
class CountingList : public engine::MemoryListControl {
public:
    // The size is noted before the rows are moved on to the base class, which still stores them,
    // so the list works as usual while it counts.
    void AppendSetRows(std::vector<engine::RowSlot> rows) override {
        batches.push_back(rows.size());
        MemoryListControl::AppendSetRows(std::move(rows));
    }
    void Flush() override { ++flushes; }
    // Records how many batches had arrived at the time, which gives the order of redraw switches
    // and batches without a clock.
    void SetRedraw(bool on) override {
        redraws.emplace_back(on, batches.size());
        MemoryListControl::SetRedraw(on);
    }
    std::vector<std::size_t> batches;
    int flushes = 0;
    std::vector<std::pair<bool, std::size_t>> redraws; // on or off, after how many batches
};

KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE // "f" + std::to_string(...) below
std::vector<EntryDescription> ManyFiles(int count) {
    std::vector<EntryDescription> specs;
    for (int i = 0; i < count; ++i) {
        // Starting at 100000 keeps each number six digits long for the counts used here, so the
        // order by name is the order by i, and file i can be expected at row i.
        specs.push_back({"f" + std::to_string(100000 + i)});
    }
    return specs;
}
KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE

TEST(FillLists, EndsTheRefreshAndResetsTheLists) {
    Harness h;
    h.app.ProgressDialog = &h.sink;
    // Rows and marks of an earlier fill are gone afterwards.
    h.left.AppendRows({workertest::MakeEntry("/L/", {"old"})});
    h.right.AppendRows({workertest::MakeEntry("/R/", {"old"})});
    h.left.SetRowStates({{0, engine::rowstate::Selected, engine::rowstate::Selected}});
    // The left list enters the fill with redraw off, so finding it on afterwards shows that the
    // fill switches it on itself.
    h.left.SetRedraw(false);

    workers::FillLists(h.app, nullptr);

    EXPECT_EQ(h.left.RowCount(), 0u);
    EXPECT_EQ(h.right.RowCount(), 0u);
    EXPECT_EQ(h.left.Counters().files, 0);
    EXPECT_TRUE(h.left.redraw());
    EXPECT_TRUE(h.right.redraw());
    EXPECT_EQ(h.frame.busyEnds, 1);
    // The frame hears of the filled lists through the event loop, so events have to be pumped
    // until the count arrives; the end of the busy state above is checked without pumping.
    EXPECT_TRUE(workertest::PumpUntil([&] { return h.frame.listsFilled == 1; }));
    // The last, empty text clears the progress line.
    EXPECT_EQ(h.sink.texts(), (std::vector<std::string>{"Freeing memory", "Filling lists", ""}));
}

TEST(FillLists, RowsGoOutInBatchesKeptInStep) {
    Harness h;
    CountingList left;
    CountingList right;
    left.SetOther(&right);
    right.SetOther(&left);
    h.app.LeftList = &left;
    h.app.RightList = &right;
    // With 10000 rows a report is due at 4000 and at 8000; the second is checked to come exactly
    // once.
    h.app.ShowProgressInterval = 4000;
    h.app.ProgressDialog = &h.sink;
    workertest::Fill(*h.app.LeftEntries, {}, "/L/", ManyFiles(10000));
    workertest::Fill(*h.app.RightEntries, {}, "/R/", ManyFiles(10000));

    workers::FillLists(h.app, nullptr);

    // Batches hold 4096 rows, and the remainder follows as a short one: 4096 + 4096 + 1808 =
    // 10000.
    const std::vector<std::size_t> expected{4096, 4096, 1808};
    EXPECT_EQ(left.batches, expected);
    EXPECT_EQ(right.batches, expected);
    EXPECT_EQ(left.flushes, 1);
    EXPECT_EQ(right.flushes, 1);
    // The first screen shows once its rows are there, not when the whole list is.
    const std::vector<std::pair<bool, std::size_t>> redraws{{false, 0}, {true, 1}, {true, 3}};
    // Redraw goes off before the first batch, on after it, and is switched on again after the
    // third and last.
    EXPECT_EQ(left.redraws, redraws);
    EXPECT_EQ(right.redraws, redraws);
    const auto texts = h.sink.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Processed 8000 entries"), 1);
}

TEST(FillLists, CancelLeavesAlignedPartialListsAndStillEnds) {
    Harness h;
    h.app.ShowProgressInterval = 1000;
    h.app.ProgressDialog = &h.sink;
    // Sets the cancel event from inside the progress report, so the fill is stopped at a known row
    // and not by timing. The text appears because 5000 is a multiple of the interval of 1000.
    h.sink.onText = [&h](engine::ProgressLine, const std::string& text) {
        if (text == "Processed 5000 entries") {
            h.app.CancelEvent->Set();
        }
    };
    std::vector<EntryDescription> left = ManyFiles(20000);
    std::vector<EntryDescription> right = ManyFiles(20000);
    // Files 100 to 199 now exist on the left only. Each still makes a row, so left file i stays at
    // row i and row 150 has a blank right.
    right.erase(right.begin() + 100, right.begin() + 200); // some one-sided rows on the way
    workertest::Fill(*h.app.LeftEntries, {}, "/L/", left);
    workertest::Fill(*h.app.RightEntries, {}, "/R/", right);

    workers::FillLists(h.app, nullptr);

    const auto leftRows = h.LeftRows();
    const auto rightRows = h.RightRows();
    // The rows reported as processed are all there. 5000 is no multiple of 4096, so the 904 rows
    // of the unfinished batch were handed over too.
    EXPECT_EQ(leftRows.size(), 5000u);
    ASSERT_EQ(rightRows.size(), leftRows.size());
    for (std::size_t i = 0; i < leftRows.size(); ++i) {
        // Only the right side lacks files, so a blank can occur just there.
        if (!rightRows[i].entry.isBlank()) {
            ASSERT_EQ(leftRows[i].entry.relativePath(3), rightRows[i].entry.relativePath(3));
        }
    }
    EXPECT_TRUE(rightRows[150].entry.isBlank());
    // A cancelled fill has to end the busy state and notify the frame like a finished one.
    EXPECT_EQ(h.frame.busyEnds, 1);
    EXPECT_TRUE(workertest::PumpUntil([&] { return h.frame.listsFilled == 1; }));
}

} // namespace
