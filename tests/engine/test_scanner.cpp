/*
 * Scans real temporary trees with ScanDirectory and checks the recorded entries, the counters, the
 * progress lines and the questions asked, with file system failures injected where a test needs
 * them. SideUnderTest holds what one scan reads and fills: options are set first, then Run does
 * the scan, then Found and Find read the set back. Walk wraps a whole scan and copies its results
 * into a WalkOutcome, so that runs with different numbers of walker threads can be compared field
 * by field. The progress callback doubles as a hook into a running scan, through which tests
 * cancel it or arm the next failure.
 */
#include "EngineTestSupport.h"
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "engine/KesMiscOps.h"
#include "platform/CompilerQuirks.h"
#include "platform/ErrorReport.h"
#include "platform/FaultPlan.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using engine::ScanResult;
using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using Paths = std::vector<std::string>;

// Runs a test from another folder, so that the error log an Error report writes into the
// current folder lands in a temporary tree.
class WorkingFolder {
public:
    // The old folder is saved in the initializer, before the body changes it. The current folder
    // belongs to the whole process, so relative paths used by other threads move with it.
    explicit WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

constexpr std::uint32_t kScanAttributeMask = 0x21;

// One side's scan of a tree's root, as the refresh worker runs it.
struct SideUnderTest {
    // The slash at the end makes root.size() the offset of the relative part: below "/tmp/t/" the
    // path "/tmp/t/sub/c.txt" reads as "sub/c.txt".
    explicit SideUnderTest(const TempTree& tree) : root(tree.Root() + "/") {}
    // Binds the operation of the caller, so two sides add to one processed count and one sink. The
    // caller's object must outlive this one.
    SideUnderTest(const TempTree& tree, enginetest::Operation& shared)
        : root(tree.Root() + "/"), operation(shared) {}

    ScanResult Run() {
        engine::SideScan scan{options, operation.context, entries, counters};
        // Leaving out the Directory bit does not hide folders: the "root level only" case still
        // expects "sub" and "temp", just nothing below them.
        const std::uint32_t mask =
            kScanAttributeMask | (options.includeSubdirs ? platform::attr::Directory : 0);
        return CKesDiskOps().ScanDirectory(scan, root, mask, options.includeSubdirs, 0);
    }

