// One table of pairs for the rules about clocks, equal bytes and permission bits, each pair a
// file on disk, run through the window's list building (the scan, FillLists into the lists)
// and through the batch compare as a program; both must answer the table's status.

#include "batch/CompareReport.h"
#include "engine/CompareFlags.h"
#include "engine/KesDiskOps.h"
#include "support/TempTree.h"
#include "workers/ListBuilder.h"
#include "workers/WorkersTestSupport.h"

#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using kestrin::test::TempTree;

constexpr std::time_t kBase = 1'700'000'000;   // 2023-11-14 22:13:20 UTC, an even second
constexpr std::time_t kIn2020 = 1'577'836'800; // 2020-01-01 00:00:00 UTC

struct SideFile {
    std::time_t time = kBase;
    unsigned mode = 0644;
    const char* content = "same";
};

struct RuleCase {
    const char* name;
    SideFile left;
    SideFile right;
    const char* shift = ""; // TimeShiftHours, as --time-shift takes it
    bool bytes = false;     // CheckByteByByte
    bool bytesWin = false;  // EqualBytesIgnoreDates
    bool perms = false;     // CheckPermissions
    // One side on FAT, the other not. The batch cannot be given a FAT volume, so its right side
    // is then a Treecast snapshot of the right file, the other two-second rule.
    bool fat = false;
    const char* status = "identical";
};

const RuleCase kCases[] = {
    {"EqualBytesDatedIn2020", {kIn2020}, {}, "", true, false, false, false, "older"},
    {"EqualBytesWinOverThe2020Date", {kIn2020}, {}, "", true, true, false, false, "identical"},
    {"OtherBytesOfOneSizeStillShowTheDate",
     {kIn2020, 0644, "left"},
     {kBase, 0644, "rite"},
     "",
     true,
     true,
     false,
     false,
     "older,bytes"},
    {"BytesWinDoesNothingWithoutTheByteCheck",
     {kIn2020},
     {},
     "",
     false,
     true,
     false,
     false,
     "older"},
    {"HourLaterWithoutAShift", {kBase + 3600}, {}, "", false, false, false, false, "newer"},
    {"HourLaterWithOneHour", {kBase + 3600}, {}, "1h", false, false, false, false, "identical"},
    {"HourEarlierWithOneHour", {kBase - 3600}, {}, "1h", false, false, false, false, "identical"},
    {"3599SecondsWithOneHour", {kBase + 3599}, {}, "1h", false, false, false, false, "newer"},
    {"3601SecondsWithOneHour", {kBase + 3601}, {}, "1h", false, false, false, false, "newer"},
    {"TwoHoursWithOneHour", {kBase + 7200}, {}, "1h", false, false, false, false, "newer"},
    {"TwoHoursWithOneAndTwo", {kBase + 7200}, {}, "1h,2h", false, false, false, false, "identical"},
    {"3601SecondsWithinTheFatTolerance",
     {kBase + 3601},
     {},
     "1h",
     false,
     false,
     false,
     true,
     "identical"},
    {"3603SecondsBeyondTheFatTolerance",
     {kBase + 3603},
     {},
     "1h",
     false,
     false,
     false,
     true,
     "newer"},
    {"Modes0755And0644", {kBase, 0755}, {kBase, 0644}, "", false, false, true, false, "attrs"},
    {"Modes04755And0755", {kBase, 04755}, {kBase, 0755}, "", false, false, true, false, "attrs"},
    {"ModesNotCheckedUnlessAsked",
     {kBase, 0755},
     {kBase, 0644},
     "",
     false,
     false,
     false,
     false,
     "identical"},
};

class DifferenceRules : public ::testing::TestWithParam<RuleCase> {
protected:
    void SetUp() override {
        const RuleCase& c = GetParam();
        MakeFile("L/f", c.left);
        MakeFile("R/f", c.right);
    }

    void MakeFile(const std::string& relative, const SideFile& file) {
        tree_.File(relative, file.content);
        tree_.SetMode(relative, file.mode);
        const timespec time{file.time, 0};
        tree_.SetTimes(relative, time, time);
    }

