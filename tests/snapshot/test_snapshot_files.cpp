/*
 * Checks how snapshot files are written and loaded, using real temporary folders and system calls
 * made to fail on demand. A save runs in a fixed order: Open, then rows singly or in windows, then
 * Commit, which puts an ordinary target in place; failing, aborting or dropping the writer before
 * that keeps the old file. The round trips scan a tree into an EntrySet, save it, load it into a
 * second set and walk both in step, so order is compared along with content. Armed faults, the
 * report sink, the first-error state and the time zone belong to the process, so a test that
 * changes one has to put it back.
 */
#include "engine/CompareFlags.h"
#include "engine/EngineTestSupport.h"
#include "engine/EntrySet.h"
#include "engine/KesDiskOps.h"
#include "engine/ListControl.h"
#include "engine/Sha256.h"
#include "platform/ErrorReport.h"
#include "platform/FaultPlan.h"
#include "platform/LastError.h"
#include "snapshot/SnapshotFormat.h"
#include "snapshot/SnapshotLoad.h"
#include "snapshot/SnapshotSave.h"
#include "support/InFolder.h"
#include "support/TempTree.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using kestrin::test::FileContents;
using kestrin::test::InFolder;
using kestrin::test::TempTree;

// fraction counts units of 100 ns, ten million to the second, and is added afterwards because the
// calendar fields stop at whole seconds. A refused date marks the running test as failed but does
// not stop it.
platform::FileTime TimeOf(int year, int month, int day, int hour, int minute, int second,
                          platform::FileTime fraction = 0) {
    platform::FileTime time = 0;
    EXPECT_TRUE(snapshot::FileTimeOfFields({year, month, day, hour, minute, second}, time));
    return time + fraction;
}

// nameOffset is the index in path where the name begins, 6 for "/data/README.TXT" and 10 for
// "/data/SUB/PLAN.DOC". It is passed by hand and has to agree with the path.
engine::Row RowOf(const char* path, std::uint16_t nameOffset, std::uint64_t size,
                  std::uint32_t attributes, platform::FileTime time, std::uint32_t state = 0) {
    return {engine::FileEntry(path, nameOffset, size, attributes, time), state};
}