    // The relative paths of the set, sorted.
    Paths Found() const {
        Paths paths;
        for (const engine::FileEntry& entry : entries) {
            paths.emplace_back(entry.relativePath(root.size()));
        }
        // The set keeps an order of its own. Sorting by bytes lets the expected lists be written
        // once, with ".hidden" before "a.txt" and a folder before its contents.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Returns a pointer into the set, or nullptr when the path was not recorded, which callers
    // check before they use it. The comparison is exact in case, and the path carries no slash at
    // its end even for a folder.
    const engine::FileEntry* Find(const std::string& relative) const {
        for (const engine::FileEntry& entry : entries) {
            if (entry.relativePath(root.size()) == relative) {
                return &entry;
            }
        }
        return nullptr;
    }

    std::string root;
    engine::ScanOptions options{.includeSubdirs = true};
    enginetest::Operation ownOperation;
    // Declared after ownOperation, which it refers to unless the constructor that takes a shared
    // operation binds it elsewhere.
    enginetest::Operation& operation = ownOperation;
    engine::EntrySet entries;
    engine::SideCounters counters;
};

// Eight files of 29 bytes in total and three folders, so 11 entries. The counting tests depend on
// these numbers, and "tempo.txt" beside "temp/" lets the mask cases tell a name from its prefix. A
// file added here changes the expectations of several tests.
void BuildFilterTree(TempTree& tree) {
    tree.File("a.txt", "12345");
    tree.File("b.bak", "1234567");
    tree.File(".hidden", "1");
    tree.File("tempo.txt", "12");
    tree.File("sub/c.txt", "123");
    tree.File("sub/d.bak", "1234");
    tree.File("sub/deep/e.txt", "123456");
    tree.File("temp/f.txt", "1");
}

// The expected paths must be listed in byte order, because they are compared with the sorted
// result of Found.
struct FilterCase {
    const char* what;
    const char* include;
    const char* exclude;
    bool recurse;
    Paths expected;
};

TEST(ScanDirectory, FiltersByMasksAndRecursesOnlyWhenAsked) {
    // The include masks choose files, while folders are recorded without matching them. Excludes
    // apply to both: "*.bak,temp*" removes "tempo.txt" by name and the folder "temp" as "temp/",
    // and "temp/f.txt" goes with its folder although no mask matches "f.txt" itself.
    const FilterCase cases[] = {
        {"everything",
         "*.*",
         "",
         true,
         {".hidden", "a.txt", "b.bak", "sub", "sub/c.txt", "sub/d.bak", "sub/deep",
          "sub/deep/e.txt", "temp", "temp/f.txt", "tempo.txt"}},
        {"root level only",
         "*.*",
         "",
         false,
         {".hidden", "a.txt", "b.bak", "sub", "temp", "tempo.txt"}},
        {"empty include takes directories only", "", "", true, {"sub", "sub/deep", "temp"}},
        {"exclude a file type and a directory with all below it",
         "*.*",
         "*.bak,temp*",
         true,
         {".hidden", "a.txt", "sub", "sub/c.txt", "sub/deep", "sub/deep/e.txt"}},
        {"exclude 'temp' leaves the directory temp",
         "*.*",
         "temp",
         true,
         {".hidden", "a.txt", "b.bak", "sub", "sub/c.txt", "sub/d.bak", "sub/deep",
          "sub/deep/e.txt", "temp", "temp/f.txt", "tempo.txt"}},
        {"exclude 'deep/' names the directory",
         "*.*",
         "deep/",
         true,
         {".hidden", "a.txt", "b.bak", "sub", "sub/c.txt", "sub/d.bak", "temp", "temp/f.txt",
          "tempo.txt"}},
        {"spaces after commas",
         "*.txt, *.bak",
         "",
         true,
         {"a.txt", "b.bak", "sub", "sub/c.txt", "sub/d.bak", "sub/deep", "sub/deep/e.txt", "temp",
          "temp/f.txt", "tempo.txt"}},
        {"a space before a comma belongs to the mask",
         "*.txt ,*.bak",
         "",
         true,
         {"b.bak", "sub", "sub/d.bak", "sub/deep", "temp"}},
    };
    TempTree tree;
    BuildFilterTree(tree);
    for (const FilterCase& c : cases) {
        // Each case gets a new side, since the set, the counters and the processed count would
        // otherwise carry over from the case before.
        SideUnderTest side(tree);
        side.options.includeMasks = c.include;
        side.options.excludeMasks = c.exclude;
        side.options.includeSubdirs = c.recurse;
        EXPECT_EQ(side.Run(), ScanResult::Continue) << c.what;
        EXPECT_EQ(side.Found(), c.expected) << c.what;
    }
}

TEST(ScanDirectory, RecordsEntriesAndCountsFilesAndBytes) {
    TempTree tree;
    BuildFilterTree(tree);
    SideUnderTest side(tree);
    side.options.showProgressInterval = 4;
    ASSERT_EQ(side.Run(), ScanResult::Continue);

    // Folders are left out of this count: of the 11 entries three are folders.
    EXPECT_EQ(side.counters.files.load(), 8);
    // The terms follow the files in the order BuildFilterTree makes them.
    EXPECT_EQ(side.counters.bytes.load(), 5u + 7 + 1 + 2 + 3 + 4 + 6 + 1);
    const engine::FileEntry* deep = side.Find("sub/deep");
    ASSERT_NE(deep, nullptr);
    // A folder's own path ends without a slash, while directoryPart of a file inside it, checked
    // below, keeps the slash.
    EXPECT_EQ(deep->path(), tree.Path("sub/deep"));
    EXPECT_EQ(deep->name(), "deep");
    EXPECT_TRUE(deep->isDirectory());
    const engine::FileEntry* file = side.Find("sub/deep/e.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->directoryPart(), tree.Path("sub/deep") + "/");
    EXPECT_EQ(file->size, 6u);
    EXPECT_EQ(file->attributes & platform::attr::Archive, platform::attr::Archive);

    // Every listed item counts, "." and ".." of each of the four directories included.
    const long processed = side.operation.processed.load();
    // 11 entries and four times two dot items make 19, so an interval of 4 gives lines at 4, 8, 12
    // and 16, and the last three items pass without one.
    EXPECT_EQ(processed, 11 + 4 * 2);
    Paths expectedTexts;
    for (long n = 4; n <= processed; n += 4) {
        expectedTexts.push_back("Processed " + std::to_string(n) + " entries");
    }
    EXPECT_EQ(side.operation.sink.texts(), expectedTexts);
}

TEST(ScanDirectory, TwoSidesScanAtOnceSharingTheProcessedCount) {
    TempTree leftTree;
    TempTree rightTree;
    // The remainders spread 200 files over seven folders on the left and five on the right, which
    // gives 207 and 205 entries. Different folder counts and file sizes make a mix-up of the two
    // sides show in the totals.
    for (int i = 0; i < 200; ++i) {
        KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
        leftTree.File("d" + std::to_string(i % 7) + "/f" + std::to_string(i), "x");
        rightTree.File("e" + std::to_string(i % 5) + "/g" + std::to_string(i), "yy");
        KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
    }
    enginetest::Operation shared;
    SideUnderTest left(leftTree, shared);
    SideUnderTest right(rightTree, shared);
    left.options.showProgressInterval = right.options.showProgressInterval = 10;
    std::thread leftThread([&] { EXPECT_EQ(left.Run(), ScanResult::Continue); });
    std::thread rightThread([&] { EXPECT_EQ(right.Run(), ScanResult::Continue); });
    // The sets and counters are read after both joins, when no scan can still be writing to them.
    leftThread.join();
    rightThread.join();

    EXPECT_EQ(left.entries.size(), 207u);
    EXPECT_EQ(right.entries.size(), 205u);
    EXPECT_EQ(left.counters.bytes.load(), 200u);
    EXPECT_EQ(right.counters.bytes.load(), 400u);
    // Every listed item of both sides once, "." and ".." of each directory included.
    EXPECT_EQ(shared.processed.load(), (207 + 8 * 2) + (205 + 6 * 2));
    // The interval is measured on the shared count: 223 and 217 items make 440, hence 44 lines.
    // Separate counts would give 22 and 21, one line fewer.
    EXPECT_EQ(shared.sink.texts().size(), static_cast<std::size_t>(shared.processed / 10));
}

TEST(ScanDirectory, NoProgressLinesWhenTheIntervalIsNotPositive) {
    TempTree tree;
    BuildFilterTree(tree);
    // Zero and a negative interval both switch the lines off, and the scan itself must still run
    // to its end.
    for (const int interval : {0, -5}) {
        SideUnderTest side(tree);
        side.options.showProgressInterval = interval;
        ASSERT_EQ(side.Run(), ScanResult::Continue);
        EXPECT_TRUE(side.operation.sink.texts().empty()) << interval;
    }
}

TEST(ScanDirectory, KeepsTheTimeThatUseDateTimeTypeChooses) {
    TempTree tree;
    tree.File("f.txt", "x");
    // The first pair is the access time, the second the write time, each in seconds and
    // nanoseconds. They differ so that a mix-up of the two is noticed.
    tree.SetTimes("f.txt", {1'000'000'000, 250'000'000}, {1'200'000'000, 0});
    platform::FindData status;
    ASSERT_TRUE(platform::GetFileData(tree.Path("f.txt"), status));
    // File times count steps of 100 ns from the year 1601, and this is the count at the start of
    // 1970. A second is 10,000,000 steps, so the 250,000,000 ns of the access time become
    // 2,500,000.
    const platform::FileTime unixEpoch = 116444736000000000ull;
    const platform::FileTime access = unixEpoch + 10'000'000ull * 1'000'000'000 + 2'500'000;
    const platform::FileTime write = unixEpoch + 10'000'000ull * 1'200'000'000;
    // Checks the platform's conversion first, so that a failure further down points at the choice
    // made by the scan.
    ASSERT_EQ(status.lastAccessTime, access);
    ASSERT_EQ(status.lastWriteTime, write);

    // The creation time cannot be set by the test, so the expected value is taken from the file's
    // own status. Types outside 0 to 2 give a time of 0.
    const std::pair<int, platform::FileTime> cases[] = {
        {0, access}, {1, status.creationTime}, {2, write}, {3, 0}, {-1, 0}};
    for (const auto& [type, expected] : cases) {
        SideUnderTest side(tree);
        side.options.useDateTimeType = type;
        ASSERT_EQ(side.Run(), ScanResult::Continue);
        const engine::FileEntry* entry = side.Find("f.txt");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->time, expected) << "UseDateTimeType " << type;
    }
}

TEST(ScanDirectory, CancelStopsEveryLevelAndKeepsWhatWasFound) {
    TempTree tree;
    std::string chain;
    // Five nested folders with two files each make 15 entries. With the dot items of six listings
    // a full scan would process 27 items, so a cancel at 12 falls in the middle.
    for (int level = 1; level <= 5; ++level) {
        chain += "d" + std::to_string(level) + "/";
        tree.File(chain + "f1");
        tree.File(chain + "f2");
    }
    SideUnderTest side(tree);
    side.options.showProgressInterval = 1;
    std::size_t sizeAtCancel = 0;
    side.operation.sink.onText = [&](engine::ProgressLine, const std::string&) {
        // An interval of 1 offers a line for each item, so the callback meets the count of exactly
        // 12. It runs inside the scan, which makes the size read here the size at the moment of
        // the cancel.
        if (side.operation.processed.load() == 12) {
            sizeAtCancel = side.entries.size();
            side.operation.cancelEvent.Set();
        }
    };
    EXPECT_EQ(side.Run(), ScanResult::Stop);
    EXPECT_GT(sizeAtCancel, 0u);
    EXPECT_LT(sizeAtCancel, 15u);
    // Nothing may be added once the event is set, neither by the level that notices it nor by the
    // outer levels as they unwind.
    EXPECT_EQ(side.entries.size(), sizeAtCancel);
}

// The answers to the prompt for a subdirectory that cannot be listed.
struct PromptCase {
    const char* what;
    // With 1, Cancel leads to a second question that must be answered Yes before the scan stops;
    // with 0, Cancel stops it without asking.
    int confirmEsc;
    // One answer for each question, in the order asked. The number of answers is also the number
    // of questions the scan must ask.
    std::vector<int> answers;
    ScanResult result;
    bool subListed;
    bool cancelled;
};

TEST(ScanDirectory, UnlistableDirectoryPromptsRetryOrCancel) {
    const PromptCase cases[] = {
        {"retry lists it again", 1, {platform::id::Retry}, ScanResult::Continue, true, false},
        {"cancel confirmed stops the walk",
         1,
         {platform::id::Cancel, platform::id::Yes},
         ScanResult::Stop,
         false,
         true},
        {"cancel declined passes the directory over",
         1,
         {platform::id::Cancel, platform::id::No},
         ScanResult::Continue,
         false,
         false},
        {"cancel without confirmation stops at once",
         0,
         {platform::id::Cancel},
         ScanResult::Stop,
         false,
         true},
    };
    TempTree tree;
    tree.File("a.txt");
    tree.File("sub/x.txt");
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.what);
        SideUnderTest side(tree);
        side.operation.context.confirmEsc = c.confirmEsc;
        ScriptedResponder responder;
        for (const int answer : c.answers) {
            responder.Queue({answer});
        }
        platform::FaultGuard guard;
        // An injected failure also works when the tests run as root, whom permission bits would
        // not keep from listing the folder. It strikes once, so the Retry case succeeds at its
        // second attempt.
        platform::ArmFault(platform::FaultOp::Opendir, 2, EACCES); // the root is the first

