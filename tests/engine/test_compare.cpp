/*
 * Checks how two entries are judged to differ, first by metadata alone, then by the bytes of real
 * files, and last checks the helpers that sort flags into classes and parse time shifts. The table
 * test feeds hand-made entries to CompareEntries and expects an exact flag set, so an extra flag
 * fails as surely as a missing one. The content tests share a fixture holding a temporary tree, a
 * catcher for warnings and one set of options. Changes to those options last until the end of a
 * test, so the order of steps within it matters. Captured output is replaced by each comparison,
 * while caught reports add up.
 */
#include "EngineTestSupport.h"
#include "engine/CompareFlags.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "engine/OutcomeClasses.h"
#include "engine/Sha256.h"
#include "engine/TimeShift.h"
#include "platform/FaultPlan.h"
#include "platform/FileSystem.h"
#include "support/TempTree.h"

#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

using engine::CmpAttrs;
using engine::CmpBytes;
using engine::CmpLarger;
using engine::CmpNewer;
using engine::CmpOlder;
using engine::CmpParentLink;
using engine::CmpSmaller;
using engine::CmpUnique;
using engine::CompareOptions;
using engine::FileEntry;
using kestrin::test::TempTree;
namespace attr = platform::attr;

// File times count ticks of which ten million make a second, so kSecond / 3 is a fraction that
// whole-second comparisons have to drop.
constexpr platform::FileTime kSecond = 10'000'000;
// A whole number of seconds (13,000,000,000 of them), so an entry at kBase has no fraction and a
// case adds one only on purpose.
constexpr platform::FileTime kBase = 130'000'000'000'000'000ull;
// Four of these make 2^32, so 5 GiB and 1 GiB have the same low 32 bits and only a full 64-bit
// comparison tells them apart.
constexpr std::uint64_t kGiB = 1ull << 30;

// Takes the attributes as given, without adding the archive bit, which is what the directory cases
// and the archive bit cases need.
FileEntry Entry(const std::string& path, std::uint64_t size, std::uint32_t attributes,
                platform::FileTime time = kBase) {
    return FileEntry(path, FileEntry::NameOffsetOf(path), size, attributes, time);
}

// Two calls that leave the defaults alone differ in nothing but their paths, so whatever a case
// passes explicitly is the one difference it tests.
FileEntry File(const std::string& path, std::uint64_t size = 10, platform::FileTime time = kBase,
               std::uint32_t extra = 0) {
    return Entry(path, size, attr::Archive | extra, time);
}

// The entry a scan would make of a real path.
FileEntry Scanned(const std::string& path) {
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and can't stand in
    // a function that returns an entry. A missing file therefore fails the test but lets it run
    // on; entries for files meant to be missing are built with File instead.
    platform::FindData data;
    EXPECT_TRUE(platform::GetFileData(path, data)) << path;
    return Entry(path, data.size, data.attributes, data.lastWriteTime);
}

// Size 0 and time kBase are fixed, so a pair made here can differ only in attributes and mode. The
// null pointer is the content hash, which has to be passed to reach the mode behind it.
FileEntry WithMode(const std::string& path, std::uint32_t attributes, std::uint16_t mode) {
    return FileEntry(path, FileEntry::NameOffsetOf(path), 0, attributes, kBase, nullptr, mode);
}

// One row of the table: expected holds the complete flags seen from the left entry, and what is
// printed when the row fails.
struct PairCase {
    const char* what;
    FileEntry left;
    FileEntry right;
    CompareOptions options;
    std::uint32_t expected;
};

// The two-second tolerance depends on the file systems of both sides, so these rows name both. The
// tolerance is on unless a row turns it off.
CompareOptions Volumes(const char* left, const char* right, bool tolerance = true) {
    CompareOptions options;
    options.leftFileSystem = left;
    options.rightFileSystem = right;
    options.checkIgnoreFatNtfs2Sec = tolerance;
    return options;
}

// Starts from the default options, so a row states only what it changes. The rows with plain {}
// show those defaults: times, sizes and attributes of files count, while times and attributes of
// directories don't. A plain function pointer is enough because the lambdas capture nothing.
CompareOptions With(void (*change)(CompareOptions&)) {
    CompareOptions options;
    change(options);
    return options;
}