// The header's date is local time: the golden file was written in UTC.
class UtcZone {
public:
    UtcZone() {
        // The text is copied before setenv, which may invalidate the pointer getenv gave.
        if (const char* zone = std::getenv("TZ")) {
            saved_ = zone;
            hadZone_ = true;
        }
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (hadZone_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved_;
    // An unset TZ and an empty one mean different things to the C library, so saved_ alone could
    // not tell which to restore.
    bool hadZone_ = false;
};

TEST(SnapshotWriter, WritesTheGoldenFileByteForByte) {
    UtcZone utc;
    TempTree out;
    const std::string target = out.Path("list.kst");
    snapshot::SnapshotWriter writer;
    // The header's last value is fixed, as a comparison byte for byte needs the same header in
    // each run.
    ASSERT_TRUE(writer.Open(target, {"KESTRIN", "Version 1.0.2.6", "/data/", 857470272}));
    // Seven rows give four lines. The blank partner and the parent link are passed over uncounted,
    // and the quoted name goes to NamesLeftOut; WriteRow still returns true for all three. The
    // size of 5'000'000'000 does not fit in 32 bits.
    const std::vector<engine::Row> rows = {
        RowOf("/data/README.TXT", 6, 1234, 32, TimeOf(1997, 3, 1, 9, 5, 0, 5'000'000)),
        RowOf("/data/SUB", 6, 0, 16, TimeOf(1997, 2, 11, 18, 0, 2),
              engine::rowstate::Selected | engine::rowstate::Focused),
        engine::Row{}, // the blank partner of an entry of the other side
        [] {
            engine::Row parent = RowOf("/data/..", 6, 0, 16, 0);
            parent.entry.flags = engine::CmpParentLink;
            return parent;
        }(),
        RowOf("/data/say \"hi\"", 6, 3, 32, 0), // no escape for the quote: left out
        RowOf("/data/SUB/PLAN.DOC", 10, 5'000'000'000, 33,
              TimeOf(1996, 12, 24, 23, 59, 58, 9'999'999)),
        RowOf("/data/old", 6, 7, 0x421, 0),
    };
    for (const engine::Row& row : rows) {
        ASSERT_TRUE(writer.WriteRow(row));
    }
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(writer.RowsWritten(), 4u);
    EXPECT_EQ(writer.NamesLeftOut(), 1u);
    EXPECT_EQ(out.Read("list.kst"), FileContents(KESTRIN_SNAPSHOT_GOLDEN_DIR "/writer.kst"));
    // The target is alone in the folder, so Commit has left no temporary file beside it.
    EXPECT_EQ(out.List(), std::vector<std::string>{"list.kst"});
}

// Scans a fixture tree as a side's refresh does, saves every row of it, loads the file back
// into another set: the entries are the same, with times in whole seconds.
// A hashed save of a scanned side reads each regular file (on the readers, the lines staying
// in the rows' order); one that cannot be opened is told as a warning and keeps its line
// without a hash. Saving the loaded side again writes the hashes it holds, reading nothing.
TEST(SnapshotRoundTrip, HashedSaveOfAScannedSideAndOfALoadedOne) {
    TempTree tree;
    for (int i = 0; i < 300; ++i) {
        // With several readers, hashes can be ready out of order. File i holds i bytes, so no two
        // contents are equal and a hash put on the wrong line is caught; f0 is empty and must get
        // a hash too.
        tree.File("many/f" + std::to_string(i),
                  std::string(static_cast<std::size_t>(i), 'a' + i % 26));
    }
    tree.File("big", std::string(700 * 1024, 'b'));
    tree.File("locked", "secret");
    tree.Dir("sub");

    enginetest::Operation operation;
    engine::ScanOptions options;
    options.includeSubdirs = true;
    engine::EntrySet scanned;
    engine::SideCounters counters;
    engine::SideScan scan{options, operation.context, scanned, counters};
    const std::string root = tree.Root() + "/";
    ASSERT_EQ(CKesDiskOps().ScanDirectory(scan, root, 0x31, true, 0), engine::ScanResult::Continue);

    std::vector<std::string> warnings;
    SetReportSink([&warnings](const EventReport& report) {
        warnings.push_back(std::string(report.message));
    });
    // Bound to the path, because the readers' order of opening is not fixed and a fault by call
    // number could hit another file. Unlike a file mode, it also stops a test run as root.
    platform::ArmFaultOnPath(platform::FaultOp::Open, root + "locked", EACCES);
    TempTree out;
    snapshot::SnapshotHeader header{"KESTRIN", "Version 1.0.2.6", root};
    header.hashes = true;
    header.hashLiveFiles = true;
    header.hashReaders = 4;
    {
        snapshot::SnapshotWriter writer;
        ASSERT_TRUE(writer.Open(out.Path("live.kst"), header));
        for (const engine::FileEntry& entry : scanned) {
            ASSERT_TRUE(writer.WriteRow({entry, 0}));
        }
        ASSERT_TRUE(writer.Commit());
    }
    // The fault would reach later opens and the sink refers to a local vector, so both go as soon
    // as the save is done.
    platform::ClearFaults();
    SetReportSink({});
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Unable to open " + root + "locked; may be in use"}));

    engine::EntrySet loaded;
    snapshot::LoadResult result;
    ASSERT_TRUE(snapshot::LoadSnapshot(out.Path("live.kst"), loaded, counters,
                                       {.includeSubdirs = true}, result));
    EXPECT_TRUE(result.hashed);
    ASSERT_EQ(loaded.size(), scanned.size());
    // The size check above keeps this iterator from running past the end while the other set is
    // walked.
    auto original = scanned.begin();
    for (const engine::FileEntry& entry : loaded) {
        EXPECT_EQ(entry.path(), (original++)->path());
        // A folder has no content and locked could not be read; both must come back with no hash,
        // not with the hash of empty content.
        if (entry.isDirectory() || entry.name() == "locked") {
            EXPECT_EQ(entry.hash(), nullptr) << entry.path();
        } else {
            ASSERT_NE(entry.hash(), nullptr) << entry.path();
            EXPECT_EQ(*entry.hash(), engine::Sha256::Of(FileContents(entry.path())))
                << entry.path();
        }
    }

    // The loaded side's files are not read again: with the next open failing, the same lines.
    header.hashLiveFiles = false;
    header.directoryText = root;
    {
        snapshot::SnapshotWriter writer;
        ASSERT_TRUE(writer.Open(out.Path("again.kst"), header));
        platform::ClearFaults();
        // Armed only after Open, since the writer's opening of its own output would otherwise use
        // up the fault. From here on the first open attempted by a row would get EIO.
        platform::ArmFault(platform::FaultOp::Open, 1, EIO);
        for (const engine::FileEntry& entry : loaded) {
            ASSERT_TRUE(writer.WriteRow({entry, 0}));
        }
        platform::ClearFaults();
        ASSERT_TRUE(writer.Commit());
    }
    const std::string first = FileContents(out.Path("live.kst"));
    const std::string again = FileContents(out.Path("again.kst"));
    // The comparison starts at the end of the first line, because the header's date can differ
    // between the two saves.
    EXPECT_EQ(first.substr(first.find("\r\n")), again.substr(again.find("\r\n")));
}

TEST(SnapshotRoundTrip, ScannedTreeSavedAndLoadedBackIsIdentical) {
    TempTree tree;
    tree.File("a.txt", "12345");
    tree.File("B.txt", "1");
    tree.File("sub/c.dat", std::string(70000, 'c'));
    tree.File("sub/deep/d", "");
    tree.Dir("empty");
    tree.SetTimes("a.txt", {1000, 0}, {1'600'000'000, 123'456'789});
    // 946'684'799 is the last second of 1999 in UTC, and the fraction is one nanosecond short of
    // the next. Rounding up instead of cutting off would carry the time into 2000.
    tree.SetTimes("sub/c.dat", {1000, 0}, {946'684'799, 999'999'999});
    tree.SetMode("B.txt", 0444);

    enginetest::Operation operation;
    engine::ScanOptions options;
    options.includeSubdirs = true;
    engine::EntrySet scanned;
    engine::SideCounters scannedCounters;
    engine::SideScan scan{options, operation.context, scanned, scannedCounters};
    const std::string root = tree.Root() + "/";
    ASSERT_EQ(CKesDiskOps().ScanDirectory(scan, root, 0x31, true, 0), engine::ScanResult::Continue);
    // Four files and the folders sub, sub/deep and empty; a folder without files counts as well.
    ASSERT_EQ(scanned.size(), 7u);

    TempTree out;
    snapshot::SnapshotWriter writer;
    ASSERT_TRUE(writer.Open(out.Path("tree.kst"), {"KESTRIN", "Version 1.0.2.6", root}));
    std::size_t index = 0;
    for (const engine::FileEntry& entry : scanned) {
        // Alternate rows are saved as selected. The marks belong to the rows, and the loaded
        // entries must have flags of 0 all the same.
        const std::uint32_t marked = index++ % 2 == 0 ? engine::rowstate::Selected : 0;
        ASSERT_TRUE(writer.WriteRow({entry, marked}));
    }
    ASSERT_TRUE(writer.Commit());

    engine::EntrySet loaded;
    engine::SideCounters loadedCounters;
    snapshot::LoadResult result;
    ASSERT_TRUE(snapshot::LoadSnapshot(out.Path("tree.kst"), loaded, loadedCounters,
                                       {.includeSubdirs = true}, result));
    EXPECT_EQ(result.root, root);
    ASSERT_EQ(loaded.size(), scanned.size());
    auto original = scanned.begin();
    for (const engine::FileEntry& entry : loaded) {
        EXPECT_EQ(entry.path(), original->path());
        EXPECT_EQ(entry.nameOffset(), original->nameOffset());
        EXPECT_EQ(entry.size, original->size);
        EXPECT_EQ(entry.attributes, original->attributes);
        // Integer division drops the part below a second: 123'456'789 ns is 1'234'567 units, which
        // goes to 0.
        EXPECT_EQ(entry.time, original->time / 10'000'000 * 10'000'000) << entry.path();
        EXPECT_EQ(entry.flags, 0u);
        ++original;
    }
    EXPECT_EQ(loadedCounters.files.load(), scannedCounters.files.load());
    EXPECT_EQ(loadedCounters.bytes.load(), scannedCounters.bytes.load());
}

// nthCall picks which call of op fails, counted from the arming; verb is the word the report must
// use for it.
struct SaveFault {
    const char* name;
    platform::FaultOp op;
    int nthCall;
    const char* verb;
};

class FailedSave : public testing::TestWithParam<SaveFault> {};

// Whatever step fails, the snapshot that was there stays, no temporary file is left, and the
// report names the file and gives the system's words.
TEST_P(FailedSave, KeepsTheOldSnapshotAndReportsTheSystemError) {
    const SaveFault& fault = GetParam();
    TempTree folder;
    folder.File("keep.kst", "the old snapshot");
    // The error report leaves VODIRIZI.ERR in the current directory. Working inside the temporary
    // folder keeps it there, and the listing below expects it.
    InFolder inFolder(folder.Root());
    enginetest::ReportCatcher catcher;
    // Reset before and after the save, so that neither an earlier test's error nor this one's
    // carries over.
    ResetFirstErrorForTest();
    // Made before the fault is armed, so that leaving through a failed ASSERT disarms it too.
    platform::FaultGuard guard;
    platform::ArmFault(fault.op, fault.nthCall, ENOSPC);

    const std::string target = folder.Path("keep.kst");
    snapshot::SnapshotWriter writer;
    // The test does not fix which of the three calls returns false, only that one does; the steps
    // after it are then skipped.
    bool ok = writer.Open(target, {"KESTRIN", "Version 1.0.2.6", "/data/"}, catcher.handle());
    ok = ok && writer.WriteRow(RowOf("/data/a", 6, 1, 32, 0));
    ok = ok && writer.Commit();
    EXPECT_FALSE(ok);
    // Read before the calls below, which could change it. ENOSPC is translated to DiskFull, the
    // 112 of the report.
    EXPECT_EQ(platform::LastError(), platform::error::DiskFull);
    // A failed writer stays failed. These calls must also add no report of their own, which the
    // count of one below confirms.
    EXPECT_FALSE(writer.WriteRow(RowOf("/data/b", 6, 1, 32, 0)));
    EXPECT_FALSE(writer.Commit());
    ResetFirstErrorForTest();

    EXPECT_EQ(folder.Read("keep.kst"), "the old snapshot");
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"VODIRIZI.ERR", "keep.kst"}));
    const std::vector<std::string>& reports = catcher.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("*Error 112(0x70) in KesViewOps"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(std::string("Unable to ") + fault.verb + " snapshot file '" + target +
                              "' - No space left on device"),
              std::string::npos)
        << reports[0];
}

// Only a failed creation is told as "create"; the flush and the rename count as writing.
// SecondWrite depends on a save of a single row making two write calls: if header and row went out
// together, the fault would not fire and the save would succeed.
const SaveFault kSaveFaults[] = {
    {"Create", platform::FaultOp::Open, 1, "create"},
    {"HeaderWrite", platform::FaultOp::Write, 1, "write"},
    {"SecondWrite", platform::FaultOp::Write, 2, "write"},
    {"Flush", platform::FaultOp::Fsync, 1, "write"},
    {"Rename", platform::FaultOp::Rename, 1, "write"},
};

INSTANTIATE_TEST_SUITE_P(Snapshot, FailedSave, testing::ValuesIn(kSaveFaults),
                         [](const testing::TestParamInfo<SaveFault>& info) {
                             return std::string(info.param.name);
                         });

// A generated list as a refresh leaves it: folders and files, names with spaces, commas,
// accents and quotes (left out), marked rows, blank partners, parent links, and on a hashed
// side some entries with a content hash of their own.
std::vector<engine::Row> GeneratedRows(std::size_t count, bool withHashes) {
    // The fixed seed gives the same list in each run. Draws are reduced with % because the
    // standard fixes the engine's sequence but not the results of its distributions.
    std::mt19937 random(25);
    const std::vector<std::string> pieces = {
        "a",          "Report 2024",         "x,y",       "café", "ÉTÉ",
        "say \"hi\"", std::string(120, 'n'), "tab\there", "."};
    std::vector<engine::Row> rows;
    std::string folder = "/data/";
    // count is a lower limit, checked only between rounds. A round adds up to four rows, as i = 0
    // does with a folder, a file, a blank and a parent link, so the list can end up to three rows
    // longer.
    for (std::size_t i = 0; rows.size() < count; ++i) {
        if (i % 50 == 0) {
            // Each folder lies directly below "/data/", so 6 is the right offset for its own name.
            // Its row drops the slash at the end, which the paths of its files need.
            folder = "/data/" + pieces[random() % pieces.size()] + std::to_string(i) + "/";
            rows.push_back({engine::FileEntry(folder.substr(0, folder.size() - 1), 6, 0, 16,
                                              TimeOf(2001, 1, 1, 0, 0, 0)),
                            0});
        }
        // The index at the end keeps paths distinct when the same piece is drawn again.
        const std::string path = folder + pieces[random() % pieces.size()] + std::to_string(i);
        // size() counts bytes, not characters: an accented letter takes two in UTF-8.
        const auto nameOffset = static_cast<std::uint16_t>(folder.size());
        // About a third of the sizes lie beyond the 32-bit limit of 4'294'967'295.
        const std::uint64_t size = random() % 3 == 0 ? 5'000'000'000ULL + i : i;
        // Day 28 exists in each month, so TimeOf accepts all of these: i = 13 gives 28 February
        // 2003, 13:59:58.
        const platform::FileTime time =
            TimeOf(1990 + static_cast<int>(i % 40), 1 + static_cast<int>(i % 12), 28,
                   static_cast<int>(i % 24), 59, 58, random() % 10'000'000);
        engine::ContentHash hash{};
        // The low byte of i goes to one end of the hash and the next byte to the other, so i = 300
        // gives 44 and 1. Hashes repeat only after 65'536 values of i.
        hash.bytes[0] = static_cast<std::uint8_t>(i);
        hash.bytes[31] = static_cast<std::uint8_t>(i >> 8);
        // Two files in three get a hash, so lines with and without one are mixed within a window.
        const bool hashed = withHashes && i % 3 != 0;
        engine::Row row{
            engine::FileEntry(path, nameOffset, size, 32, time, hashed ? &hash : nullptr),
            i % 7 == 0 ? engine::rowstate::Selected : 0u};
        rows.push_back(row);
        if (i % 97 == 0) {
            rows.push_back(engine::Row{});
        }
        if (i % 211 == 0) {
            engine::Row parent{engine::FileEntry(folder + "..", nameOffset, 0, 16, 0), 0};
            parent.entry.flags = engine::CmpParentLink;
            rows.push_back(parent);
        }
    }
    return rows;
}

struct SavedFile {
    std::string bytes;
    std::size_t written = 0;
    std::size_t leftOut = 0;
};

SavedFile SaveRows(const std::string& target, const snapshot::SnapshotHeader& header,
                   const std::vector<engine::Row>& rows, std::size_t window) {
    snapshot::SnapshotWriter writer;
    EXPECT_TRUE(writer.Open(target, header));
    // A window of 0 stands for row by row. The max makes the step at least 1; with a step of 0 the
    // loop would not end.
    for (std::size_t first = 0; first < rows.size(); first += std::max<std::size_t>(window, 1)) {
        if (window == 0) {
            EXPECT_TRUE(writer.WriteRow(rows[first]));
            continue;
        }
        // The last slice is cut at the end of the list: ten rows in windows of 4 start at 0, 4 and
        // 8, and the last slice holds two.
        const auto end =
            rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), first + window));
        EXPECT_TRUE(writer.WriteRows({rows.begin() + static_cast<std::ptrdiff_t>(first), end}));
    }
    EXPECT_TRUE(writer.Commit());
    return {FileContents(target), writer.RowsWritten(), writer.NamesLeftOut()};
}