        EXPECT_EQ(side.Run(), c.result);
        responder.ExpectAllAnswersUsed();
        const auto questions = responder.questions();
        ASSERT_EQ(questions.size(), c.answers.size());
        const std::string pattern = tree.Path("sub") + "/*.*";
        // Searching backwards from position 0 can match at the start alone, so this is a test for
        // a prefix. The rest of the text, the reason of the failure, is left open.
        EXPECT_EQ(questions[0].text.rfind(pattern + " - ", 0), 0u) << questions[0].text;
        EXPECT_EQ(questions[0].style & platform::mb::ButtonMask, platform::mb::RetryCancel);
        // The second button of Retry and Cancel is Cancel, so that is the default answer.
        EXPECT_EQ(questions[0].style & platform::mb::DefaultButtonMask,
                  platform::mb::DefaultButton2);
        if (questions.size() > 1) {
            EXPECT_EQ(questions[1].text, CKesMiscOps::kCancelQuestion);
            EXPECT_EQ(questions[1].caption, "Kestrin");
            EXPECT_EQ(questions[1].style, platform::mb::YesNo | platform::mb::IconQuestion);
        }
        // The progress display is hidden once for each question and shown again after it, so the
        // two counts end equal on the stopping paths as well.
        EXPECT_EQ(side.operation.sink.hides.load(), static_cast<int>(questions.size()));
        EXPECT_EQ(side.operation.sink.shows.load(), side.operation.sink.hides.load());