// The left entry chooses the rules: a left directory facing a file is judged as a directory, a
// left file facing a directory as a file. A parent link on either side settles the result before
// anything else, and a blank on either side gives CmpUnique.
TEST(CompareEntries, ChecksInOrderFromTheLeftEntrysPointOfView) {
    // 15,000,000 ticks, or 1.5 s: inside the two-second tolerance, yet more than the fraction that
    // a snapshot comparison ignores.
    const platform::FileTime later = kBase + kSecond + kSecond / 2;
    // The tolerance applies only when exactly one side is FAT; FAT against FAT gets none, and
    // EXFAT doesn't count as FAT. It ends below two seconds: 1.5 s apart gives 0, exactly 2 s
    // apart gives CmpOlder.
    const PairCase cases[] = {
        {"identical", File("/l/a"), File("/r/a"), {}, 0},
        {"a parent link wins over every difference",
         File("/l/.."),
         File("/r/..", 99, later, attr::Hidden),
         {},
         CmpParentLink},
        {"a parent link on the right", File("/l/x", 1), File("/r/.."), {}, CmpParentLink},
        {"blank right", File("/l/a"), FileEntry(), {}, CmpUnique},
        {"blank left", FileEntry(), File("/r/a"), {}, CmpUnique},

        {"1.5 s later, NTFS and NTFS", File("/l/a", 10, later), File("/r/a"),
         Volumes("NTFS", "NTFS"), CmpNewer},
        {"1.5 s later, FAT and NTFS", File("/l/a", 10, later), File("/r/a"), Volumes("FAT", "NTFS"),
         0},
        {"1.5 s earlier, NTFS and FAT", File("/l/a"), File("/r/a", 10, later),
         Volumes("NTFS", "FAT"), 0},
        {"1.5 s later, FAT and EXT4", File("/l/a", 10, later), File("/r/a"), Volumes("FAT", "EXT4"),
         0},
        {"1.5 s later, FAT and FAT", File("/l/a", 10, later), File("/r/a"), Volumes("FAT", "FAT"),
         CmpNewer},
        {"1.5 s later, FAT and NTFS, tolerance off", File("/l/a", 10, later), File("/r/a"),
         Volumes("FAT", "NTFS", false), CmpNewer},
        {"exactly 2 s earlier, FAT and NTFS", File("/l/a"), File("/r/a", 10, kBase + 2 * kSecond),
         Volumes("FAT", "NTFS"), CmpOlder},
        {"exFAT is not FAT", File("/l/a", 10, later), File("/r/a"), Volumes("EXFAT", "NTFS"),
         CmpNewer},
        {"fractions of a second against a snapshot count as equal",
         File("/l/a", 10, kBase + kSecond / 3), File("/r/a", 10, kBase),
         With([](CompareOptions& o) { o.rightIsSnapshot = true; }), 0},
        {"a whole second later than a snapshot", File("/l/a", 10, kBase + kSecond), File("/r/a"),
         With([](CompareOptions& o) { o.leftIsSnapshot = true; }), CmpNewer},
        {"fractions count between two live sides",
         File("/l/a", 10, kBase + kSecond / 3),
         File("/r/a"),
         {},
         CmpNewer},
        {"times not checked", File("/l/a", 10, later), File("/r/a"),
         With([](CompareOptions& o) { o.checkDateTimes = false; }), 0},

        {"archive bit only", File("/l/a"), Entry("/r/a", 10, 0), {}, 0},
        {"archive bit with IndicateArchived", File("/l/a"), Entry("/r/a", 10, 0),
         With([](CompareOptions& o) { o.indicateArchived = true; }), CmpAttrs},
        {"read-only differs", File("/l/a", 10, kBase, attr::ReadOnly), File("/r/a"), {}, CmpAttrs},
        {"attributes not checked", File("/l/a", 10, kBase, attr::Hidden), File("/r/a"),
         With([](CompareOptions& o) { o.checkFileAttributes = false; }), 0},

        {"larger", File("/l/a", 11), File("/r/a", 10), {}, CmpLarger},
        {"smaller", File("/l/a", 10), File("/r/a", 11), {}, CmpSmaller},
        {"sizes that agree in their low 32 bits",
         File("/l/a", 5 * kGiB),
         File("/r/a", kGiB),
         {},
         CmpLarger},
        {"sizes not checked", File("/l/a", 11), File("/r/a", 10),
         With([](CompareOptions& o) { o.checkFileSizes = false; }), 0},

        {"a left directory facing a file: directory rules",
         Entry("/l/d", 0, attr::Directory),
         File("/r/d", 0, later, attr::Hidden),
         {},
         0},
        {"directory times when asked", Entry("/l/d", 0, attr::Directory, later),
         Entry("/r/d", 0, attr::Directory),
         With([](CompareOptions& o) { o.checkDirDateTimes = true; }), CmpNewer},
        {"directory attributes when asked", Entry("/l/d", 0, attr::Directory | attr::Hidden),
         Entry("/r/d", 0, attr::Directory),
         With([](CompareOptions& o) { o.checkDirAttributes = true; }), CmpAttrs},
        {"sizes count for directories too",
         Entry("/l/d", 4096, attr::Directory),
         Entry("/r/d", 0, attr::Directory),
         {},
         CmpLarger},
        {"a left file facing a directory: file rules",
         File("/l/f", 0, later),
         Entry("/r/f", 0, attr::Directory),
         {},
         CmpNewer},

        {"snapshot: sizes stand in for contents", File("/l/a", 12), File("/r/a", 10),
         With([](CompareOptions& o) {
             // With the size check off, CmpLarger can come only from the byte check, which falls
             // back on sizes because a snapshot has no bytes to read.
             o.checkFileSizes = false;
             o.checkByteByByte = true;
             o.rightIsSnapshot = true;
         }),
         CmpLarger},
        {"snapshot: one byte apart is a Ctrl-Z", File("/l/a", 10), File("/r/a", 11),
         With([](CompareOptions& o) {
             // Sizes 10 and 11 could differ by just a trailing Ctrl-Z, which can't be looked up in
             // a snapshot, so one byte of difference is let pass.
             o.checkFileSizes = false;
             o.checkByteByByte = true;
             o.checkIgnoreCtrlZ = true;
             o.leftIsSnapshot = true;
         }),
         0},
        {"snapshot: one byte apart without the Ctrl-Z rule", File("/l/a", 10), File("/r/a", 11),
         With([](CompareOptions& o) {
             // The same sizes as in the case before but without checkIgnoreCtrlZ, so the single
             // byte counts and the left side is smaller.
             o.checkFileSizes = false;
             o.checkByteByByte = true;
             o.leftIsSnapshot = true;
         }),
         CmpSmaller},

        {"an hour's shift against a snapshot's whole seconds",
         File("/l/a", 10, kBase + 3600 * kSecond + kSecond / 3), File("/r/a"),
         With([](CompareOptions& o) {
             // The left time is 3600 1/3 s later. The snapshot rule drops the third of a second,
             // and what remains is exactly the hour that the shift allows.
             o.rightIsSnapshot = true;
             // The hours are a set of bits in which bit n allows a shift of n hours, so 1u << 1
             // allows one hour.
             o.timeShiftHours = 1u << 1;
         }),
         0},
        {"an hour's shift of directory times", Entry("/l/d", 0, attr::Directory),
         Entry("/r/d", 0, attr::Directory, kBase + 3600 * kSecond), With([](CompareOptions& o) {
             // Without this the times of directories aren't compared at all, and the row would
             // give 0 whatever the shift did. Here the right side is the later one, so the shift
             // is shown to work in that direction too.
             o.checkDirDateTimes = true;
             o.timeShiftHours = 1u << 1;
         }),
         0},
        {"directory permissions", WithMode("/l/d", attr::Directory, 0755),
         WithMode("/r/d", attr::Directory, 0700),
         With([](CompareOptions& o) { o.checkPermissions = true; }), CmpAttrs},
        {"permissions against a snapshot entry, which has none",
         WithMode("/l/a", attr::Archive, 0755), File("/r/a", 0), With([](CompareOptions& o) {
             // The right entry is made by File, which passes no mode. Its size is set to 0 to
             // match WithMode, leaving the missing permissions as the only difference.
             o.checkPermissions = true;
             o.rightIsSnapshot = true;
         }),
         0},
        {"two empty files: equal bytes win without a read", File("/l/a", 0, kBase + kSecond),
         File("/r/a", 0), With([](CompareOptions& o) {
             // The left file is a second later, which alone would give CmpNewer. Neither path
             // exists on disk, so the result 0 has to come from both sizes being 0.
             o.checkByteByByte = true;
             o.equalBytesIgnoreDates = true;
         }),
         0},
        {"no bytes to win against a snapshot", File("/l/a", 10, kBase + kSecond), File("/r/a"),
         With([](CompareOptions& o) {
             // The sizes agree, but equal sizes are no proof of equal bytes, and neither entry has
             // a hash. The date therefore still counts.
             o.checkByteByByte = true;
             o.equalBytesIgnoreDates = true;
             o.rightIsSnapshot = true;
         }),
         CmpNewer},
    };
    // A single object serves all rows, so no row may depend on what an earlier comparison left
    // behind.
    const CKesDiskOps ops;
    for (const PairCase& c : cases) {
        EXPECT_EQ(ops.CompareEntries(c.left, c.right, c.options), c.expected) << c.what;
    }
}

