// One table of trees for the rules of what counts as a difference (names spelled differently,
// folders that hold differences, clocks whole hours apart, equal bytes over dates, permission
// bits), each tree made on disk and compared by the window's list building (a scan, then
// FillLists: the flags of its rows, with and without content readers) and by
// `kestrin --compare` run as a program (the statuses, right_path, modes and exit code of its
// CSV report), so that the two never drift apart.

#include "engine/CompareFlags.h"
#include "engine/KesDiskOps.h"
#include "support/TempTree.h"
#include "workers/ListBuilder.h"
#include "workers/WorkersTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using engine::CmpAttrs;
using engine::CmpBytes;
using engine::CmpInside;
using engine::CmpName;
using engine::CmpNameIgnored;
using engine::CmpNewer;
using engine::CmpOlder;
using engine::CmpUnique;
using kestrin::test::TempTree;

constexpr std::time_t kBase = 1'700'000'000;   // 2023-11-14 22:13:20 UTC, an even second
constexpr std::time_t kIn2020 = 1'577'836'800; // 2020-01-01 00:00:00 UTC

// An entry of one side: a relative path ("/" after a folder), and for a file its time, mode
// and content.
struct SideFile {
    std::string path = "f";
    std::time_t time = kBase;
    unsigned mode = 0644;
    std::string content = "same";
};

// The settings of a case, as the window stores them and the batch compare takes as options.
struct Rules {
    const char* shift = "";      // TimeShiftHours, --time-shift
    bool bytes = false;          // CheckByteByByte, --bytes
    bool bytesWin = false;       // EqualBytesIgnoreDates, --bytes-win
    bool perms = false;          // CheckPermissions, --perms
    bool ignoreSpelling = false; // IgnoreNameSpelling, --ignore-name-spelling
    bool recursive = false;      // IncludeSubdirs, -r
    // One side on FAT, the other not. The batch cannot be given a FAT volume, so its right
    // side is then a Treecast snapshot of the right file "f", the other two-second rule.
    bool fat = false;
};

// One row in list order: the relative paths ("" for none, "/" after a folder), the left
// entry's flags in the window, the batch compare's status.
struct RuleRow {
    std::string left;
    std::string right;
    std::uint32_t flags;
    std::string status;
};

struct RuleCase {
    const char* name;
    std::vector<SideFile> left;
    std::vector<SideFile> right;
    Rules rules;
    std::vector<RuleRow> rows;
};

// A case of one file "f" on each side.
RuleCase OnePair(const char* name, SideFile left, SideFile right, Rules rules, std::uint32_t flags,
                 const char* status) {
    return {name, {std::move(left)}, {std::move(right)}, rules, {{"f", "f", flags, status}}};
}

std::vector<SideFile> Paths(const std::vector<std::string>& paths) {
    std::vector<SideFile> files;
    for (const std::string& path : paths) {
        files.push_back({.path = path, .content = "0123456789"});
    }
    return files;
}

const std::string kNfc = "caf\u00e9.txt";
const std::string kNfd = "cafe\u0301.txt";