        const Paths found = side.Found();
        // The folder's own entry comes from the listing of its parent, so it is recorded even when
        // its contents never are.
        EXPECT_NE(std::find(found.begin(), found.end(), "sub"), found.end());
        EXPECT_EQ(std::find(found.begin(), found.end(), "sub/x.txt") != found.end(), c.subListed);
        // A directory is listed in no fixed order. After a Stop, "a.txt" may not have been reached
        // yet, so it is demanded only from scans that ran on.
        if (c.result == ScanResult::Continue) {
            EXPECT_NE(std::find(found.begin(), found.end(), "a.txt"), found.end());
        }
        EXPECT_EQ(side.operation.cancelEvent.IsSignaled(), c.cancelled);
        // A declined cancel must leave both the event and this flag untouched, or the rest of the
        // scan would stop after all.
        EXPECT_EQ(side.operation.cancelRequested, c.cancelled ? 1 : 0);
        if (c.cancelled) {
            EXPECT_EQ(side.operation.sink.texts().back(), "Canceling...");
        }
    }
}

TEST(ScanDirectory, ListingThatKeepsFailingIsTriedThreeTimesAndCountedOnce) {
    struct Case {
        int err;
        std::size_t reports;
    };
    // EIO is an unexpected failure (one report for the directory); ENOMEDIUM is a medium
    // that went away, listed again without a report.
    for (const Case c : {Case{EIO, 1}, Case{ENOMEDIUM, 0}}) {
        SCOPED_TRACE(c.err);
        ResetFirstErrorForTest();
        TempTree logFolder;
        // Declared after logFolder and so destroyed before it: the process has left the folder by
        // the time its tree goes away.
        const WorkingFolder inLogFolder(logFolder.Root());
        TempTree tree;
        tree.File("one.txt", "abc");
        tree.File("two.txt", "de");
        enginetest::ReportCatcher catcher;
        SideUnderTest side(tree);
        // Sends the error reports to the catcher, where they can be counted and read.
        side.operation.context.mainWindow = catcher.handle();
        side.options.showProgressInterval = 1;
        // Four items a listing (".", "..", two files): the read that would end each listing
        // fails instead.
        side.operation.sink.onText = [&](engine::ProgressLine, const std::string&) {
            // The count is a multiple of 4 right after the last item of a listing, at 4, 8 and 12.
            // The failure armed there hits the very next read, and arming it anew each time makes
            // the repeated listings fail too.
            if (side.operation.processed.load() % 4 == 0) {
                platform::ArmFault(platform::FaultOp::Readdir, 1, c.err);
            }
        };
        platform::FaultGuard guard;

        EXPECT_EQ(side.Run(), ScanResult::Continue);
        // The processed count grows with each of the three attempts, while the set, the file count
        // and the bytes below take each file once. A repeated listing must therefore recognize
        // what it has already recorded.
        EXPECT_EQ(side.operation.processed.load(), 3 * 4);
        EXPECT_EQ(side.Found(), (Paths{"one.txt", "two.txt"}));
        EXPECT_EQ(side.counters.files.load(), 2);
        EXPECT_EQ(side.counters.bytes.load(), 5u);
        const auto& reports = catcher.Reports();
        ASSERT_EQ(reports.size(), c.reports);
        if (c.reports == 1) {
            // EIO is reported under the Windows code 1117. The line number is part of the text
            // compared here, so a change to it in the report has to be repeated in this string.
            EXPECT_EQ(reports[0].rfind("*Error 1117(0x45d) in KesDiskOps at line 183-", 0), 0u)
                << reports[0];
        }
    }
    ResetFirstErrorForTest();
}