// Byte comparisons on real files, with the reports and the standard output they produce.
class CompareContentsTest : public ::testing::Test {
protected:
    // Time and size checks are off so that a flag in these tests comes from the contents unless a
    // test turns a check back on. Reports go to the window given here, which is the catcher's.
    CompareContentsTest() {
        options_.checkDateTimes = false; // the files are made at different moments
        options_.checkFileSizes = false;
        options_.checkByteByByte = true;
        options_.mainWindow = catcher_.handle();
    }

    // Stores what the comparison printed in output_, replacing the text of the call before, so a
    // test has to check output_ before it compares again.
    std::uint32_t Compare(const FileEntry& left, const FileEntry& right) {
        testing::internal::CaptureStdout();
        const std::uint32_t flags = CKesDiskOps().CompareEntries(left, right, options_);
        output_ = testing::internal::GetCapturedStdout();
        return flags;
    }
    // Takes paths relative to the tree and reads their metadata afresh on each call, so both files
    // must exist.
    std::uint32_t Compare(const std::string& left, const std::string& right) {
        return Compare(Scanned(tree_.Path(left)), Scanned(tree_.Path(right)));
    }

    // Builds the line expected on standard output for the block where the contents part. The
    // counts are the bytes read from each side for that block, not the file sizes.
    std::string MismatchLine(std::size_t countLeft, const std::string& left, std::size_t countRight,
                             const std::string& right) const {
        return "Block of length " + std::to_string(countLeft) + " in file " + tree_.Path(left) +
               " does not match block of length " + std::to_string(countRight) + " in file " +
               tree_.Path(right) + "\n";
    }