const std::vector<RuleCase> kCases = {
    // Names spelled differently.
    {"CaseOnly",
     Paths({"Photo.JPG"}),
     Paths({"photo.jpg"}),
     {},
     {{"Photo.JPG", "photo.jpg", CmpName, "name"}}},
    {"CaseOnlyIgnored",
     Paths({"Photo.JPG"}),
     Paths({"photo.jpg"}),
     {.ignoreSpelling = true},
     {{"Photo.JPG", "photo.jpg", CmpNameIgnored, "identical"}}},
    {"NfcAgainstNfd", Paths({kNfc}), Paths({kNfd}), {}, {{kNfc, kNfd, CmpName, "name"}}},
    {"NfdAgainstNfcIgnored",
     Paths({kNfd}),
     Paths({kNfc}),
     {.ignoreSpelling = true},
     {{kNfd, kNfc, CmpNameIgnored, "identical"}}},
    // A byte that is no UTF-8 leaves the name as it is: its two spellings are two names.
    {"NotUtf8IsNotNormalised",
     Paths({"x\xff\u00e9"}),
     Paths({"x\xff"
            "e\u0301"}),
     {},
     {{"",
       "x\xff"
       "e\u0301",
       CmpUnique, "right-only"},
      {"x\xff\u00e9", "", CmpUnique, "left-only"}}},
    // An ignored spelling and a difference on top of it: the difference is the status.
    {"IgnoredSpellingWithAnHourApart",
     {{.path = "Photo.JPG", .time = kBase + 3600}},
     {{.path = "photo.jpg"}},
     {.ignoreSpelling = true},
     {{"Photo.JPG", "photo.jpg", CmpNameIgnored | CmpNewer, "newer"}}},

    // Folders that hold differences.
    {"FolderHoldsALeftOnlyFileThreeLevelsDown",
     Paths({"z.txt", "a/", "a/b/", "a/b/c/", "a/b/c/new.txt", "a/b/c/same.txt"}),
     Paths({"z.txt", "a/", "a/b/", "a/b/c/", "a/b/c/same.txt"}),
     {.recursive = true},
     {{"z.txt", "z.txt", 0, "identical"},
      {"a/", "a/", CmpInside, "inside"},
      {"a/b/", "a/b/", CmpInside, "inside"},
      {"a/b/c/", "a/b/c/", CmpInside, "inside"},
      {"a/b/c/new.txt", "", CmpUnique, "left-only"},
      {"a/b/c/same.txt", "a/b/c/same.txt", 0, "identical"}}},
    // Without subdirectories nothing below a folder is listed, so none is marked.
    {"NonRecursiveSetsNoFlag",
     Paths({"z.txt", "a/", "a/b/", "a/b/c/", "a/b/c/new.txt"}),
     Paths({"z.txt", "a/", "a/b/", "a/b/c/"}),
     {},
     {{"z.txt", "z.txt", 0, "identical"}, {"a/", "a/", 0, "identical"}}},
    {"IgnoredSpellingBelowIsNoDifference",
     Paths({"d/", "d/Photo.JPG"}),
     Paths({"d/", "d/photo.jpg"}),
     {.ignoreSpelling = true, .recursive = true},
     {{"d/", "d/", 0, "identical"}, {"d/Photo.JPG", "d/photo.jpg", CmpNameIgnored, "identical"}}},
    // The folder's own spelling is its status; the star shows in the lists all the same.
    {"SpelledFolderHoldsASpelledFile",
     Paths({"Docs/", "Docs/" + kNfc}),
     Paths({"docs/", "docs/" + kNfd}),
     {.recursive = true},
     {{"Docs/", "docs/", CmpName | CmpInside, "name"},
      {"Docs/" + kNfc, "docs/" + kNfd, CmpName, "name"}}},
    // A difference the rules forgive below a folder leaves the folder identical.
    {"ForgivenShiftBelowMarksNoFolder",
     {{.path = "d/"}, {.path = "d/f", .time = kBase + 3600}},
     {{.path = "d/"}, {.path = "d/f"}},
     {.shift = "1h", .recursive = true},
     {{"d/", "d/", 0, "identical"}, {"d/f", "d/f", 0, "identical"}}},

    // Equal bytes over dates.
    OnePair("EqualBytesDatedIn2020", {.time = kIn2020}, {}, {.bytes = true}, CmpOlder, "older"),
    OnePair("EqualBytesWinOverThe2020Date", {.time = kIn2020}, {},
            {.bytes = true, .bytesWin = true}, 0, "identical"),
    OnePair("OtherBytesOfOneSizeStillShowTheDate", {.time = kIn2020, .content = "left"},
            {.content = "rite"}, {.bytes = true, .bytesWin = true}, CmpOlder | CmpBytes,
            "older,bytes"),
    OnePair("BytesWinDoesNothingWithoutTheByteCheck", {.time = kIn2020}, {}, {.bytesWin = true},
            CmpOlder, "older"),
    OnePair("TwoEmptyFilesWinUnread", {.time = kIn2020, .content = ""}, {.content = ""},
            {.bytes = true, .bytesWin = true}, 0, "identical"),
    // The bytes take away the dates only: another difference stays.
    OnePair("EqualBytesLeaveTheModes", {.time = kIn2020, .mode = 0755}, {},
            {.bytes = true, .bytesWin = true, .perms = true}, CmpAttrs, "attrs"),

    // Clocks whole hours apart.
    OnePair("HourLaterWithoutAShift", {.time = kBase + 3600}, {}, {}, CmpNewer, "newer"),
    OnePair("HourLaterWithOneHour", {.time = kBase + 3600}, {}, {.shift = "1h"}, 0, "identical"),
    OnePair("HourEarlierWithOneHour", {.time = kBase - 3600}, {}, {.shift = "1h"}, 0, "identical"),
    OnePair("3599SecondsWithOneHour", {.time = kBase + 3599}, {}, {.shift = "1h"}, CmpNewer,
            "newer"),
    OnePair("3601SecondsWithOneHour", {.time = kBase + 3601}, {}, {.shift = "1h"}, CmpNewer,
            "newer"),
    OnePair("TwoHoursWithOneHour", {.time = kBase + 7200}, {}, {.shift = "1h"}, CmpNewer, "newer"),
    OnePair("TwoHoursWithOneAndTwo", {.time = kBase + 7200}, {}, {.shift = "1h,2h"}, 0,
            "identical"),
    OnePair("3601SecondsWithinTheFatTolerance", {.time = kBase + 3601}, {},
            {.shift = "1h", .fat = true}, 0, "identical"),
    OnePair("3603SecondsBeyondTheFatTolerance", {.time = kBase + 3603}, {},
            {.shift = "1h", .fat = true}, CmpNewer, "newer"),

    // Permission bits.
    OnePair("Modes0755And0644", {.mode = 0755}, {.mode = 0644}, {.perms = true}, CmpAttrs, "attrs"),
    OnePair("Modes04755And0755", {.mode = 04755}, {.mode = 0755}, {.perms = true}, CmpAttrs,
            "attrs"),
    OnePair("ModesNotCheckedUnlessAsked", {.mode = 0755}, {.mode = 0644}, {}, 0, "identical"),
    // Folders carry permission bits too.
    {"FolderModes",
     {{.path = "d/", .mode = 0700}, {.path = "d/f"}},
     {{.path = "d/", .mode = 0755}, {.path = "d/f"}},
     {.perms = true, .recursive = true},
     {{"d/", "d/", CmpAttrs, "attrs"}, {"d/f", "d/f", 0, "identical"}}},
};