// The windows formatted on several threads give the file that row by row gives, whatever the
// window's size, with and without hashes.
TEST(SnapshotWriter, WindowsOfRowsWriteTheBytesOfRowByRow) {
    TempTree out;
    for (const bool hashes : {false, true}) {
        const std::vector<engine::Row> rows = GeneratedRows(40'000, hashes);
        snapshot::SnapshotHeader header{"KESTRIN", "Version 1.0.2.6", "/data/", 857470272};
        header.hashes = hashes;
        const SavedFile byRow = SaveRows(out.Path("rows.kst"), header, rows, 0);
        // Without names left out, the comparison of leftOut below would only set 0 against 0.
        ASSERT_GT(byRow.leftOut, 0u);
        // From one row a call, through slices, to the whole list in a single call.
        for (const std::size_t window : {std::size_t{1}, std::size_t{5000}, rows.size()}) {
            const SavedFile byWindow = SaveRows(out.Path("windows.kst"), header, rows, window);
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both large texts on a
            // mismatch.
            EXPECT_TRUE(byWindow.bytes == byRow.bytes)
                << "hashes " << hashes << ", window " << window;
            EXPECT_EQ(byWindow.written, byRow.written);
            EXPECT_EQ(byWindow.leftOut, byRow.leftOut);
        }
    }

    // A write that fails amid the windows fails the save and leaves no temporary file.
    const std::vector<engine::Row> rows = GeneratedRows(40'000, false);
    snapshot::SnapshotWriter writer;
    ASSERT_TRUE(writer.Open(out.Path("full.kst"), {"KESTRIN", "Version 1.0.2.6", "/data/"}));
    // Counted from after Open. The list has to be long enough to need three writes, or the fault
    // is not reached and WriteRows succeeds.
    platform::ArmFault(platform::FaultOp::Write, 3, ENOSPC);
    EXPECT_FALSE(writer.WriteRows(rows));
    platform::ClearFaults();
    // The fault is gone, yet the call must fail: the writer remembers its failure.
    EXPECT_FALSE(writer.WriteRows(rows));
    EXPECT_NE(writer.FailureText().find("full.kst"), std::string::npos);
    // The writer is still alive here, so the temporary file has to go at the failure itself and
    // not only in the destructor.
    EXPECT_EQ(out.List(), (std::vector<std::string>{"rows.kst", "windows.kst"}));
}

// Rows whose files are read for their hash go one by one, in order, and a cancel stops them.
TEST(SnapshotWriter, WindowOfLiveRowsToHashMatchesRowByRowAndStopsWhenCancelled) {
    TempTree tree;
    std::vector<engine::Row> rows;
    for (int i = 0; i < 40; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        // Sizes run from 0 to 3900 bytes, so an empty file is among those read. The size in the
        // row below has to match.
        const std::string path = tree.File(name, std::string(i * 100, 'h'));
        rows.push_back({engine::FileEntry(path, static_cast<std::uint16_t>(tree.Root().size() + 1),
                                          static_cast<std::uint64_t>(i * 100), 32, 0),
                        0});
    }
    TempTree out;
    snapshot::SnapshotHeader header{"KESTRIN", "Version 1.0.2.6", tree.Root() + "/", 857470272};
    header.hashes = true;
    header.hashLiveFiles = true;
    header.hashReaders = 3;
    const SavedFile byRow = SaveRows(out.Path("rows.kst"), header, rows, 0);
    const SavedFile byWindow = SaveRows(out.Path("window.kst"), header, rows, rows.size());
    EXPECT_EQ(byWindow.bytes, byRow.bytes);
    EXPECT_EQ(byWindow.written, rows.size());

    snapshot::SnapshotWriter writer;
    ASSERT_TRUE(writer.Open(out.Path("cancelled.kst"), header));
    int asked = 0;
    // The second question is answered with a cancel, and asked staying at 2 shows that no further
    // one follows. WriteRows returns false for a cancel as for a failure, whereas LoadSnapshot
    // returns true and sets cancelled.
    EXPECT_FALSE(writer.WriteRows(rows, [&asked] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
}

TEST(SnapshotWriter, AbortLeavesTheTargetAndNoTemporaryFile) {
    TempTree folder;
    folder.File("keep.kst", "old");
    {
        snapshot::SnapshotWriter writer;
        ASSERT_TRUE(writer.Open(folder.Path("keep.kst"), {"KESTRIN", "V", "/data/"}));
        ASSERT_TRUE(writer.WriteRow(RowOf("/data/a", 6, 1, 32, 0)));
        // Throws away the row already written and ends the writer's use: the Commit below must
        // fail and not put a partial file over keep.kst.
        writer.Abort();
        EXPECT_FALSE(writer.Commit());
    }
    {
        snapshot::SnapshotWriter abandoned; // destroyed without Commit
        ASSERT_TRUE(abandoned.Open(folder.Path("keep.kst"), {"KESTRIN", "V", "/data/"}));
    }
    EXPECT_EQ(folder.Read("keep.kst"), "old");
    EXPECT_EQ(folder.List(), std::vector<std::string>{"keep.kst"});
}

// A node of the test's own, made like the system's: character device 1,3 is /dev/null, 1,7
// /dev/full. A save under test never aims at the system's own nodes.
bool MakeCharacterDevice(const std::string& path, unsigned minor) {
    // Making a device node takes a privilege that ordinary users lack, so false is an expected
    // result. errno is left as it is for the caller's skip message.
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

bool IsCharacterDevice(const std::string& path) {
    // lstat does not follow links, so a symbolic link put in the node's place would not pass.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

// A target that exists and cannot be replaced without destroying it is written in place, as a
// shell redirection writes it, and stays what it was.
TEST(SnapshotWriter, WritesAFifoOrADeviceInPlace) {
    TempTree folder;
    const std::string pipe = folder.Fifo("pipe");
    // A reader that is there already: the save's open does not wait, and nothing blocks if the
    // FIFO were replaced.
    const int readEnd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    snapshot::SnapshotWriter toPipe;
    ASSERT_TRUE(toPipe.Open(pipe, {"KESTRIN", "V", "/data/"}));
    ASSERT_TRUE(toPipe.WriteRow(RowOf("/data/a", 6, 1, 32, 0)));
    // Writing and reading share one thread: output this small fits in the pipe's buffer, so the
    // save can finish before the first read.
    ASSERT_TRUE(toPipe.Commit());
    char buffer[4096];
    const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
    ::close(readEnd);
    // read gives -1 on failure, which would turn into a huge length without the check.
    EXPECT_NE(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0)
                  .find("\"/data/\"\r\n\"/data/a\",6,1,"),
              std::string::npos);
    struct stat status {};
    // Replacing the target by a rename would have left a regular file here.
    EXPECT_TRUE(::lstat(pipe.c_str(), &status) == 0 && S_ISFIFO(status.st_mode));

    const std::string null = folder.Path("null");
    // The FIFO half has run by now, so only the device half is skipped.
    if (!MakeCharacterDevice(null, 3)) {
        GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    }
    snapshot::SnapshotWriter toNull;
    ASSERT_TRUE(toNull.Open(null, {"KESTRIN", "V", "/data/"}));
    ASSERT_TRUE(toNull.WriteRow(RowOf("/data/a", 6, 1, 32, 0)));
    EXPECT_TRUE(toNull.Commit());
    EXPECT_TRUE(IsCharacterDevice(null));
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"null", "pipe"}));
}

// A device that refuses the bytes fails the save with the system's reason, and stays.
TEST(SnapshotWriter, DeviceThatIsFullFailsTheSaveAndStays) {
    TempTree folder;
    const std::string full = folder.Path("full");
    if (!MakeCharacterDevice(full, 7)) {
        GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    }
    InFolder inFolder(folder.Root());
    enginetest::ReportCatcher catcher;
    ResetFirstErrorForTest();
    snapshot::SnapshotWriter writer;
    const bool ok = writer.Open(full, {"KESTRIN", "V", "/data/"}, catcher.handle()) &&
                    writer.WriteRow(RowOf("/data/a", 6, 1, 32, 0)) && writer.Commit();
    ResetFirstErrorForTest();
    EXPECT_FALSE(ok);
    EXPECT_NE(writer.FailureText().find("No space left on device"), std::string::npos)
        << writer.FailureText();
    // A failed save in place must not remove its target in the way it would remove a temporary
    // file.
    EXPECT_TRUE(IsCharacterDevice(full));
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"VODIRIZI.ERR", "full"}));
}