TEST(ScanDirectory, LinksToDirectoriesAreEnteredUnlessTheyLeadBackOrIntoProc) {
    TempTree tree;
    tree.File("real/inner.txt");
    tree.Symlink("real/up", ".."); // back to the root: a cycle
    tree.Symlink("alias", "real"); // a second way into real: entered
    tree.Symlink("proc", "/proc"); // the kernel's own file system: listed, not entered
    tree.Symlink("dangling", "nowhere");
    SideUnderTest side(tree);
    ASSERT_EQ(side.Run(), ScanResult::Continue);

    // "real" is listed twice, once by its own name and once as "alias", so having been visited
    // before does not bar a folder. "up" is recorded both times but not entered, because it leads
    // to a folder the walk is already inside.
    EXPECT_EQ(side.Found(), (Paths{"alias", "alias/inner.txt", "alias/up", "dangling", "proc",
                                   "real", "real/inner.txt", "real/up"}));
    // A link to a folder carries both bits, whether or not it is entered. "dangling" is left out
    // of the loop because it has no target that could make it a directory.
    const std::uint32_t linkToDirectory = platform::attr::SymbolicLink | platform::attr::Directory;
    for (const char* link : {"alias", "real/up", "proc"}) {
        const engine::FileEntry* entry = side.Find(link);
        ASSERT_NE(entry, nullptr) << link;
        EXPECT_EQ(entry->attributes & linkToDirectory, linkToDirectory) << link;
    }
}

TEST(ScanDirectory, VanishingItemIsPassedOverSilently) {
    TempTree tree;
    tree.File("a");
    tree.File("b");
    tree.File("c");
    // Wherever the failed status lands, the item is simply not there and the scan goes on.
    bool someItemVanished = false;
    // Which status call belongs to which item depends on the listing order and on calls made for
    // other purposes, so the test tries the first six positions and fixes no result for any one of
    // them.
    for (int nth = 1; nth <= 6; ++nth) {
        SCOPED_TRACE(nth);
        SideUnderTest side(tree);
        ScriptedResponder responder; // any question would fail the test
        platform::FaultGuard guard;
        platform::ArmFault(platform::FaultOp::Stat, nth, ENOENT);
        EXPECT_EQ(side.Run(), ScanResult::Continue);
        const Paths found = side.Found();
        // One failure is armed per round, so at most one of the three files can be missing.
        EXPECT_GE(found.size(), 2u);
        EXPECT_EQ(side.counters.files.load(), static_cast<std::int32_t>(found.size()));
        someItemVanished = someItemVanished || found.size() == 2;
    }
    // Without this the test would also pass if no failure ever landed on an item and each round
    // found three files.
    EXPECT_TRUE(someItemVanished);
}

