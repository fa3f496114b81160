/*
 * Drives the worker layer through a Harness and checks what reaches the lists, the progress sink
 * and the disk. RefreshTest scans real temporary trees, while OperationTest fills entry sets by
 * hand under /L/ and /R/ and replaces the operation hooks. Both fixtures start work, pump messages
 * until a counter in the harness frame has moved by one, and only then compare rows. Hooks and
 * callbacks run on worker threads and write to locals of the test, so those locals are atomic,
 * locked, or read after the workers have ended. The remaining tests cover side choice, thread
 * waiting, snapshot windows and the wording of questions and summaries.
 */
#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "engine/Marking.h"
#include "platform/MessageBox.h"
#include "state/ContextItem.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/FileActions.h"
#include "workers/KesViewOps.h"
#include "workers/ListBuilder.h"
#include "workers/RefreshWorker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workertest::Harness;
using workertest::PumpUntil;
using Marks = std::vector<std::size_t>;
using Paths = std::vector<std::string>;

// Gives one string per row, with "" for a blank row, so an index in the result is a row number and
// gaps in the alignment can be compared directly. `root` is the number of leading characters to
// cut off, including the slash: 3 for entries under "/L/".
Paths RowPaths(const std::vector<engine::Row>& rows, std::size_t root) {
    Paths paths;
    for (const engine::Row& row : rows) {
        paths.emplace_back(row.entry.isBlank() ? "" : row.entry.relativePath(root));
    }
    return paths;
}

// A refresh of two trees, as the Refresh command runs it.
class RefreshTest : public ::testing::Test {
protected:
    // same.txt exists on both sides with equal content and a.txt, sub/b.txt and c.txt on one side
    // only, which gives matched and unmatched rows in a single scan.
    void SetUp() override {
        left.File("a.txt", "a");
        left.File("same.txt", "s");
        left.File("sub/b.txt", "b");
        right.File("same.txt", "s");
        right.File("c.txt", "c");
        // The closing slash belongs to the directory text: the root length is expected to equal
        // the size of this string, and it is what makes the relative paths start without a slash.
        h.app.LeftDir = left.Root() + "/";
        h.app.RightDir = right.Root() + "/";
        h.app.IncludeSubdirs = 1;
        // The two same.txt files are written one after the other and may carry different times, so
        // times are left out of the comparison that must find them equal.
        h.app.CheckDateTimes = 0;
        h.app.ProgressDialog = &h.sink;
    }

    // Runs one whole refresh and returns after the lists have been filled. The one baseline,
    // busyEnds, serves for three counters, so busyStarts, busyEnds and listsFilled must stand
    // level when it is called, and each must advance by exactly one. The ASSERT leaves only this
    // helper, not the calling test.
    void Refresh(Side side) {
        const int ends = h.frame.busyEnds;
        auto request = workers::MakeScanRequest(h.app, side);
        EXPECT_EQ(h.frame.busyStarts, ends + 1); // sent before the worker starts
        // The request is moved into the worker and must not be used here afterwards.
        workers::StartRefreshWorker(h.app, std::move(request));
        ASSERT_TRUE(PumpUntil([&] { return h.frame.listsFilled == ends + 1; }));
        EXPECT_EQ(h.frame.busyEnds, ends + 1);
    }

    // Members are destroyed in reverse order, so the harness goes before the trees whose paths it
    // holds.
    TempTree left;
    TempTree right;
    Harness h;
};