// gtest names a failing case by this, not by its bytes.
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

std::string Shown(const engine::FileEntry& entry, std::size_t rootLength) {
    return entry.isBlank() ? std::string()
                           : entry.relativePath(rootLength) + (entry.isDirectory() ? "/" : "");
}

class DifferenceRules : public ::testing::TestWithParam<RuleCase> {
protected:
    void SetUp() override {
        const RuleCase& c = GetParam();
        Build("L", c.left);
        Build("R", c.right);
    }

    // Folders first made, then files, then the modes and times, so that making a file does
    // not change its folder's time.
    void Build(const std::string& side, const std::vector<SideFile>& files) {
        tree_.Dir(side);
        for (const SideFile& file : files) {
            const std::string path = side + "/" + file.path;
            if (file.path.ends_with('/')) {
                tree_.Dir(path);
            } else {
                tree_.File(path, file.content);
            }
        }
        for (const SideFile& file : files) {
            const std::string path = side + "/" + file.path;
            tree_.SetMode(path, file.mode | (file.path.ends_with('/') ? 0100 : 0));
            const timespec time{file.time, 0};
            tree_.SetTimes(path, time, time);
        }
    }

    std::string Root(const char* side) const { return tree_.Path(side) + "/"; }

    // The window's rows: the sides scanned, the lists built by FillLists with `readers`
    // content readers (0: the contents compared on the list-building thread).
    std::vector<RuleRow> WindowRows(std::size_t readers) {
        const RuleCase& c = GetParam();
        workertest::Harness h;
        AppState& app = h.app;
        app.LeftDir = Root("L");
        app.RightDir = Root("R");
        app.LeftRootLength = static_cast<int>(app.LeftDir.size());
        app.RightRootLength = static_cast<int>(app.RightDir.size());
        app.SortMode = 8289; // what the batch compare takes without stored settings
        app.FilterMode = view::All;
        app.IncludeSubdirs = c.rules.recursive ? 1 : 0;
        app.CheckByteByByte = c.rules.bytes ? 1 : 0;
        app.TimeShiftHours = c.rules.shift;
        app.EqualBytesIgnoreDates = c.rules.bytesWin ? 1 : 0;
        app.CheckPermissions = c.rules.perms ? 1 : 0;
        app.IgnoreNameSpelling = c.rules.ignoreSpelling ? 1 : 0;
        app.LeftFileSystem = c.rules.fat ? "NTFS" : "EXT4";
        app.RightFileSystem = c.rules.fat ? "FAT" : "EXT4";
        Scan(app.LeftDir, *app.LeftEntries, workers::SortOrderOf(app), c.rules.recursive);
        Scan(app.RightDir, *app.RightEntries, workers::SortOrderOf(app), c.rules.recursive);
        workers::FillLists(app, nullptr, readers);
        const std::vector<engine::Row> left = h.LeftRows();
        const std::vector<engine::Row> right = h.RightRows();
        EXPECT_EQ(left.size(), right.size());
        std::vector<RuleRow> rows;
        for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
            EXPECT_EQ(right[i].entry.flags, engine::MirrorFlags(left[i].entry.flags));
            rows.push_back({Shown(left[i].entry, app.LeftDir.size()),
                            Shown(right[i].entry, app.RightDir.size()),
                            left[i].entry.flags,
                            {}});
        }
        return rows;
    }

    static void Scan(const std::string& directory, engine::EntrySet& set, engine::SortOrder order,
                     bool recursive) {
        set.Clear(order);
        enginetest::Operation operation;
        const engine::ScanOptions options;
        engine::SideCounters counters;
        engine::SideScan scan{options, operation.context, set, counters};
        EXPECT_EQ(CKesDiskOps().ScanDirectory(scan, directory, 0x31, recursive, 0),
                  engine::ScanResult::Continue);
    }

    // The right file as Treecast records it: times in two-second steps, as DOS keeps them.
    std::string TreecastSnapshotOfRight() {
        const SideFile& right = GetParam().right.at(0);
        std::tm utc{};
        const std::time_t time = right.time - right.time % 2;
        gmtime_r(&time, &utc);
        const std::string root = Root("R");
        char line[64];
        std::snprintf(line, sizeof line, ",%zu,%zu,%04d/%02d/%02d,%02d:%02d:%02d,32,0,N\r\n",
                      root.size(), right.content.size(), utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        const std::string text = "* Snapshot created by TREECAST, Feb 03 1996 10:00:00\r\n\r\n\"" +
                                 root + "\"\r\n\"" + root + right.path + "\"" + line;
        return tree_.File("right.kst", text);
    }

    struct BatchRun {
        int exitCode = -1;
        std::vector<std::vector<std::string>> records; // status, path, ..., right_path[, modes]
    };

    // The report's paths hold no comma, quote or line break; a status of two words
    // ("older,bytes") is quoted.
    static std::vector<std::string> CsvFields(const std::string& line) {
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        return fields;
    }

    BatchRun RunBatch() {
        const Rules& rules = GetParam().rules;
        QStringList arguments{"--compare", "--no-settings", "--show=all", "--format=csv"};
        const std::pair<bool, const char*> flags[] = {
            {rules.recursive, "-r"},
            {rules.bytes, "--bytes"},
            {rules.bytesWin, "--bytes-win"},
            {rules.perms, "--perms"},
            {rules.ignoreSpelling, "--ignore-name-spelling"},
        };
        for (const auto& [on, option] : flags) {
            if (on) {
                arguments << option;
            }
        }
        if (*rules.shift != '\0') {
            arguments << QStringLiteral("--time-shift=") + rules.shift;
        }
        arguments << QString::fromStdString(tree_.Path("L"))
                  << QString::fromStdString(rules.fat ? TreecastSnapshotOfRight()
                                                      : tree_.Path("R"));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KESTRIN_BINARY), arguments);
        BatchRun run;
        if (!process.waitForFinished(60000)) {
            ADD_FAILURE() << "the batch compare did not end";
            return run;
        }
        run.exitCode = process.exitCode();
        std::istringstream lines(process.readAllStandardOutput().toStdString());
        std::string line;
        std::getline(lines, line); // the header
        while (std::getline(lines, line)) {
            if (line.ends_with('\r')) {
                line.pop_back();
            }
            run.records.push_back(CsvFields(line));
        }
        return run;
    }

    // The mode the CSV report shows for a side's entry, as the file on disk has it.
    std::string ModeOf(const char* side, const std::string& path) const {
        if (path.empty()) {
            return {};
        }
        for (const SideFile& file : *side == 'L' ? GetParam().left : GetParam().right) {
            if (file.path == path) {
                char text[8];
                const unsigned mode = file.mode | (path.ends_with('/') ? 0100 : 0);
                std::snprintf(text, sizeof text, "%04o", mode);
                return text;
            }
        }
        return "?";
    }

    TempTree tree_;
};

