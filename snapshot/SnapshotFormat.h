#pragma once
// The snapshot file format: a header comment, a blank line, the directory line in double
// quotes, then one line per entry with eight comma-separated fields:
//   "path",nameOffset,size,yyyy/mm/dd,hh:mm:ss,attributes,0,S|N
// A snapshot with content hashes has the comment line kHashesMarker among its header lines
// (before the directory line), and a file's line may then end with a ninth field, the
// SHA-256 of its bytes in 64 hex digits; a directory's line never has one.
// Written lines end in CR LF so that files travel between machines; the reader takes CR LF
// and a bare LF alike (a CR directly before an LF is never part of a field).
//
// Pure functions over bytes: nothing here touches a file, a window or the last error, and
// nothing throws except memory allocation. Any thread may call any function. The reader
// depends on nothing but the standard library, so that the fuzzer builds it alone.

#include "engine/ContentHash.h"
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace snapshot {

// The longest path or root the reader takes (the longest path an entry holds); the longest
// comment line, counted without its line end.
constexpr std::size_t kPathLimit = 16383;
constexpr std::size_t kCommentLimit = 260;

// The header line that says the file lines carry content hashes.
constexpr std::string_view kHashesMarker = "* Hashes: SHA-256";

// The directory bit of the attribute field.
constexpr std::uint32_t kDirectoryAttribute = 0x10;

// One entry line's fields. The reader fills `marked` from the mark field but a loaded entry
// never keeps it.
struct EntryFields {
    std::string_view path;
    std::uint16_t nameOffset = 0;
    std::uint64_t size = 0;
    platform::FileTime time = 0;
    std::uint32_t attributes = 0;
    bool marked = false;
    const engine::ContentHash* hash = nullptr; // a file line's hash, when it has one
};

// A date and time as the file writes it, in whole seconds and without a time zone.
struct DateTimeFields {
    int year = 1601;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The fields of a file time (UTC, field by field; the fraction of a second is dropped).
DateTimeFields FieldsOfFileTime(platform::FileTime time);
// False when the fields name no existing moment between the years 1601 and 30827.
bool FileTimeOfFields(const DateTimeFields& fields, platform::FileTime& time);
// Years below 100: 80-99 are 1980-1999, 0-79 are 2000-2079; others are kept.
int ExpandTwoDigitYear(int year);

// The 24-character date of the header ("Tue Mar 04 10:11:12 1997"), with the C locale's day
// and month names whatever the user's locale.
std::string FormatHeaderDate(const std::tm& local);
// The header comment and the blank line after it, CR LF ended:
// "* " + exeName + " " + versionText + " took snapshot on " + the local date of `takenAt`;
// with `hashed`, the line kHashesMarker between the two.
std::string FormatHeader(std::string_view exeName, std::string_view versionText,
                         std::time_t takenAt, bool hashed = false);
// The directory line: the text in double quotes, CR LF.
std::string FormatDirectoryLine(std::string_view directoryText);
// Appends one entry line, CR LF ended, with the hash field when `fields.hash` is set (only
// in a file whose header says so). The path must hold no double quote (the format has no
// escape for it); the caller leaves such entries out.
void AppendEntryLine(std::string& out, const EntryFields& fields);

// How a read ended. Every value but Ok and Stopped makes the load fail.
enum class ReadStatus {
    Ok,
    Stopped,     // the entry handler asked to stop
    ReadFailed,  // the byte source reported an error
    BadNumber,   // no digit where a number belongs, or a value too large for its field
    BadDate,     // an accepted line's date or time does not exist
    BadEntry,    // an accepted line's path is empty, its name offset is 0 or too large, or it
                 // does not go on from the root by names alone (".", "..", an empty name, a
                 // NUL byte, another root); or the root holds a NUL byte
    LongComment, // a comment line longer than kCommentLimit
    LongPath,    // a root or a path longer than kPathLimit
    BadHash,     // in a hashed file, an accepted line's hash field is not 64 hex digits, is
                 // followed by more text, or stands on a directory's line
};

struct ReadOptions {
    // Accept every entry line; otherwise only plain files that lie directly in the root.
    bool includeSubdirs = false;
};

// Fills `buffer` with up to `capacity` bytes: the count, 0 at the end, negative on an error.
using ByteSource = std::function<std::ptrdiff_t(char* buffer, std::size_t capacity)>;
// Takes one accepted entry; false stops the read (ReadStatus::Stopped). The path view is
// valid only during the call.
using EntryHandler = std::function<bool(const EntryFields& fields)>;

struct ReadResult {
    ReadStatus status = ReadStatus::Ok;
    // The directory line's text as a folder: with a final "/" added when the line has none
    // (unless it is empty). Its length is the root length; an entry lies in the root only
    // when its path begins with it.
    std::string root;
    bool hashed = false; // the header said the file lines carry hashes
};

// Reads a snapshot character by character as the format's reader always has: comment and
// blank lines anywhere, the first other line taken as the directory line whatever its first
// character, separators taken as one character of any value, numbers read as decimals of
// their field's width after white space (a leading minus negates modulo the width), an
// optional ",0,S" tail. Never reads past the source's end and never fails a second time.
ReadResult ReadSnapshot(const ByteSource& source, const ReadOptions& options,
                        const EntryHandler& handler);
ReadResult ReadSnapshot(std::string_view bytes, const ReadOptions& options,
                        const EntryHandler& handler);

} // namespace snapshot