// Both lists come out five rows long: a name found on one side only faces a blank row on the
// other, as a.txt faces "" and "" faces c.txt.
TEST_F(RefreshTest, BothSidesScannedAndFilledIntoAlignedRows) {
    Refresh(Side::Both);
    EXPECT_EQ(RowPaths(h.LeftRows(), h.app.LeftRootLength),
              (Paths{"a.txt", "", "same.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(RowPaths(h.RightRows(), h.app.RightRootLength),
              (Paths{"", "c.txt", "same.txt", "", ""}));
    // Row 2 is same.txt on both sides; zero flags mean that the comparison found no difference.
    EXPECT_EQ(h.LeftRows()[2].entry.flags, 0u);
    EXPECT_EQ(h.app.LeftRootLength, static_cast<int>(h.app.LeftDir.size()));
    // Three files are a.txt, same.txt and sub/b.txt; the directory sub has a row but is not
    // counted as a file.
    EXPECT_EQ(h.app.LeftSideCounters.files, 3);
    EXPECT_EQ(h.app.RightSideCounters.files, 2);
    EXPECT_FALSE(h.app.LeftFileSystem.empty());
    EXPECT_EQ(h.sink.texts().front(), "Processing directories");
    EXPECT_TRUE(workers::WaitForWorkers(5000));
}

// Both trees change on disk but only the left is rescanned. The absence of new-right.txt shows
// that the right list was rebuilt from the entries of the earlier scan.
TEST_F(RefreshTest, OneSideIsRescannedAndBothListsRebuilt) {
    Refresh(Side::Both);
    left.File("new-left.txt");
    right.File("new-right.txt");
    Refresh(Side::Left);
    const Paths leftPaths = RowPaths(h.LeftRows(), h.app.LeftRootLength);
    const Paths rightPaths = RowPaths(h.RightRows(), h.app.RightRootLength);
    EXPECT_NE(std::find(leftPaths.begin(), leftPaths.end(), "new-left.txt"), leftPaths.end());
    EXPECT_EQ(std::find(rightPaths.begin(), rightPaths.end(), "new-right.txt"), rightPaths.end());
    // new-left.txt has no partner, so the right list must have gained a blank row for it; equal
    // lengths show that both lists were rebuilt together.
    EXPECT_EQ(leftPaths.size(), rightPaths.size());
}

// The rows refer to the sets' entries: while a refresh scans into new sets, the rows still
// shown must read the old entries, which live until the fill has cleared the lists (the
// sanitizer build catches a read of a freed entry).
TEST_F(RefreshTest, RowsShownDuringARescanReadEntriesThatStillLive) {
    // This first refresh puts rows on display before new-left.txt exists, so the first turn of the
    // loop has an old state to tell from the new one.
    Refresh(Side::Both);
    left.File("new-left.txt");
    h.app.ShowProgressInterval = 1;
    // Guards `seen`, which the scan thread appends to and the test thread clears and reads.
    std::mutex mutex;
    std::vector<Paths> seen;
    // The callback stays installed over all three refreshes and refers to locals of this test, so
    // no worker may still report progress when the body returns.
    h.sink.onText = [&](engine::ProgressLine, const std::string& text) {
        // Only the running counts are of interest; a heading such as "Processing directories" does
        // not begin with "Processed" and is passed over.
        if (!text.starts_with("Processed")) {
            return;
        }
        // Reads every field a painted row reads, on the scan thread, while the set it came
        // from has been replaced.
        const std::vector<engine::Row> rows = h.LeftRows();
        Paths paths = RowPaths(rows, h.app.LeftRootLength);
        // The sum has no meaning of its own. It makes the code load each field, so that a freed
        // entry is actually read.
        std::uint64_t touched = 0;
        for (const engine::Row& row : rows) {
            touched += row.entry.size + row.entry.flags + row.entry.name().size();
        }
        (void)touched;
        std::lock_guard lock(mutex);
        seen.push_back(std::move(paths));
    };
    for (Side side : {Side::Both, Side::Left, Side::Right}) {
        SCOPED_TRACE(static_cast<int>(side));
        // Taken before the refresh, as the rows change with the fill. In the first turn it lacks
        // new-left.txt although the file is already on disk; in the later turns it has it.
        const Paths shown = RowPaths(h.LeftRows(), h.app.LeftRootLength);
        {
            // The lock must be released before Refresh: the callback takes the same mutex on the
            // scan thread, and holding it here would stall the scan while this thread waits for it
            // to finish.
            std::lock_guard lock(mutex);
            seen.clear();
        }
        Refresh(side);
        std::lock_guard lock(mutex);
        ASSERT_FALSE(seen.empty());
        // The scan's first count comes while the rows of the last fill still show.
        EXPECT_EQ(seen.front(), shown);
        // Sets that were replaced are parked in RetiredEntries while rows still refer to them;
        // once the lists have been refilled, none may be left there.
        EXPECT_TRUE(h.app.RetiredEntries.empty());
    }
    const Paths leftAfter = RowPaths(h.LeftRows(), h.app.LeftRootLength);
    EXPECT_NE(std::find(leftAfter.begin(), leftAfter.end(), "new-left.txt"), leftAfter.end());
}

// The left side stands on a snapshot file that does not exist. The refresh has to put the saved
// directory back, clear the snapshot name and scan the directory in the same run.
TEST_F(RefreshTest, FailedSnapshotFallsBackToTheSavedDirectory) {
    h.app.LeftDirBeforeSnapshot = h.app.LeftDir;
    h.app.LeftSnapshotFile = left.Path("missing.kst");
    h.app.LeftDir = "/data/-missing.kst";
    Refresh(Side::Both);
    EXPECT_EQ(h.app.LeftDir, left.Root() + "/");
    // The root length must follow the restored directory; a length kept from "/data/-missing.kst"
    // would cut the relative paths at the wrong place.
    EXPECT_EQ(h.app.LeftRootLength, static_cast<int>(h.app.LeftDir.size()));
    EXPECT_TRUE(h.app.LeftSnapshotFile.empty());
    EXPECT_EQ(RowPaths(h.LeftRows(), h.app.LeftRootLength).front(), "a.txt");
    // The directory rows alone would not show that a load was tried, so the progress text is
    // checked as well.
    const auto texts = h.sink.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Loading a snapshot"), texts.end());
}

// A loader hook takes the place of the directory scan for its side: it receives the snapshot's
// file name, inserts entries into the side's set, sets the root length and returns true for
// success.
TEST_F(RefreshTest, InstalledSnapshotLoaderFillsTheSide) {
    std::string loadedFile;
    h.app.Hooks.loadSnapshot = [&](AppState& app, Side side, const std::string& file,
                                   engine::OperationContext&) {
        loadedFile = file;
        app.SideOf(side).Entries->Insert(workertest::MakeEntry("/snap/", {"from-snapshot"}));
        // "/snap/" has six characters, so the entry's path is shown as "from-snapshot".
        app.SideOf(side).RootLength = 6;
        return true;
    };
    h.app.RightSnapshotFile = "/tmp/week1.kst";
    h.app.RightDir = "/snap/-week1.kst";
    Refresh(Side::Right);
    EXPECT_EQ(loadedFile, "/tmp/week1.kst");
    // The left side was never scanned and has no entries, so the single right row has nothing to
    // align with and no blank rows appear.
    EXPECT_EQ(RowPaths(h.RightRows(), 6), (Paths{"from-snapshot"}));
}

// Rows whose names differ only in case pair up, and a copy or move replaces the partner: the
// side then holds one file, named as the source. A side with twins pairs byte-equal names.
TEST_F(RefreshTest, CopyAndMoveOntoAPartnerSpelledOtherwiseLeaveOneFile) {
    // Together with the a.txt from SetUp, A.txt gives each side a pair of twins, while Photo and
    // Clip have one partner spelled in another case. The trees need a case-sensitive file system,
    // where a.txt and A.txt are two files.
    left.File("Photo.JPG", "new photo");
    left.File("Clip.MOV", "new clip");
    left.File("A.txt", "new A");
    right.File("photo.jpg", "old photo");
    right.File("clip.mov", "old clip");
    right.File("a.txt", "twin a");
    right.File("A.txt", "old A");
    workers::AddFileActionHooks(h.app.Hooks.operation);
    h.app.FileErrorMutex = std::make_unique<platform::Mutex>();
    // Without confirmations no question interrupts the runs, and without the automatic refresh the
    // three runs work on the rows of the one refresh below.
    h.app.ConfirmCopy = h.app.ConfirmMove = 0;
    h.app.DisableAutoRefresh = 1;
    Refresh(Side::Both);

    // Marks the left row of one file, starts the command and waits until its workers have ended.
    // The row is looked up by its full path, case included, so "A.txt" cannot pick the row of its
    // twin a.txt.
    const auto runOn = [&](int code, const std::string& name) {
        const std::vector<engine::Row> rows = h.LeftRows();
        std::size_t row = 0;
        while (row < rows.size() && rows[row].entry.path() != left.Path(name)) {
            ++row;
        }
        // A name that was not found leaves `row` at rows.size(), which must not be passed on as a
        // row number.
        ASSERT_LT(row, rows.size()) << name;
        h.left.SetRowStates({{row, engine::rowstate::Selected, engine::rowstate::Selected}});
        const int ends = h.frame.busyEnds;
        h.app.ViewOps->Start(h.app, code, {});
        ASSERT_TRUE(PumpUntil([&] { return h.frame.busyEnds == ends + 1; }));
        EXPECT_TRUE(workers::WaitForWorkers(5000));
    };
    runOn(op::CopyMarked, "Photo.JPG");
    runOn(op::MoveMarked, "Clip.MOV");
    runOn(op::CopyMarked, "A.txt");

    // photo.jpg and clip.mov are gone and their replacements carry the source's spelling. Both
    // twins remain, and only A.txt has new content, because it was paired with its byte-equal
    // name.
    EXPECT_EQ(right.List(),
              (Paths{"A.txt", "Clip.MOV", "Photo.JPG", "a.txt", "c.txt", "same.txt"}));
    EXPECT_EQ(right.Read("Photo.JPG"), "new photo");
    EXPECT_EQ(right.Read("Clip.MOV"), "new clip");
    EXPECT_EQ(right.Read("A.txt"), "new A");
    EXPECT_EQ(right.Read("a.txt"), "twin a");
    EXPECT_FALSE(left.Exists("Clip.MOV"));
}

// One worker is held on an event: the short wait must give up and answer false, and the wait after
// Set must answer true. That last wait also keeps `release` alive until the thread, which refers
// to it, has ended.
TEST(WorkerThreads, WaitForWorkersAnswersWhetherAllHaveEnded) {
    platform::Event release(true);
    ASSERT_TRUE(workers::StartWorkerThread("Blocked", [&release] { release.Wait(); }));
    EXPECT_FALSE(workers::WaitForWorkers(20));
    release.Set();
    EXPECT_TRUE(workers::WaitForWorkers(5000));
}

TEST(SideChoice, ByCodeAndTarget) {
    Harness h;
    const platform::WindowHandle none;
    const platform::WindowHandle leftList = h.app.LeftListWnd;
    const platform::WindowHandle rightList = h.app.RightListWnd;
    // The frame's own window stands for a target that is neither of the two lists.
    const platform::WindowHandle stranger = h.frame.handle();
    struct Case {
        int code;
        platform::WindowHandle target;
        bool left, right;
    };
    // With a list as target, the marking commands act on that list alone. Without one, ClearAll,
    // NewerOnly and MarkNewer take both sides, but MarkAll takes none. A target that is neither
    // list selects no side. CopyMarked without a target and MoveItem with one both answer with
    // both sides, while SaveSnapshot without a target answers with neither.
    const Case cases[] = {
        {op::ClearAll, none, true, true},         {op::ClearAll, rightList, false, true},
        {op::NewerOnly, none, true, true},        {op::UniqueAndMove, leftList, true, false},
        {op::UniqueOnly, stranger, false, false}, {op::MarkAll, none, false, false},
        {op::MarkAll, leftList, true, false},     {op::Invert, rightList, false, true},
        {op::AllAndCopy, stranger, false, false}, {op::Declined, leftList, false, false},
        {op::CopyMarked, none, true, true},       {op::MoveItem, leftList, true, true},
        {op::MarkNewer, none, true, true},        {op::SaveSnapshot, none, false, false},
    };
    for (const Case& c : cases) {
        const workers::SideChoice sides = workers::ChooseSides(h.app, c.code, c.target);
        EXPECT_EQ(sides.left, c.left) << c.code;
        EXPECT_EQ(sides.right, c.right) << c.code;
    }
}

// The save reads the list a window at a time, the next window while one is written: every
// row reaches the writer once, in list order, also across a last window that is empty.
TEST(SnapshotSaveRows, EveryRowReachesTheWriterOnceInOrder) {
    // The sizes are chosen around windows of 32768 rows: 3 fits into one, 65536 fills two exactly
    // and leaves an empty last one, and 70001 fills two and leaves 4465.
    for (const std::size_t rows : {std::size_t{3}, std::size_t{65536}, std::size_t{70001}}) {
        Harness h;
        std::vector<workertest::EntryDescription> files;
        for (std::size_t i = 0; i < rows; ++i) {
            // Starting at 1000000 keeps every name at seven digits, so the order by text is also
            // the order by number and row i can be checked against i.
            files.push_back({std::to_string(1000000 + i)});
        }
        workertest::Fill(*h.app.LeftEntries, {}, "/L/", files);
        workers::FillLists(h.app, nullptr);
        ASSERT_EQ(h.left.RowCount(), rows);
        std::vector<std::string> written;
        std::vector<std::size_t> windows;
        int ended = 0;
        h.app.Hooks.operation.beginSnapshot = [](AppState&, Side) { return true; };
        h.app.Hooks.operation.endSnapshot = [&ended](AppState&, Side) { ++ended; };
        h.app.Hooks.operation.writeSnapshotRows = [&](AppState&, Side side,
                                                      const std::vector<engine::Row>& window) {
            // The window vectors are filled without a lock, which is why the test reads them only
            // after WaitForWorkers has succeeded.
            EXPECT_EQ(side, Side::Left);
            windows.push_back(window.size());
            for (const engine::Row& row : window) {
                written.emplace_back(row.entry.relativePath(3));
            }
        };
        const int ends = h.frame.busyEnds;
        h.app.TargetListWnd = h.app.LeftListWnd;
        h.app.ViewOps->Start(h.app, op::SaveSnapshot, h.app.LeftListWnd);
        ASSERT_TRUE(PumpUntil([&] { return h.frame.busyEnds == ends + 1; }));
        ASSERT_TRUE(workers::WaitForWorkers(5000));

        EXPECT_EQ(ended, 1);
        // The size is asserted first because the loop indexes `written` by row. The ASSERT inside
        // the loop stops at the first wrong row instead of reporting thousands.
        ASSERT_EQ(written.size(), rows);
        for (std::size_t i = 0; i < rows; ++i) {
            ASSERT_EQ(written[i], std::to_string(1000000 + i)) << "row " << i;
        }
        // For 70001 rows, 70001 / 32768 is 2, so three windows are expected and the last holds
        // 4465 rows. For 65536 the third window is expected too, with 0 rows.
        const std::size_t full = rows / 32768;
        EXPECT_EQ(windows.size(), full + 1) << rows << " rows";
        EXPECT_EQ(windows.back(), rows % 32768);
    }
}

// Operations on a filled pair of lists:
//   0 d (directory pair)  1 left-only  2 newer on the left  3 identical  4 right-only
class OperationTest : public ::testing::Test {
protected:
    // Four entries on each side, three of them shared by name, merge into five aligned rows. The
    // tests below address rows by these fixed numbers, so a change to the names moves their
    // expectations.
    void SetUp() override {
        workertest::Fill(
            *h.app.LeftEntries, {}, "/L/",
            {{"d/"}, {"lonly"}, {"newer", 10, workertest::kTime + 50000000}, {"same"}});
        workertest::Fill(*h.app.RightEntries, {}, "/R/", {{"d/"}, {"newer"}, {"same"}, {"zonly"}});
        workers::FillLists(h.app, nullptr);
        ASSERT_EQ(h.left.RowCount(), 5u);
        // Drops whatever filling the lists added, so that tests can compare busyEnds with an
        // absolute number.
        h.frame.busyEnds = 0;
        h.app.ProgressDialog = &h.sink;
    }

    // Starts one command and returns when it is over. The target is stored in the app state as
    // well as passed to Start, and it must have been cleared again by the time the busy state
    // ends.
    void Run(int code, platform::WindowHandle target) {
        const int ends = h.frame.busyEnds;
        h.app.TargetListWnd = target;
        h.app.ViewOps->Start(h.app, code, target);
        ASSERT_TRUE(PumpUntil([&] { return h.frame.busyEnds == ends + 1; }));
        EXPECT_FALSE(h.app.TargetListWnd);
        // The end of the busy state is not the end of the threads. Waiting for them lets the tests
        // read what their hooks wrote and lets the hooks' captured locals go out of scope.
        EXPECT_TRUE(workers::WaitForWorkers(5000));
    }

    void MarkRows(engine::ListControl& list, const Marks& rows) {
        std::vector<engine::StateChange> changes;
        for (std::size_t row : rows) {
            changes.push_back({row, engine::rowstate::Selected, engine::rowstate::Selected});
        }
        list.SetRowStates(std::move(changes));
    }

    Harness h;
};

// The runs share one harness and build on the marks left by the run before, so their order
// matters: ClearAll has something to clear only because AllOnly marked the left side.
TEST_F(OperationTest, MarkingCommandsChooseTheirSides) {
    Run(op::AllOnly, h.app.LeftListWnd); // all, only: the target side
    EXPECT_EQ(Harness::Marked(h.left), (Marks{0, 1, 2, 3}));
    EXPECT_TRUE(Harness::Marked(h.right).empty());
    EXPECT_GE(h.frame.titleUpdates, 1);
    EXPECT_EQ(h.frame.busyStarts, 1);

    Run(op::ClearAll, {}); // no target: both
    EXPECT_TRUE(Harness::Marked(h.left).empty());

    Run(op::MarkAll, {}); // no target: nothing
    EXPECT_TRUE(Harness::Marked(h.left).empty());
    EXPECT_TRUE(Harness::Marked(h.right).empty());

    Run(op::NewerOnly, {}); // newer, only: both sides, each side's newer entries
    EXPECT_EQ(Harness::Marked(h.left), (Marks{2}));
    EXPECT_TRUE(Harness::Marked(h.right).empty());

    Run(op::UniqueOnly, {}); // unique, only
    // The left side's newer entry, row 2, is expected beside the left-only row 1; its older
    // partner on the right stays unmarked.
    EXPECT_EQ(Harness::Marked(h.left), (Marks{1, 2}));
    EXPECT_EQ(Harness::Marked(h.right), (Marks{4}));
    const auto texts = h.sink.texts();
    for (const char* text : {"Selecting all entries", "De-selecting all container entries",
                             "Selecting newer entries", "Selecting unique entries"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
    // Marking touches no files, so it neither asks for a refresh nor counts as an operation.
    EXPECT_EQ(h.frame.refreshes, 0);
    EXPECT_EQ(h.app.OperationsCounter, 0);
}

// The first hook chooses the rows to hand out and the second performs them; with a scripted Cancel
// the second must never run. The marks are cleared, the operation is counted and a refresh follows
// all the same.
TEST_F(OperationTest, DeclinedConfirmationAsksOnceAndClearsBothSides) {
    std::atomic<int> performed{0};
    h.app.Hooks.operation =
        state::OperationHooks{[](const engine::Row& row, const state::PassInfo&) {
                                  return (row.state & engine::rowstate::Selected) != 0;
                              },
                              [&](state::ItemTask&) { return ++performed, true; }};
    MarkRows(h.left, {1, 2});
    MarkRows(h.right, {4});
    ScriptedResponder responder({platform::id::Cancel});

    Run(op::CopyMarked, {});

    const platform::MessageBoxRequest question = responder.ExpectOneQuestion("About to copy");
    // Rows 1 and 2 on the left and 4 on the right make three files. Only row 2 has a partner to
    // replace; lonly and zonly face blank rows.
    EXPECT_EQ(question.text, "About to copy 3 files...\nLeft to Right: 1 file replaces its "
                             "partner.\nRight to Left: nothing is replaced.");
    EXPECT_EQ(question.caption, "Kestrin - Confirm");
    EXPECT_EQ(question.style,
              platform::mb::OkCancel | platform::mb::IconInformation | platform::mb::Topmost);
    // The progress dialog is hidden once for the question and shown again once afterwards.
    EXPECT_EQ(h.sink.hides, 1);
    EXPECT_EQ(h.sink.shows, 1);
    EXPECT_EQ(performed, 0);
    EXPECT_TRUE(Harness::Marked(h.left).empty());
    EXPECT_TRUE(Harness::Marked(h.right).empty());
    EXPECT_EQ(h.app.OperationsCounter, 1);
    EXPECT_TRUE(PumpUntil([&] { return h.frame.refreshes == 1; }));
}

// The row filter refuses every row, since only the question matters here. The marks are set again
// in each turn because a declined run clears them.
TEST_F(OperationTest, DeleteQuestionWarnsAndSaysWhereTheFilesGo) {
    h.app.Hooks.operation =
        state::OperationHooks{[](const engine::Row&, const state::PassInfo&) { return false; },
                              [](state::ItemTask&) { return true; }};
    h.app.IncludeSubdirs = 1;
    for (const int toTrash : {1, 0}) {
        h.app.DeleteToTrash = toTrash;
        MarkRows(h.left, {1, 2});
        MarkRows(h.right, {0, 4});
        ScriptedResponder responder({platform::id::Cancel});
        Run(op::DeleteMarked, {});
        const platform::MessageBoxRequest question = responder.ExpectOneQuestion("About to delete");
        // The files are lonly and newer on the left and zonly on the right; the one directory is
        // d, marked on the right. Deleting asks with the exclamation icon, where copy and move use
        // the information icon.
        EXPECT_EQ(question.text, std::string("About to delete 3 files...and 1 directories...\n"
                                             "on the Left, 2 files; on the Right, 1 file and "
                                             "1 folder") +
                                     (toTrash != 0 ? " (to the trash)" : ""));
        EXPECT_EQ(question.style & platform::mb::IconMask, platform::mb::IconExclamation);
    }
}

// Right row 2 is older than its partner: copying it replaces a newer file, which every form
// of the question names, also while times are not compared.
TEST_F(OperationTest, CopyQuestionNamesTheReplacementOfANewerFile) {
    h.app.Hooks.operation =
        state::OperationHooks{[](const engine::Row&, const state::PassInfo&) { return false; },
                              [](state::ItemTask&) { return true; }};
    // Only the right side has marked rows, so the question has no line for Left to Right. Row 4,
    // zonly, has no partner and adds nothing to the replacement count.
    const std::string older = "Right to Left: 1 file replaces its partner; the partner is newer "
                              "than the file that replaces it.";
    for (const int checkTimes : {1, 0}) {
        h.app.CheckDateTimes = checkTimes;
        MarkRows(h.right, {2, 4});
        ScriptedResponder marked({platform::id::Cancel});
        Run(op::MoveMarked, {});
        const platform::MessageBoxRequest question = marked.ExpectOneQuestion("About to move");
        EXPECT_EQ(question.text, "About to move 2 files...\n" + older);
        EXPECT_EQ(question.style & platform::mb::IconMask, platform::mb::IconInformation);

        const engine::Row row = h.RightRows()[2];
        // CopyItem asks about the one item described here, naming its path instead of a number of
        // files. The last field is the path of the partner that the copy would replace.
        h.app.ContextItem = std::make_unique<ContextItemRecord>(
            ContextItemRecord{h.app.RightListWnd, 2, row.state, row.entry.path(), row.entry.size,
                              row.entry.attributes, row.entry.flags, "/L/newer"});
        // `marked` still exists at this point, so the question of the second run has to reach the
        // responder created last.
        ScriptedResponder item({platform::id::Cancel});
        Run(op::CopyItem, h.app.RightListWnd);
        EXPECT_EQ(item.ExpectOneQuestion("About to copy").text,
                  "About to copy '/R/newer'...\n" + older);
    }
}

TEST(ActionSummary, SaysWhatWasDoneWithItsFailuresAndACancel) {
    using workers::ActionCounts;
    struct Case {
        op::FileAction action;
        // The values are files, folders, bytes and renames, in that order: {2, 3, 20, 3} reads "2
        // files and 3 folders (20 bytes), renamed 3". A missing fourth value is zero.
        ActionCounts done;
        long failed;
        bool cancelled, commandFile;
        const char* text;
    };
    // Parts that are zero drop out, so {0, 0, 0, 1} gives only "renamed 1", without files or
    // bytes. Failures come before a cancel would be named, and a command file changes the verb to
    // "Wrote the copy of" or "Wrote the action of".
    const Case cases[] = {
        {op::FileAction::Copy,
         {2998, 0, 59'040'000},
         2,
         false,
         false,
         "Copied 2,998 files (59 MB) in 4.1 s; 2 failed"},
        {op::FileAction::Move,
         {1, 0, 10},
         0,
         true,
         false,
         "Moved 1 file (10 bytes) in 4.1 s; cancelled"},
        {op::FileAction::Delete,
         {10, 1, 4100},
         0,
         false,
         false,
         "Deleted 10 files and 1 folder (4.1 kB) in 4.1 s"},
        {op::FileAction::Copy,
         {3, 0, 30},
         0,
         false,
         true,
         "Wrote the copy of 3 files (30 bytes) to the command file in 4.1 s"},
        // A plan's run: its moves renamed, counted apart from the files copied and deleted.
        {op::FileAction::None,
         {2, 3, 20, 3},
         1,
         false,
         false,
         "Done: 2 files and 3 folders (20 bytes), renamed 3 in 4.1 s; 1 failed"},
        {op::FileAction::None, {0, 0, 0, 1}, 0, false, false, "Done: renamed 1 in 4.1 s"},
        {op::FileAction::None,
         {1, 0, 10, 2},
         0,
         false,
         true,
         "Wrote the action of 1 file (10 bytes) and 2 renames to the command file in 4.1 s"},
    };
    for (const Case& c : cases) {
        // 4.125 seconds must appear as "4.1 s" in every case, so one duration serves the whole
        // table.
        EXPECT_EQ(
            workers::SummaryText(c.action, c.done, c.failed, 4.125, c.cancelled, c.commandFile),
            c.text);
    }
}

TEST(ConfirmationDetail, CountsEachSidesRowsInTheirOwnWords) {
    using workers::SideEffect;
    struct Case {
        op::FileAction action;
        // The values are files, folders, files that replace a partner, and partners newer than
        // their replacement: {5, 1, 4, 2} gives "4 files replace their partner; 2 of them are
        // newer".
        SideEffect left, right;
        bool trash;
        const char* text;
    };
    // A side with no rows at all gets no line, whereas a side with rows but no replacement, such
    // as {0, 2, 0, 0}, says "nothing is replaced". Deleting uses only the files and folders, and
    // its trash note is left out when there is nothing to report.
    const Case cases[] = {
        {op::FileAction::Copy,
         {3, 0, 3, 1},
         {},
         false,
         "Left to Right: 3 files replace their partner; 1 of them is newer than the file that "
         "replaces it."},
        {op::FileAction::Copy,
         {},
         {5, 1, 4, 2},
         false,
         "Right to Left: 4 files replace their partner; 2 of them are newer than the files that "
         "replace them."},
        {op::FileAction::Move,
         {1200, 0, 1000, 0},
         {0, 2, 0, 0},
         false,
         "Left to Right: 1,000 files replace their partner.\nRight to Left: nothing is "
         "replaced."},
        {op::FileAction::Delete,
         {},
         {10, 2, 0, 0},
         true,
         "on the Right, 10 files and 2 folders (to the trash)"},
        {op::FileAction::Delete, {0, 1, 0, 0}, {}, false, "on the Left, 1 folder"},
        {op::FileAction::Delete, {}, {}, true, ""},
    };
    for (const Case& c : cases) {
        const SideEffect effects[2] = {c.left, c.right};
        EXPECT_EQ(workers::ConfirmationDetail(c.action, effects, c.trash), c.text);
    }
}

// The number of directories is passed in both calls, but it enters the text only when the third
// argument is true. The wording keeps the plural even for "1 files".
TEST_F(OperationTest, ConfirmationCountsDirectoriesWhenSubdirectoriesAreIncluded) {
    EXPECT_EQ(workers::ConfirmationText("delete", 4, true, 2),
              "About to delete 4 files...and 2 directories...");
    EXPECT_EQ(workers::ConfirmationText("move", 1, false, 2), "About to move 1 files...");
}

TEST_F(OperationTest, FileActionPassesDirectoriesFirstThenFilesAtMostFiveAtATime) {
    std::mutex mutex;
    Paths order;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    h.app.Hooks.operation = state::OperationHooks{
        [](const engine::Row& row, const state::PassInfo& pass) {
            const bool marked = (row.state & engine::rowstate::Selected) != 0;
            // Hands out a marked directory while filePass is false and a marked file while it is
            // true, so each marked row belongs to exactly one pass.
            return marked && row.entry.isDirectory() != pass.filePass;
        },
        [&](state::ItemTask& task) {
            const int now = ++running;
            int most = mostAtOnce;
            // Raises the maximum without a lock: a failed exchange reloads `most` with the current
            // value, and the loop ends once that is no longer below `now`.
            while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let tasks overlap
            {
                std::lock_guard lock(mutex);
                order.emplace_back(task.row.entry.relativePath(3));
            }
            --running;
            return true;
        }};
    // Eight more files on the left, to fill the five slots.
    std::vector<workertest::EntryDescription> specs{{"d/"}, {"e/"}};
    for (int i = 0; i < 8; ++i) {
        specs.push_back({"f" + std::to_string(i)});
    }
    // The new entries replace those from SetUp. d, e and f0 to f7 sort before the right side's
    // newer, same and zonly, which makes them rows 0 to 9.
    workertest::Fill(*h.app.LeftEntries, {}, "/L/", specs);
    workers::FillLists(h.app, nullptr);
    h.frame.busyEnds = 0;
    MarkRows(h.left, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    h.app.IncludeSubdirs = 1;
    h.app.ConfirmCopy = 0;

    Run(op::CopyMarked, {});

    ASSERT_EQ(order.size(), 10u);
    // The names are recorded after the sleep, so this order holds only if the directories run one
    // after the other and before any file.
    EXPECT_EQ(order[0], "d");
    EXPECT_EQ(order[1], "e");
    EXPECT_LE(mostAtOnce, 5);
    // An upper limit alone would also pass if the files ran singly; this check demands that they
    // really overlap.
    EXPECT_GT(mostAtOnce, 1);
    for (const engine::Row& row : h.LeftRows()) {
        if (row.entry.isBlank()) {
            continue; // the right side's rows
        }
        EXPECT_EQ(row.state & engine::rowstate::Selected, 0u);
        EXPECT_NE(row.state & engine::ROWSTATE_DONE, 0u);
    }
    const auto texts = h.sink.texts();
    const auto directories = std::find(texts.begin(), texts.end(), "Processing directories");
    const auto files = std::find(texts.begin(), texts.end(), "Copying files");
    EXPECT_LT(directories, files);
    // If "Copying files" were missing, `files` would be the end iterator and the comparison above
    // would still pass, so its presence is checked separately.
    EXPECT_NE(files, texts.end());
}

// Both sides' workers call the row filter, hence the atomic counters. Counting only paths under
// /L/ keeps the number of rows looked at independent of how far the right side's worker gets.
TEST_F(OperationTest, CancelStopsTheRowLoopAndEndsTheCancelledState) {
    std::atomic<int> looked{0};
    std::atomic<int> performed{0};
    // The cancel arrives while the first marked row is being handed out.
    h.app.Hooks.operation =
        state::OperationHooks{[&](const engine::Row& row, const state::PassInfo&) {
                                  if (row.entry.path().starts_with("/L/")) {
                                      ++looked; // the right side's worker looks at its own
                                  }
                                  const bool marked = (row.state & engine::rowstate::Selected) != 0;
                                  if (marked) {
                                      // Set before the filter returns true, so the row is still
                                      // handed out but its task starts with the cancel already
                                      // signaled.
                                      h.app.CancelEvent->Set();
                                  }
                                  return marked;
                              },
                              [&](state::ItemTask&) { return ++performed, true; }};
    h.app.ConfirmDelete = 0;
    h.app.DisableAutoRefresh = 1;
    MarkRows(h.left, {1, 2, 3});

    Run(op::DeleteMarked, {});

    EXPECT_EQ(looked, 2);    // left row 0 (not marked), then row 1, and no further row
    EXPECT_EQ(performed, 0); // the task saw the cancel before it acted
    // The operation must reset the event when it ends; left signaled, it would still read as a
    // cancel to whatever looks at it next.
    EXPECT_FALSE(h.app.CancelEvent->IsSignaled());
    EXPECT_EQ(h.frame.refreshes, 0);
    EXPECT_EQ(h.frame.busyEnds, 1);
}

} // namespace