    TempTree tree_;
    // Keeps the reports of all comparisons in a test, in order, so indexes into Reports() count
    // from the start of the test.
    enginetest::ReportCatcher catcher_;
    CompareOptions options_;
    std::string output_;
};

TEST_F(CompareContentsTest, ReadsInBlocksOfAtMostHalfAMebibyte) {
    // 600 KiB is 614,400 bytes, which splits into a full block of 524,288 and a rest of 90,112. A
    // difference in the last byte is thus reported with 90112.
    const std::string data(600 * 1024, 'k');
    std::string lastDiffers = data;
    lastDiffers.back() = 'x';
    std::string firstDiffers = data;
    firstDiffers.front() = 'x';
    tree_.File("l/same", data);
    tree_.File("r/same", data);
    tree_.File("r/last", lastDiffers);
    tree_.File("r/first", firstDiffers);

    EXPECT_EQ(Compare("l/same", "r/same"), 0u);
    EXPECT_EQ(output_, "");
    EXPECT_EQ(Compare("l/same", "r/last"), CmpBytes);
    EXPECT_EQ(output_, MismatchLine(90112, "l/same", 90112, "r/last"));
    EXPECT_EQ(Compare("l/same", "r/first"), CmpBytes);
    // The first block already differs and only its line is printed, so the comparison stops there
    // without going on to the second block.
    EXPECT_EQ(output_, MismatchLine(524288, "l/same", 524288, "r/first"));
    EXPECT_TRUE(catcher_.Reports().empty());
}

