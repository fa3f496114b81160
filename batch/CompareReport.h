#pragma once
// The reports of the batch compare (kestrin --compare): one row per shown pair, in list
// order, then a summary. A writer turns rows into one of four formats (text, CSV, JSON Lines,
// HTML) on a stream; the run decides which pairs are shown and counts them.
//
// Every status is from the left side's point of view, as the lists show it: a left entry
// newer than its partner is "newer". The words are those of the lists' difference marks.
//
// Error contract: writers never fail visibly; a stream that fails is seen by the caller with
// ferror(). Nothing throws except memory allocation. Threads: a writer is used by one thread.

#include "engine/FileEntry.h"
#include "platform/Colors.h"
#include "platform/Types.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace compare {

enum class ReportFormat { Text, Csv, Json, Html };

// One side of a reported row. `entry` is blank when the side has no entry.
struct ReportSide {
    const engine::FileEntry* entry = nullptr;
    std::size_t rootLength = 0;
    bool wholeSeconds = false; // a snapshot keeps no fraction of a second
    bool noSizeOrTime = false; // a sha256sum manifest's: its entries have neither
};

struct ReportRow {
    ReportSide left;
    ReportSide right;
    std::uint32_t flags = 0; // the left entry's comparison flags
    bool error = false;      // the contents could not be opened or read
};

// Counts over every pair of the comparison, whatever the report shows.
struct ReportSummary {
    std::uint64_t identical = 0;
    std::uint64_t modified = 0; // pairs with any of the differences below
    std::uint64_t newer = 0;
    std::uint64_t older = 0;
    std::uint64_t larger = 0;
    std::uint64_t smaller = 0;
    std::uint64_t attrs = 0;
    std::uint64_t bytes = 0;
    std::uint64_t leftOnly = 0;
    std::uint64_t rightOnly = 0;
    std::uint64_t moved = 0; // one-sided files that are one move, counted once
    std::uint64_t errors = 0;
    std::uint64_t rows = 0;          // rows reported
    std::uint64_t bytesCompared = 0; // the sizes of the file pairs whose contents were read
    // File pairs the byte check could not compare by content: a snapshot side's file without
    // a hash, or a hash that could not be taken.
    std::uint64_t notComparedByContent = 0;
    bool manifestSide = false; // a side is a sha256sum manifest: only contents were compared
    double seconds = 0;
    // The permission check is on, but a side is a snapshot, which keeps no permission bits.
    bool permissionsNotCompared = false;

    void Count(const ReportRow& row);
};

// What the HTML report shows above the rows, and the colours of the outcomes.
struct ReportHeading {
    std::string leftName;
    std::string rightName;
    std::string versionText;
};

struct OutcomeColor {
    platform::ColorRef text = 0;
    platform::ColorRef background = 0xFFFFFF;
};

struct OutcomeColors {
    OutcomeColor newer{platform::Rgb(0, 0, 255), platform::Rgb(192, 192, 192)};
    OutcomeColor older{0, 0xFFFFFF};
    OutcomeColor larger{platform::Rgb(0, 255, 0), platform::Rgb(192, 192, 192)};
    OutcomeColor smaller{0, 0xFFFFFF};
    OutcomeColor attrs{platform::Rgb(0, 0, 127), 0xFFFFFF};
    OutcomeColor bytes{platform::Rgb(0, 127, 0), 0xFFFFFF};
    OutcomeColor moved{platform::Rgb(128, 0, 128), 0xFFFFFF};
    OutcomeColor name{platform::Rgb(128, 0, 128), 0xFFFFFF};
};

class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual void Row(const ReportRow& row) = 0;
    virtual void End(const ReportSummary& summary) = 0;
};

// What a report shows besides the columns it always has.
struct ReportColumns {
    bool modes = false; // left_mode and right_mode: the permission bits in octal (CSV, JSON)
};

// The HTML report folds its folders by default above this many rows.
constexpr std::uint64_t kHtmlFoldAbove = 10000;

std::unique_ptr<ReportWriter> MakeTextWriter(std::FILE* out);
std::unique_ptr<ReportWriter> MakeCsvWriter(std::FILE* out);
std::unique_ptr<ReportWriter> MakeJsonWriter(std::FILE* out);
std::unique_ptr<ReportWriter> MakeCsvWriter(std::FILE* out, ReportColumns columns);
std::unique_ptr<ReportWriter> MakeJsonWriter(std::FILE* out, ReportColumns columns);
// Keeps the rows (copies of the entries, which share their texts) until End, because the
// summary comes first in the page and the row count decides the folding.
std::unique_ptr<ReportWriter> MakeHtmlWriter(std::FILE* out, const ReportHeading& heading,
                                             const OutcomeColors& colors);

// ---- helpers shared by the writers ----

// "newer", "older,larger", "name", "left-only", "right-only", "moved", "identical", "inside"
// (a folder otherwise identical that holds differences) or "error".
std::string StatusText(const ReportRow& row);
// The relative path of the row (from the side that has an entry), "/" after a directory.
std::string RowPath(const ReportRow& row);
// A move is one row, its left file's: the right side holds the file it moved to.
bool IsMoveRow(const ReportRow& row);
// The right side's relative path of a move row; empty for any other row.
std::string MovedRightPath(const ReportRow& row);
// The right entry's relative path where it differs from RowPath (spelled otherwise), else empty.
std::string RightPathIfOther(const ReportRow& row);
// The right path a report names: a move's other path, or the right spelling; else empty.
std::string ReportedRightPath(const ReportRow& row);
// The path as `ls -b` shows it: C escapes for the usual control characters, "\\" for a
// backslash, "\ " for a space, and three octal digits for any other byte that is not part of
// a printable UTF-8 character. Always one line.
std::string EscapeLikeLsB(std::string_view bytes);
// The same without escaping spaces and backslashes: for a page, where a name need not be one
// shell word, but must stay valid UTF-8 and visible.
std::string EscapeUnprintable(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
// "file", "dir", "link", or empty for a blank entry.
std::string_view TypeWord(const engine::FileEntry& entry);
// "2024-03-04T10:11:12.123456700Z" (nanoseconds unless `wholeSeconds`); empty for blank.
std::string IsoTime(const engine::FileEntry& entry, bool wholeSeconds);
// The lists' attribute letters: a archive, h hidden, r read-only, s system, in that order.
std::string AttributeLetters(const engine::FileEntry& entry);
// The permission bits as four octal digits ("0755"); empty for a blank entry or one that has
// none (from a snapshot).
std::string ModeText(const engine::FileEntry& entry);
// One summary line: "42 rows: 3 newer, ..., 1,024 bytes compared, 0.12 s".
std::string SummaryLine(const ReportSummary& summary);

} // namespace compare