TEST_P(DifferenceRules, WindowAndBatchCompareAgreeWithTheTable) {
    const RuleCase& c = GetParam();
    for (const std::size_t readers : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE("the window, " + std::to_string(readers) + " readers");
        const std::vector<RuleRow> window = WindowRows(readers);
        ASSERT_EQ(window.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            EXPECT_EQ(window[i].left, c.rows[i].left);
            EXPECT_EQ(window[i].right, c.rows[i].right);
            EXPECT_EQ(window[i].flags, c.rows[i].flags) << std::hex << window[i].flags;
        }
    }

    const BatchRun batch = RunBatch();
    bool anyDifference = false;
    ASSERT_EQ(batch.records.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        SCOPED_TRACE("report row " + std::to_string(i));
        const RuleRow& row = c.rows[i];
        anyDifference = anyDifference || (row.status != "identical" && row.status != "inside");
        ASSERT_EQ(batch.records[i].size(), c.rules.perms ? 13u : 11u);
        EXPECT_EQ(batch.records[i][0], row.status);
        EXPECT_EQ(batch.records[i][1], row.left.empty() ? row.right : row.left);
        const bool spelledOtherwise =
            !row.left.empty() && !row.right.empty() && row.left != row.right;
        EXPECT_EQ(batch.records[i][10], spelledOtherwise ? row.right : std::string());
        if (c.rules.perms) {
            EXPECT_EQ(batch.records[i][11], ModeOf("L", row.left));
            EXPECT_EQ(batch.records[i][12], c.rules.fat ? "" : ModeOf("R", row.right));
        }
    }
    EXPECT_EQ(batch.exitCode, anyDifference ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DifferenceRules, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.name);
                         });