    std::string Side(const char* name) const { return tree_.Path(name) + "/"; }

    // The status the window's lists show for the pair, in the report's words.
    std::string WindowStatus() {
        const RuleCase& c = GetParam();
        workertest::Harness h;
        AppState& app = h.app;
        app.LeftDir = Side("L");
        app.RightDir = Side("R");
        app.LeftRootLength = static_cast<int>(app.LeftDir.size());
        app.RightRootLength = static_cast<int>(app.RightDir.size());
        app.FilterMode = view::All;
        app.CheckByteByByte = c.bytes ? 1 : 0;
        app.TimeShiftHours = c.shift;
        app.EqualBytesIgnoreDates = c.bytesWin ? 1 : 0;
        app.CheckPermissions = c.perms ? 1 : 0;
        app.LeftFileSystem = c.fat ? "NTFS" : "EXT4";
        app.RightFileSystem = c.fat ? "FAT" : "EXT4";
        Scan(app.LeftDir, *app.LeftEntries, workers::SortOrderOf(app));
        Scan(app.RightDir, *app.RightEntries, workers::SortOrderOf(app));
        workers::FillLists(app, nullptr, 0);
        const std::vector<engine::Row> rows = h.LeftRows();
        if (rows.size() != 1 || rows[0].entry.isBlank()) {
            return "not one pair";
        }
        compare::ReportRow row;
        row.left.entry = &rows[0].entry;
        row.flags = rows[0].entry.flags;
        return compare::StatusText(row);
    }

    static void Scan(const std::string& directory, engine::EntrySet& set, engine::SortOrder order) {
        set.Clear(order);
        enginetest::Operation operation;
        const engine::ScanOptions options;
        engine::SideCounters counters;
        engine::SideScan scan{options, operation.context, set, counters};
        EXPECT_EQ(CKesDiskOps().ScanDirectory(scan, directory, 0x31, false, 0),
                  engine::ScanResult::Continue);
    }

    // The right file as Treecast records it: times in two-second steps, as DOS keeps them.
    std::string TreecastSnapshotOfRight() {
        const RuleCase& c = GetParam();
        std::tm utc{};
        const std::time_t time = c.right.time - c.right.time % 2;
        gmtime_r(&time, &utc);
        const std::string root = Side("R");
        char line[64];
        std::snprintf(line, sizeof line, ",%zu,%zu,%04d/%02d/%02d,%02d:%02d:%02d,32,0,N\r\n",
                      root.size(), std::string(c.right.content).size(), utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        const std::string text = "* Snapshot created by TREECAST, Feb 03 1996 10:00:00\r\n\r\n\"" +
                                 root + "\"\r\n\"" + root + "f\"" + line;
        return tree_.File("right.kst", text);
    }

    // The batch compare's status of the pair, and its exit code.
    std::string BatchStatus(int& exitCode) {
        const RuleCase& c = GetParam();
        std::string command = std::string("'") + KESTRIN_BINARY +
                              "' --compare --no-settings --show=all --no-progress";
        command += c.bytes ? " --bytes" : "";
        command += c.bytesWin ? " --bytes-win" : "";
        command += c.perms ? " --perms" : "";
        command += *c.shift != '\0' ? std::string(" --time-shift=") + c.shift : "";
        command += " '" + Side("L") + "' '" + (c.fat ? TreecastSnapshotOfRight() : Side("R")) +
                   "' 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return "not run";
        }
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        const int status = ::pclose(pipe);
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::string suffix = " f\n";
        if (!out.ends_with(suffix) || out.find('\n') != out.size() - 1) {
            return "report: " + out;
        }
        return out.substr(0, out.size() - suffix.size());
    }

    TempTree tree_;
};

TEST_P(DifferenceRules, WindowAndBatchAgreeWithTheTable) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(WindowStatus(), c.status) << "the window's list building";
    int exitCode = -1;
    EXPECT_EQ(BatchStatus(exitCode), c.status) << "the batch compare";
    EXPECT_EQ(exitCode, std::string(c.status) == "identical" ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, DifferenceRules, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