// A chain of folders below `parent` whose path grows past the longest one the system opens:
// the folders at its end are listed in their parents but cannot be listed themselves, even
// by root. Made and removed through descriptors, since no full path reaches them.
class TooDeepChain {
public:
    // Each level adds 241 characters with its slash. Linux limits a path to 4096 bytes, and 17
    // times 241 is 4097, so the limit is passed at the seventeenth level at the latest. A single
    // name of 240 stays below the limit of 255 for one name.
    static constexpr int kLevels = 20;
    static constexpr std::size_t kNameLength = 240;

    explicit TooDeepChain(const std::string& parent) {
        int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < kLevels && fd >= 0; ++level) {
            const std::string name = Name(level);
            // The folder is made relative to its open parent, so the system sees one short name
            // and never the long path. The parent's descriptor is then kept for the removal.
            EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << level;
            fds_.push_back(fd);
            fd = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        EXPECT_GE(fd, 0);
        // The deepest descriptor is stored as well, even if opening it failed. The vector is thus
        // never empty, and the destructor checks for negative values.
        fds_.push_back(fd);
        const int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(file, 0);
        close(file);
    }
    // A folder must be empty before it can be removed, so the work goes from the bottom up,
    // beginning with the file. At level 20 the folder made at level 19 is removed through its
    // parent's descriptor, then its own descriptor is closed. At level 0 the given parent is
    // closed and stays in place.
    ~TooDeepChain() {
        if (fds_.back() >= 0) {
            unlinkat(fds_.back(), "bottom.txt", 0);
        }
        for (int level = static_cast<int>(fds_.size()) - 1; level >= 0; --level) {
            if (level > 0 && fds_[level - 1] >= 0) {
                unlinkat(fds_[level - 1], Name(level - 1).c_str(), AT_REMOVEDIR);
            }
            if (fds_[level] >= 0) {
                close(fds_[level]);
            }
        }
    }
    TooDeepChain(const TooDeepChain&) = delete;
    TooDeepChain& operator=(const TooDeepChain&) = delete;

private:
    static std::string Name(int level) {
        return std::string(kNameLength, static_cast<char>('a' + level % 26));
    }
    // Element 0 is the given parent, and element n is the folder made at level n - 1; a complete
    // chain has 21 elements.
    std::vector<int> fds_;
};

// Links, a cycle, /proc, a dangling link, names that differ only in case, masked names, and
// folders that cannot be listed, spread over enough folders to keep many walkers busy.
void BuildWalkFixture(TempTree& tree) {
    // Folders s0 to s23 are spread over d0 to d5 with 12 files each, 288 in all. Files 0, 4 and 8
    // of a folder are ".bak", and the size is the file number plus the folder number, so sizes
    // repeat across folders.
    for (int folder = 0; folder < 24; ++folder) {
        KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
        const std::string dir = "d" + std::to_string(folder % 6) + "/s" + std::to_string(folder);
        for (int file = 0; file < 12; ++file) {
            tree.File(dir + "/f" + std::to_string(file) + (file % 4 == 0 ? ".bak" : ".txt"),
                      std::string(static_cast<std::size_t>(file + folder), 'x'));
        }
        KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
    }
    // These two files and the two folders below need a file system that tells upper from lower
    // case. Their contents differ in length, so swapped entries would show.
    tree.File("Case.txt", "1");
    tree.File("case.txt", "22");
    tree.File("Twin/a.txt", "333");
    tree.File("twin/a.txt", "4444");
    tree.File("temp/inside.txt", "5");
    tree.File("real/inner.txt", "66");
    tree.Symlink("real/up", "..");
    tree.Symlink("alias", "real");
    // Leads from d0/s0 to the sibling d1, which is not on the path to the link, so a walk that
    // follows links records the contents of d1 a second time under this name.
    tree.Symlink("d0/s0/again", "../../d1");
    tree.Symlink("proc", "/proc");
    tree.Symlink("dangling", "nowhere");
    tree.Symlink("file-link.txt", "Case.txt");
}

struct WalkOutcome {
    ScanResult result;
    // Path, name offset, size, attributes and time are copied out, because the set itself ends
    // with the call of Walk.
    std::vector<std::tuple<std::string, std::uint16_t, std::uint64_t, std::uint32_t,
                           platform::FileTime>>
        entries; // in the set's order
    std::int32_t files;
    std::uint64_t bytes;
    long processed;
    std::size_t questions;
    Paths texts; // the progress lines, in the order offered
};