TEST_F(CompareContentsTest, DifferentLengthsDifferUnlessTheExtraByteIsACtrlZ) {
    tree_.File("l/text", "abc");
    tree_.File("r/text", "abc\x1A");
    tree_.File("r/longer", "abcd");
    // Exactly one full block, so the Ctrl-Z appended on the left falls into a second read that
    // yields one byte there and none on the right.
    const std::string block(524288, 'b');
    tree_.File("l/block", block + "\x1A");
    tree_.File("r/block", block);

    EXPECT_EQ(Compare("l/text", "r/text"), CmpBytes);
    EXPECT_EQ(output_, MismatchLine(3, "l/text", 4, "r/text"));
    options_.checkIgnoreCtrlZ = true;
    EXPECT_EQ(Compare("l/text", "r/text"), 0u);
    // The extra Ctrl-Z may be on either side.
    EXPECT_EQ(Compare("r/text", "l/text"), 0u);
    EXPECT_EQ(Compare("l/block", "r/block"), 0u); // the Ctrl-Z alone in a second block
    // The lengths are 3 and 4 as before, but the extra byte is a 'd', so the rule doesn't excuse
    // it.
    EXPECT_EQ(Compare("l/text", "r/longer"), CmpBytes);
    EXPECT_EQ(output_, MismatchLine(3, "l/text", 4, "r/longer"));
    options_.checkFileSizes = true;
    EXPECT_EQ(Compare("l/text", "r/longer"), CmpSmaller); // sizes differ: never read
    EXPECT_EQ(output_, "");
}

TEST_F(CompareContentsTest, OpensNothingWhenThereIsNothingToRead) {
    tree_.File("l/empty");
    tree_.File("r/empty");
    tree_.File("l/same-size", "left");
    tree_.File("r/same-size", "rite");
    tree_.Fifo("l/fifo");
    tree_.Fifo("r/fifo");
    tree_.Dir("l/dir");
    tree_.Dir("r/dir");
    platform::FaultGuard guard;
    // Armed only after the files are made, so that the fault is left for an open made by a
    // comparison. Such an open would fail and leave a report, which the check for empty reports
    // would catch.
    platform::ArmFault(platform::FaultOp::Open, 1, EIO); // an open would be reported

    EXPECT_EQ(Compare("l/empty", "r/empty"), 0u);
    EXPECT_EQ(Compare("l/fifo", "r/fifo"), 0u);            // would block if opened
    EXPECT_EQ(Compare("l/same-size", "r/fifo"), CmpAttrs); // by metadata only
    EXPECT_EQ(Compare("l/dir", "r/dir"), 0u);
    options_.rightIsSnapshot = true;
    // Both files hold four bytes, and against a snapshot without hashes the sizes stand in for the
    // contents, so different texts still give 0.
    EXPECT_EQ(Compare("l/same-size", "r/same-size"), 0u);
    options_.rightIsSnapshot = false;
    // A filter for unique entries has no use for whether a pair's contents agree, so the bytes
    // aren't compared.
    options_.filterMode = engine::kFilterModeUnique;
    EXPECT_EQ(Compare("l/same-size", "r/same-size"), 0u);
    EXPECT_TRUE(catcher_.Reports().empty());

    options_.filterMode = 0;
    // The armed fault has to go first, or the open needed by the next comparison would fail.
    platform::ClearFaults();
    // The counter-check: the same pair gives CmpBytes once it is read, so the zeros above came
    // from not reading.
    EXPECT_EQ(Compare("l/same-size", "r/same-size"), CmpBytes); // the files do differ
}