TEST(SnapshotLoad, CountsEveryAcceptedFileAlsoADroppedDuplicate) {
    TempTree folder;
    folder.File("dup.kst", "\"/r/\"\r\n"
                           "\"/r/a\",3,10,2000/01/01,00:00:00,32,0,N\r\n"
                           "\"/r/a\",3,10,2000/01/01,00:00:00,32,0,S\r\n"
                           "\"/r/d\",3,0,2000/01/01,00:00:00,16,0,N\r\n"
                           "\"/r/d/b\",5,7,2000/01/01,00:00:00,32,0,N\r\n");
    engine::EntrySet set;
    engine::SideCounters counters;
    snapshot::LoadResult result;
    ASSERT_TRUE(snapshot::LoadSnapshot(folder.Path("dup.kst"), set, counters,
                                       {.includeSubdirs = true}, result));
    // The set holds a, d and d/b. The repeated line for a adds no entry but still counts as a
    // file, so there are three files and 10 + 10 + 7 = 27 bytes; the folder d counts as an entry
    // only.
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(counters.files.load(), 3);
    EXPECT_EQ(counters.bytes.load(), 27u);
}

TEST(SnapshotLoad, MissingFileAndMalformedTextFail) {
    TempTree folder;
    folder.File("bad.kst", "\"/r/\"\r\n\"/r/a\",3,10,2000/02/30,00:00:00,32\r\n");
    engine::EntrySet set;
    engine::SideCounters counters;
    snapshot::LoadResult result;
    EXPECT_FALSE(snapshot::LoadSnapshot(folder.Path("none.kst"), set, counters, {}, result));
    EXPECT_EQ(platform::LastError(), platform::error::FileNotFound);
    EXPECT_FALSE(snapshot::LoadSnapshot(folder.Path("bad.kst"), set, counters, {}, result));
    // The row's date is 30 February; status tells a malformed text apart from a file that could
    // not be opened.
    EXPECT_EQ(result.status, snapshot::ReadStatus::BadDate);
    // A directory can be opened for reading on this platform but not read as a file, so the load
    // must refuse it.
    EXPECT_FALSE(snapshot::LoadSnapshot(folder.Root(), set, counters, {}, result));
}