// Each call scans with a side of its own, so outcomes differ only where the options, the order,
// the walkers or the tree do. The walker count given here replaces the one in the options.
WalkOutcome Walk(const TempTree& tree, const engine::ScanOptions& options, engine::SortOrder order,
                 int walkers) {
    SideUnderTest side(tree);
    side.options = options;
    side.options.walkerThreads = walkers;
    // The order is set while the set is still empty, before the scan inserts anything.
    side.entries.Clear(order);
    // Each folder that cannot be listed is passed over: Cancel, then No to the cancel.
    ScriptedResponder responder([](const platform::MessageBoxRequest& request) {
        // The buttons tell the two questions apart: Retry and Cancel gets Cancel, and the yes or
        // no question that follows gets No. Answering by kind and not from a queue works in
        // whatever order the walkers ask.
        return (request.style & platform::mb::ButtonMask) == platform::mb::RetryCancel
                   ? platform::id::Cancel
                   : platform::id::No;
    });
    // The scan runs as the first member is initialized. The remaining members start empty and are
    // filled from what it left behind.
    WalkOutcome outcome{side.Run(), {}, 0, 0, 0, 0, {}};
    for (const engine::FileEntry& entry : side.entries) {
        outcome.entries.emplace_back(std::string(entry.path()), entry.nameOffset(), entry.size,
                                     entry.attributes, entry.time);
    }
    outcome.files = side.counters.files.load();
    outcome.bytes = side.counters.bytes.load();
    outcome.processed = side.operation.processed.load();
    outcome.questions = responder.questions().size();
    outcome.texts = side.operation.sink.texts();
    return outcome;
}

TEST(ScanDirectory, ParallelWalkGivesTheSetsAndCountersOfAOneThreadWalk) {
    TempTree tree;
    BuildWalkFixture(tree);
    // Declared after the tree, the chains are destroyed first, while the folders that hold them
    // still exist.
    const TooDeepChain first(tree.Dir("deep"));
    const TooDeepChain second(tree.Dir("d3/deeper"));
    using engine::SortDirection;
    using engine::SortMode;
    struct Case {
        const char* what;
        const char* include;
        const char* exclude;
        bool followLinks;
        engine::SortOrder order;
    };
    const Case cases[] = {
        {"everything, full path", "*.*", "", true, {SortMode::FullPath, SortDirection::Ascending}},
        {"masks, files first",
         "*.txt",
         "*.bak,temp*",
         true,
         {SortMode::FilesFirst, SortDirection::Ascending}},
        {"links not followed, newest first",
         "*.*",
         "s1*",
         false,
         {SortMode::DateTime, SortDirection::Descending}},
        {"by size", "f*", "", true, {SortMode::FileSize, SortDirection::Ascending}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Type 2 records the write time. Listing a folder can move its access time, so a
        // comparison between walks could not rely on that one.
        engine::ScanOptions options{.includeMasks = c.include,
                                    .excludeMasks = c.exclude,
                                    .useDateTimeType = 2,
                                    .showProgressInterval = 7,
                                    .includeSubdirs = true,
                                    .followLinkedFolders = c.followLinks};
        const WalkOutcome one = Walk(tree, options, c.order, 1);
        ASSERT_EQ(one.result, ScanResult::Continue);
        // Shows that the filters leave enough entries for the comparisons below to mean something.
        ASSERT_GT(one.entries.size(), 200u);
        // Each chain is stopped at its first folder that cannot be opened, and the deeper ones are
        // never seen. Two chains with a prompt and a cancel question each make four.
        EXPECT_EQ(one.questions, 4u) << "the prompt and the cancel question, for each chain";
        // The walkers interleave differently from run to run, so the comparison is repeated.
        for (int round = 0; round < 3; ++round) {
            const WalkOutcome many = Walk(tree, options, c.order, 8);
            EXPECT_EQ(many.result, one.result);
            EXPECT_EQ(many.entries, one.entries);
            EXPECT_EQ(many.files, one.files);
            EXPECT_EQ(many.bytes, one.bytes);
            EXPECT_EQ(many.processed, one.processed);
            EXPECT_EQ(many.questions, one.questions);
        }
    }
}

// Deep and wide at once: branches of every depth down to seven levels, a folder whose one long
// listing holds most of the files (its walker hands folders over while it lists), and chains
// that keep a single walker busy while the others run dry.
void BuildGeneratedTree(TempTree& tree) {
    // Works as a queue: folder i appends its children at the end, so the tree grows level by level
    // from the root, which is the empty string. The result depends on nothing but the arithmetic
    // and is the same in each run.
    std::vector<std::string> folders{""};
    for (std::size_t i = 0; folders.size() < 400; ++i) {
        const std::string parent = folders[i];
        const std::size_t depth =
            static_cast<std::size_t>(std::count(parent.begin(), parent.end(), '/'));
        // The remainder varies the number of children from 0 to 4: the root gets 3 and folder 3
        // gets 24 % 5 = 4. From depth 7 on there are none.
        const std::size_t children = depth >= 7 ? 0 : (i * 7 + 3) % 5;
        for (std::size_t child = 0; child < children; ++child) {
            folders.push_back(parent + "n" + std::to_string(i) + "c" + std::to_string(child) + "/");
        }
        // When the last folder in the queue has no children, one is added, or the loop would read
        // past the end. The branches run out at i = 363 with 364 folders, so the last 36 folders
        // form one chain, each inside the one before.
        if (children == 0 && i + 1 == folders.size()) {
            folders.push_back(parent + "chain" + std::to_string(i) + "/");
        }
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!folders[i].empty()) {
            tree.Dir(folders[i]);
        }
        // Folders take 0, 1, 2 and 3 files in turn, which makes 600 files over 400 folders.
        for (std::size_t file = 0; file < i % 4; ++file) {
            tree.File(folders[i] + "f" + std::to_string(file), std::string(file + i % 9, 'x'));
        }
    }
    for (int file = 0; file < 1500; ++file) {
        tree.File(folders[1] + "long" + std::to_string(file), "y");
    }
}