TEST_F(CompareContentsTest, FileThatCannotBeOpenedIsReportedAndCountsAsEqual) {
    tree_.File("l/a", "12345");
    tree_.File("r/a", "54321");
    const FileEntry left = Scanned(tree_.Path("l/a"));
    const FileEntry right = Scanned(tree_.Path("r/a"));
    // Built by hand because Scanned would fail the test on a missing file. The size is not 0,
    // since an empty pair would be settled without any open.
    const FileEntry goneLeft = File(tree_.Path("l/gone"), 5);
    const FileEntry goneRight = File(tree_.Path("r/gone"), 5);

    EXPECT_EQ(Compare(goneLeft, right), 0u);
    EXPECT_EQ(Compare(left, goneRight), 0u);
    const auto& reports = catcher_.Reports();
    ASSERT_EQ(reports.size(), 2u);
    // The line numbers are part of the expected text and differ for the left and the right file,
    // which shows which of the two opens failed.
    EXPECT_EQ(reports[0], "!Warning 2(0x2) in KesDiskOps at line 452-Unable to open " +
                              tree_.Path("l/gone") + "; may be in use");
    EXPECT_EQ(reports[1], "!Warning 2(0x2) in KesDiskOps at line 460-Unable to open " +
                              tree_.Path("r/gone") + "; may be in use");
}

// Equal bytes win over dates only where both files were read: one that could not be opened
// counts as equal in bytes, but its time still shows.
TEST_F(CompareContentsTest, UnopenedFileKeepsItsDateWhenEqualBytesWin) {
    tree_.File("l/a", "12345");
    tree_.File("r/a", "12345");
    options_.checkDateTimes = true;
    options_.equalBytesIgnoreDates = true;
    // One second later than the right entries, so CmpNewer shows unless equal bytes cancel it.
    const FileEntry left = File(tree_.Path("l/a"), 5, kBase + kSecond);
    EXPECT_EQ(Compare(left, File(tree_.Path("r/a"), 5)), 0u);
    EXPECT_EQ(Compare(left, File(tree_.Path("r/gone"), 5)), CmpNewer);
}

// A snapshot side's contents are known only by the hashes it carries: equal hashes let the
// bytes win as equal contents read do, a line without a hash leaves the date to count.
TEST_F(CompareContentsTest, EqualBytesWinAgainstASnapshotOnlyByItsHashes) {
    // The live entry carries no hash, so this file has to exist and be read before its contents
    // can be matched with a snapshot's hash.
    tree_.File("l/a", "12345");
    const engine::ContentHash same = engine::Sha256::Of("12345");
    const engine::ContentHash other = engine::Sha256::Of("54321");
    // The 6 is the offset of the name behind "/snap/". A null hash stands for a snapshot line that
    // has none.
    const auto snapshotEntry = [](const engine::ContentHash* hash) {
        return FileEntry("/snap/a", 6, 5, attr::Archive, kBase, hash);
    };
    const FileEntry live = File(tree_.Path("l/a"), 5, kBase + kSecond);
    options_.checkDateTimes = true;
    options_.rightIsSnapshot = true;
    // All entries have size 5 and the left one is a second later, so only the hash and the rule
    // vary. Differing hashes add CmpBytes to the date; a missing hash adds nothing and cancels
    // nothing.
    const struct {
        const char* what;
        bool bytesWin;
        const engine::ContentHash* hash;
        std::uint32_t expected;
    } cases[] = {
        {"equal hashes, the rule off", false, &same, CmpNewer},
        {"equal hashes", true, &same, 0},
        {"other hashes", true, &other, CmpNewer | CmpBytes},
        {"no hash", true, nullptr, CmpNewer},
    };
    for (const auto& c : cases) {
        options_.equalBytesIgnoreDates = c.bytesWin;
        EXPECT_EQ(Compare(live, snapshotEntry(c.hash)), c.expected) << c.what;
    }
    // Two snapshots: their hashes alone decide, nothing is read.
    options_.leftIsSnapshot = true;
    // No such file exists, so only the hashes can decide. The rule that equal bytes win is still
    // on from the last round of the loop.
    const FileEntry older("/old/a", 5, 5, attr::Archive, kBase - kSecond, &same);
    EXPECT_EQ(Compare(older, snapshotEntry(&same)), 0u);
    EXPECT_EQ(Compare(older, snapshotEntry(&other)), CmpOlder | CmpBytes);
    EXPECT_EQ(Compare(older, snapshotEntry(nullptr)), CmpOlder);
}