TEST(SnapshotLoad, CancelStopsTheLoadWithoutFailingIt) {
    TempTree folder;
    folder.File("one.kst", "\"/r/\"\r\n\"/r/a\",3,10,2000/01/01,00:00:00,32\r\n");
    enginetest::Operation operation;
    // Set before the load begins, so no row gets into the set.
    operation.cancelEvent.Set();
    engine::EntrySet set;
    engine::SideCounters counters;
    snapshot::LoadResult result;
    // A cancel is not an error and the call returns true. A caller has to look at cancelled as
    // well, or it would take the empty set for an empty snapshot.
    ASSERT_TRUE(snapshot::LoadSnapshot(folder.Path("one.kst"), set, counters,
                                       {.context = &operation.context}, result));
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(set.empty());
}

TEST(SnapshotLoad, DisplayFormIsRootDashLastComponent) {
    // The dash follows the root's own slash. The folder of the snapshot file is dropped, and a
    // name without a slash is used whole, so both calls give the same text.
    EXPECT_EQ(snapshot::DisplayForm("/data/", "/home/u/week1.kst"), "/data/-week1.kst");
    EXPECT_EQ(snapshot::DisplayForm("/data/", "week1.kst"), "/data/-week1.kst");
    EXPECT_EQ(snapshot::LoadFailureText("x.kst"),
              "Snapshot file 'x.kst' either does not exist, is in use, or has an invalid "
              "internal format...");
}

} // namespace