TEST(ScanDirectory, GeneratedTreeComesOutTheSameWithAnyNumberOfWalkers) {
    TempTree tree;
    BuildGeneratedTree(tree);
    const engine::ScanOptions options{.showProgressInterval = 7, .includeSubdirs = true};
    const engine::SortOrder order{engine::SortMode::FullPath, engine::SortDirection::Ascending};
    const WalkOutcome one = Walk(tree, options, order, 1);
    ASSERT_EQ(one.result, ScanResult::Continue);
    // 399 folders below the root, 600 small files and 1500 in the long listing make 2499 entries.
    ASSERT_GT(one.entries.size(), 2400u);
    // With two dot items for each of the 400 folders, 3299 items are processed, so the lines run
    // from 7 to 3297, 471 of them.
    Paths everySeventh;
    for (long n = 7; n <= one.processed; n += 7) {
        everySeventh.push_back("Processed " + std::to_string(n) + " entries");
    }
    EXPECT_EQ(one.texts, everySeventh);
    for (const int walkers : {2, 3, 8, 16}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::to_string(walkers) + " walkers");
            const WalkOutcome many = Walk(tree, options, order, walkers);
            EXPECT_EQ(many.result, one.result);
            EXPECT_EQ(many.entries, one.entries);
            EXPECT_EQ(many.files, one.files);
            EXPECT_EQ(many.bytes, one.bytes);
            EXPECT_EQ(many.processed, one.processed);
            EXPECT_EQ(many.texts, one.texts) << "each multiple of the interval once, in order";
        }
    }
}

TEST(ScanDirectory, EachScanOffersEveryMultipleOfItsOwnIntervalInOrder) {
    TempTree small;
    BuildFilterTree(small);
    TempTree large;
    BuildGeneratedTree(large);
    const engine::SortOrder order{engine::SortMode::FullPath, engine::SortDirection::Ascending};
    // One scan after another in one process, each with a count of its own: an interval above
    // all that the scan before it counted, then ones below.
    const std::pair<const TempTree*, int> scans[] = {{&small, 1}, {&large, 1000}, {&small, 4},
                                                     {&large, 7}, {&small, 1},    {&small, 6}};
    for (const auto& [tree, interval] : scans) {
        SCOPED_TRACE("interval " + std::to_string(interval));
        const engine::ScanOptions options{.showProgressInterval = interval, .includeSubdirs = true};
        const WalkOutcome outcome = Walk(*tree, options, order, 8);
        Paths expected;
        // The expected lines follow from the count of the scan itself. The small tree's 19 items
        // give three lines at interval 6, and the large tree gives three at interval 1000.
        for (long n = interval; n <= outcome.processed; n += interval) {
            expected.push_back("Processed " + std::to_string(n) + " entries");
        }
        EXPECT_EQ(outcome.texts, expected);
    }
}

TEST(ScanDirectory, CancelEndsEveryWalkerOfAWideWalk) {
    TempTree tree;
    BuildGeneratedTree(tree);
    for (const int walkers : {2, 8, 16}) {
        SCOPED_TRACE(std::to_string(walkers) + " walkers");
        SideUnderTest side(tree);
        side.options.walkerThreads = walkers;
        side.options.showProgressInterval = 1;
        side.operation.sink.onText = [&](engine::ProgressLine, const std::string&) {
            // Several walkers raise the count at once, so a callback may never see exactly 600.
            // The event may be set repeatedly, which changes nothing.
            if (side.operation.processed.load() >= 600) {
                side.operation.cancelEvent.Set();
            }
        };
        EXPECT_EQ(side.Run(), ScanResult::Stop);
        EXPECT_GT(side.entries.size(), 0u);
        // A walk that ignored the cancel would end with 2499 entries. The exact size is left open,
        // because it depends on how far each walker had come.
        EXPECT_LT(side.entries.size(), 2400u);
    }
}

} // namespace