// The folder rows wait for what lies below them however the walk meets it: before them
// (descending), after them with other rows between ("a b" and "a-x" sort between "a" and
// "a/..."), or anywhere (by date or size).
TEST(InsideFlag, EverySortOrderMarksTheSameFolders) {
    const std::vector<std::string> common = {
        "a/",    "a/b/", "a/b/c/", "a/b/c/same.txt", "a b/",       "a b/x", "a-x/",
        "a-x/y", "a/q/", "a/q/z",  "same/",          "same/s.txt", "last/", "last/n"};
    std::vector<std::string> left = common;
    left.push_back("a/b/c/new.txt");
    left.push_back("last/only");
    const std::vector<std::string> marked = {"a", "a/b", "a/b/c", "last"};
    for (const int mode : {8288, 8289, 8290, 8291}) {
        for (const int direction : {0, 1}) {
            SCOPED_TRACE("sort mode " + std::to_string(mode) + ", direction " +
                         std::to_string(direction));
            workertest::Harness h;
            h.app.SortMode = mode;
            h.app.SortDirection = direction;
            h.app.IncludeSubdirs = 1;
            const engine::SortOrder order{static_cast<engine::SortMode>(mode),
                                          static_cast<engine::SortDirection>(direction)};
            const auto specs = [](const std::vector<std::string>& paths) {
                std::vector<workertest::EntryDescription> out;
                for (const std::string& path : paths) {
                    out.push_back({path, path.ends_with('/') ? 0u : 10u, workertest::kTime});
                }
                return out;
            };
            workertest::Fill(*h.app.LeftEntries, order, "/L/", specs(left));
            workertest::Fill(*h.app.RightEntries, order, "/R/", specs(common));
            workers::FillLists(h.app, nullptr);
            std::vector<std::string> flagged;
            for (const engine::Row& row : h.LeftRows()) {
                if ((row.entry.flags & CmpInside) != 0) {
                    flagged.push_back(row.entry.relativePath(3));
                }
            }
            std::sort(flagged.begin(), flagged.end());
            EXPECT_EQ(flagged, marked);
            EXPECT_EQ(h.app.InsideRowCount.load(), marked.size());
        }
    }
}

} // namespace