TEST_F(CompareContentsTest, ReadFailureIsReportedAndMarksTheContentsDifferent) {
    tree_.File("l/a", "same");
    tree_.File("r/a", "same");
    // The left file is read first: failing read 1 hits the left file, while failing read 2 lets
    // the left one pass and hits the right.
    for (const auto& [nth, side, line] : {std::tuple{1, "l/a", 468}, std::tuple{2, "r/a", 471}}) {
        platform::FaultGuard guard;
        platform::ArmFault(platform::FaultOp::Read, nth, EIO);
        // Both files hold the same text, so CmpBytes can come only from the failed read. No
        // mismatch line is printed, because no two blocks were compared.
        EXPECT_EQ(Compare("l/a", "r/a"), CmpBytes) << side;
        EXPECT_EQ(output_, "") << side;
    }
    const auto& reports = catcher_.Reports();
    ASSERT_EQ(reports.size(), 2u);
    // The EIO armed above arrives in the report as error 1117, followed by the path of the file
    // whose read failed.
    EXPECT_EQ(reports[0], "!Warning 1117(0x45d) in KesDiskOps at line 468-" + tree_.Path("l/a"));
    EXPECT_EQ(reports[1], "!Warning 1117(0x45d) in KesDiskOps at line 471-" + tree_.Path("r/a"));
}

} // namespace

namespace {

// The classes overlap: similar covers identical and modified pairs, different covers unique and
// modified ones. A modified pair is therefore both similar and different.
TEST(OutcomeClasses, EachClassTakesItsFlagsAndAParentLinkBelongsToAll) {
    using namespace engine;
    struct Case {
        std::uint32_t flags;
        bool identical, unique, modified, similar, different;
    };
    const Case cases[] = {
        {0, true, false, false, true, false},
        {CmpUnique, false, true, false, false, true},
        {CmpNewer | CmpBytes, false, false, true, true, true},
        {CmpAttrs, false, false, true, true, true},
        {CmpParentLink, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        // Each failure prints the flags in hexadecimal, which identifies the row.
        EXPECT_EQ(IsIdenticalPair(c.flags), c.identical) << std::hex << c.flags;
        EXPECT_EQ(IsUniquePair(c.flags), c.unique) << std::hex << c.flags;
        EXPECT_EQ(IsModifiedPair(c.flags), c.modified) << std::hex << c.flags;
        EXPECT_EQ(IsSimilarPair(c.flags), c.similar) << std::hex << c.flags;
        EXPECT_EQ(IsDifferentPair(c.flags), c.different) << std::hex << c.flags;
    }
}

} // namespace

namespace {

// Accepts whole hours from 1 to 48, separated by commas, with blanks around them. Empty text is
// valid and means no shift, but an empty item after a comma is refused.
TEST(TimeShiftHours, ReadsWholeHoursAndWritesThemInOrder) {
    const struct {
        const char* text;
        bool accepted;
        const char* stored;
    } cases[] = {
        {"", true, ""},       {"  ", true, ""},
        {"1h", true, "1h"},   {" 2h, 1h ,2h", true, "1h,2h"},
        {"48h", true, "48h"}, {"0h", false, ""},
        {"49h", false, ""},   {"1", false, ""},
        {"1h,", false, ""},   {"1.5h", false, ""},
        {"-1h", false, ""},   {"1h2h", false, ""},
    };
    // Writing the parsed value back shows the normal form: " 2h, 1h ,2h" becomes "1h,2h", sorted
    // and without the duplicate.
    for (const auto& c : cases) {
        // Starts with bits already set, so the empty text expected after a refusal shows that the
        // parser clears the value instead of leaving the old one.
        engine::TimeShiftHours hours = 99;
        std::string error;
        EXPECT_EQ(engine::ParseTimeShiftHours(c.text, hours, error), c.accepted) << c.text;
        EXPECT_EQ(engine::TimeShiftText(hours), c.stored) << c.text;
        // An error message is set exactly when the text is refused.
        EXPECT_EQ(error.empty(), c.accepted) << c.text;
    }
}

} // namespace
