#pragma once
// The command line of the batch compare, `kestrin --compare [OPTIONS] LEFT RIGHT`, read by
// Qt's GNU-style parser (long options with "=" or a separate value, clustered short options,
// "--" ending the options), not by the window program's own option scanner.
//
// Error contract: ParseCompareCommandLine answers false with a one-line reason for an unknown
// option, a bad value, a missing or extra operand, or two "-" operands. Nothing throws.
// Any thread; no state is kept between calls.

#include "batch/CompareReport.h"
#include "engine/SyncPlan.h"

#include <optional>
#include <string>
#include <vector>

namespace compare {

// The views, as --show names them; LeftOnly and RightOnly are the Unique view with the other
// side's one-sided rows excluded.
enum class ShowMode { Different, Modified, Unique, LeftOnly, RightOnly, Identical, Similar, All };

// The checks that the options change; unset values keep the stored (or default) settings.
struct CheckOverrides {
    bool bytes = false;            // --bytes: CheckByteByByte on
    bool ignoreTimes = false;      // CheckDateTimes and CheckDirDateTimes off
    bool ignoreSizes = false;      // CheckFileSizes off
    bool ignoreAttributes = false; // CheckFileAttributes and CheckDirAttributes off
    bool fat2s = false;            // CheckIgnoreFatNtfs2Sec on
    bool noSettings = false;       // the settings table's defaults instead of the stored values
    // IgnoreNameSpelling on
    bool ignoreNameSpelling = false;
    std::optional<std::string> timeShift; // --time-shift: TimeShiftHours, as stored ("1h,2h")
    bool bytesWin = false;                // --bytes-win: EqualBytesIgnoreDates on
    bool permissions = false;             // --perms: CheckPermissions on
};

struct CompareRequest {
    std::string left;  // a directory, a snapshot file, or "-" (standard input)
    std::string right; // the same; at most one of the two is "-"
    bool recursive = false;
    bool moves = false; // DetectMoves for this run
    std::string includeMasks = "*.*";
    std::string excludeMasks;
    CheckOverrides checks;
    ShowMode show = ShowMode::Different;
    ReportFormat format = ReportFormat::Text;
    std::string output;           // empty: standard output
    std::optional<bool> progress; // unset: on when standard error is a terminal
    bool quiet = false;           // exit code only
    bool verbose = false;         // the byte comparison's block lines to standard error
    bool help = false;
    bool version = false;
    // --plan: the plan is written as a command file in place of the report.
    std::optional<engine::PlanKind> plan;
    bool planToRight = true; // --to=right (default) or left
    bool noTrash = false;    // --no-trash: plain deletes, nothing kept in the trash
    bool noCache = false;    // --no-cache: every live file hashed is read, none kept
};

// `arguments` are those after "--compare" (the program's name not included).
bool ParseCompareCommandLine(const std::vector<std::string>& arguments, CompareRequest& request,
                             std::string& error);

// The --help text: every option, the operands, the exit codes and the mask note.
std::string CompareUsageText(const std::string& programName);

// The exit codes, as diff has them.
constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitTrouble = 2;

} // namespace compare
