/*
 * Reads and writes the text form of a snapshot: comment lines, a quoted root directory, then one
 * line for each entry. Reader takes characters from CharStream, which fetches blocks from the
 * ByteSource, and passes each accepted entry to the EntryHandler. Its steps share a single stream
 * position, so each one must leave the stream exactly where the next expects it. When writing,
 * FormatHeader comes first, then FormatDirectoryLine, then AppendEntryLine once per entry. Times
 * pass through FieldsOfFileTime and FileTimeOfFields, which share one day count.
 */
#include "snapshot/SnapshotFormat.h"

#include "engine/RelativePath.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

namespace snapshot {
namespace {

constexpr std::uint64_t kUnitsPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr int kFirstYear = 1601;
// The end of this year lies about 9.223e18 units after 1601, just below 2^63, so each accepted
// date also fits a signed 64-bit count.
constexpr int kLastYear = 30827;

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is taken to begin in March, which puts the leap day at its very end. January and
    // February therefore belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May. Adding -3 to an unsigned month wraps around and still gives the right small
    // number.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 the era is 4 and the day of the era 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras. It fills in the
// date alone; the time of day is left to the caller.
DateTimeFields CivilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before dividing by 365. Day 1460 is the leap day closing the fourth
    // year: 1460 - 1 = 1459 gives year 3, where a plain division would give 4.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    DateTimeFields fields;
    fields.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    fields.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    fields.year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 +
                                   (fields.month <= 2 ? 1 : 0));
    return fields;
}

// Comes to 134774, the days from 1601-01-01 to 1970-01-01. It shifts between the file time's day
// count and the one based on 1970.
const std::int64_t kDaysBefore1601 = -DaysFromCivil(kFirstYear, 1, 1);

// The month must already be within 1 to 12, as it indexes the table. Centuries are leap years only
// when divisible by 400: 2000 has a 29 February, 1900 has none.
int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Pads with zeros on the left and never cuts: 7 at width 2 gives "07", 12345 at width 4 stays
// "12345". The buffer has room for the 20 digits of the largest 64-bit value.
void AppendNumber(std::string& out, std::uint64_t value, int width = 0) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<int>(end - digits);
    if (length < width) {
        out.append(static_cast<std::size_t>(width - length), '0');
    }
    out.append(digits, end);
}

constexpr int kEnd = -1;
// Bytes asked of the source at a time.
constexpr std::size_t kReadBlock = 16384;

// The reader's character stream: bytes from the source, CR LF folded into LF, up to two
// characters put back, and the end remembered once reached (like a C stream's end flag).
class CharStream {
public:
    explicit CharStream(const ByteSource& source) : source_(source), buffer_(kReadBlock) {}

    int Get() {
        // Characters put back come out first, the latest one first, and are not folded a second
        // time.
        if (backCount_ > 0) {
            return back_[--backCount_];
        }
        const int c = Raw();
        if (c != '\r') {
            return c;
        }
        const int next = Raw();
        if (next == '\n') {
            return '\n';
        }
        // A CR without an LF stays a character of its own, and the one read after it is kept for
        // the next call.
        if (next != kEnd) {
            Unget(next);
        }
        return '\r';
    }

    void Unget(int c) {
        if (c != kEnd && backCount_ < back_.size()) {
            back_[backCount_++] = c;
        }
    }

    // Turns true once a read has run into the end, not when the last byte is handed out, and not
    // while a character is still put back.
    bool AtEnd() const { return atEnd_ && backCount_ == 0; }
    bool Failed() const { return failed_; }

private:
    int Raw() {
        if (position_ == length_) {
            // Once the end has been met the source is not called again.
            if (atEnd_ || !Refill()) {
                atEnd_ = true;
                return kEnd;
            }
        }
        // The cast keeps byte 0xFF at 255; as a signed char it would be -1 and pass for kEnd.
        return static_cast<unsigned char>(buffer_[position_++]);
    }

    bool Refill() {
        // A negative count means failure and zero means the end. Both stop the stream, and failed_
        // is what tells them apart afterwards.
        const std::ptrdiff_t got = source_(buffer_.data(), buffer_.size());
        if (got < 0) {
            failed_ = true;
        }
        if (got <= 0) {
            return false;
        }
        position_ = 0;
        length_ = static_cast<std::size_t>(got);
        return true;
    }

    const ByteSource& source_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    // Two places are needed: Get may fill one itself after a lone CR, and the reader may then put
    // that CR back as well.
    std::array<int, 2> back_{};
    std::size_t backCount_ = 0;
};

// The root names a folder: a directory line without the final "/" stands for the same folder
// with it, so that "/w/L" holds "/w/L/a.txt" and never "/w/Lx/a.txt". An empty root names
// nothing, and no entry lies in it.
void MakeFolderRoot(std::string& root) {
    if (!root.empty() && root.back() != '/') {
        root.push_back('/');
    }
}

// The path goes on from the root folder by names alone, so that acting on the entry never
// reaches outside the side: it begins with the root, and the rest holds no empty, "." or ".."
// name and no NUL byte.
bool LiesInRoot(std::string_view path, std::string_view root) {
    return path.starts_with(root) && engine::IsInsideRelativePath(path.substr(root.size()));
}

// kEnd is neither a space nor a digit, so loops that run on these two tests stop at the end of the
// stream.
bool IsSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

class Reader {
public:
    Reader(const ByteSource& source, const ReadOptions& options, const EntryHandler& handler)
        : in_(source), options_(options), handler_(handler) {}

    ReadResult Run() {
        ReadResult result;
        result.status = ReadAll(result.root);
        result.hashed = hashed_;
        // To ReadAll a failed read looks like an ordinary end, so an Ok is corrected here;
        // otherwise a half-read snapshot would pass for a whole one. Entries handed over before
        // the failure have already reached the handler.
        if (result.status == ReadStatus::Ok && in_.Failed()) {
            result.status = ReadStatus::ReadFailed;
        }
        return result;
    }

private:
    ReadStatus ReadAll(std::string& root) {
        int c = in_.Get();
        // Only the header, before the directory line, can say that the lines carry hashes.
        lookForMarker_ = true;
        if (!SkipComments(c)) {
            return ReadStatus::LongComment;
        }
        lookForMarker_ = false;
        // The character held is the opening quote, whatever it is.
        if (!ReadQuoted(root)) {
            return ReadStatus::LongPath;
        }
        // The system would end the side's directory at the NUL byte, elsewhere than shown.
        if (root.find('\0') != std::string::npos) {
            return ReadStatus::BadEntry;
        }
        MakeFolderRoot(root);
        // These two reads drop the closing quote and the line end, CR LF counting as one
        // character. A file that stops here has a root and no entries, which is accepted.
        in_.Get();
        in_.Get();
        if (in_.AtEnd()) {
            return ReadStatus::Ok;
        }
        for (;;) {
            c = in_.Get();
            if (!SkipComments(c)) {
                return ReadStatus::LongComment;
            }
            if (c == kEnd) {
                return ReadStatus::Ok;
            }
            const ReadStatus line = ReadEntryLine(root);
            if (line != ReadStatus::Ok) {
                return line;
            }
            const int next = in_.Get();
            if (next == kEnd) {
                return ReadStatus::Ok;
            }
            in_.Unget(next);
        }
    }

    // Skips comment and blank lines; `c` is the character held, and ends as the first
    // character of the next other line (or the end).
    bool SkipComments(int& c) {
        while (c == '*' || c == ' ' || c == '\n') {
            // A blank line is the newline already held, so there is nothing more of it to skip.
            if (c != '\n' && !SkipCommentLine(c)) {
                return false;
            }
            c = in_.Get();
        }
        return true;
    }

    // The rest of a comment line whose first character `first` has been read.
    bool SkipCommentLine(int first) {
        std::size_t length = 1;
        if (lookForMarker_) {
            comment_.assign(1, static_cast<char>(first));
        }
        for (int c = in_.Get(); c != '\n' && c != kEnd; c = in_.Get()) {
            // The count includes the first character but not the newline, so a comment of exactly
            // kCommentLimit characters still passes.
            if (++length > kCommentLimit) {
                return false;
            }
            if (lookForMarker_) {
                comment_.push_back(static_cast<char>(c));
            }
        }
        // The whole line must equal the marker; a longer comment that merely contains it does not
        // switch hashes on.
        if (lookForMarker_ && comment_ == kHashesMarker) {
            hashed_ = true;
        }
        return true;
    }

    void SkipLine() {
        for (int c = in_.Get(); c != '\n' && c != kEnd; c = in_.Get()) {
        }
    }

    // Every character up to the next double quote, which stays unread.
    bool ReadQuoted(std::string& text) {
        text.clear();
        for (int c = in_.Get(); c != kEnd; c = in_.Get()) {
            if (c == '"') {
                in_.Unget(c);
                return true;
            }
            // Tested after the quote, so a text of exactly kPathLimit characters is accepted when
            // the quote follows at once.
            if (text.size() == kPathLimit) {
                return false;
            }
            text.push_back(static_cast<char>(c));
        }
        // The end of the stream also answers true. An entry path cut off there is then refused as
        // BadNumber, since no name offset follows.
        return true;
    }

    // An unsigned decimal of at most `max`, after white space; a leading minus negates it
    // modulo max + 1. The character after the digits stays unread.
    bool ReadNumber(std::uint64_t max, std::uint64_t& value) {
        int c = in_.Get();
        while (IsSpace(c)) {
            c = in_.Get();
        }
        bool negative = false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            c = in_.Get();
        }
        if (!IsDigit(c)) {
            return false;
        }
        value = 0;
        for (; IsDigit(c); c = in_.Get()) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, so the value cannot overflow. With max 65535 and 6553
            // read so far, digit 5 passes, as (65535 - 5) / 10 is 6553; digit 6 gives 6552 and is
            // refused.
            if (value > (max - digit) / 10) {
                return false;
            }
            value = value * 10 + digit;
        }
        in_.Unget(c);
        // With max 65535, "-1" becomes 65535. Zero is left out because the formula would turn it
        // into max + 1.
        if (negative && value != 0) {
            value = max - value + 1;
        }
        return true;
    }

    template <typename T> bool ReadField(T& field) {
        std::uint64_t value = 0;
        // The inner cast is needed for narrow types: ~ works on int, and the cast brings the
        // result back to the largest T, 65535 for 16 bits.
        if (!ReadNumber(static_cast<std::uint64_t>(static_cast<T>(~T{0})), value)) {
            return false;
        }
        field = static_cast<T>(value);
        return true;
    }

    // One entry line whose opening quote has been read.
    ReadStatus ReadEntryLine(const std::string& root) {
        const std::size_t rootLength = root.size();
        if (!ReadQuoted(path_)) {
            return ReadStatus::LongPath;
        }
        // Drops the closing quote and the comma. Separators between the fields are skipped by
        // position, whatever character stands there.
        in_.Get();
        in_.Get();
        std::uint16_t nameOffset = 0;
        std::uint64_t size = 0;
        std::uint16_t date[6] = {};
        std::uint32_t attributes = 0;
        if (!ReadField(nameOffset)) {
            return ReadStatus::BadNumber;
        }
        in_.Get();
        if (!ReadField(size)) {
            return ReadStatus::BadNumber;
        }
        for (std::uint16_t& part : date) {
            in_.Get();
            if (!ReadField(part)) {
                return ReadStatus::BadNumber;
            }
        }
        const DateTimeFields when{
            ExpandTwoDigitYear(date[0]), date[1], date[2], date[3], date[4], date[5]};
        platform::FileTime time = 0;
        // The result is kept and judged later, so an entry the options leave out does not make the
        // file fail over its date.
        const bool dateValid = FileTimeOfFields(when, time);
        in_.Get();
        if (!ReadField(attributes)) {
            return ReadStatus::BadNumber;
        }
        // Without subfolders, only files directly in the root are kept. For root "/w/L/" of length
        // 5, "/w/L/a.txt" has name offset 5 and stays, while "/w/L/s/b.txt" has 7 and is skipped.
        // This relies on the root ending with "/".
        const bool accepted = options_.includeSubdirs ||
                              (nameOffset == rootLength && (attributes & kDirectoryAttribute) == 0);
        if (!accepted) {
            SkipLine();
            return ReadStatus::Ok;
        }
        bool marked = false;
        bool hasHash = false;
        if (!ReadTail(marked, hasHash)) {
            return ReadStatus::BadNumber;
        }
        // A hash on a folder entry is refused even when its digits are well formed.
        if (hasHash && (!ReadHash() || (attributes & kDirectoryAttribute) != 0)) {
            return ReadStatus::BadHash;
        }
        if (!dateValid) {
            return ReadStatus::BadDate;
        }
        // The name must start inside the path and have at least one character, and the path must
        // lie below the root before the handler sees it.
        if (path_.empty() || nameOffset == 0 || nameOffset >= path_.size() ||
            !LiesInRoot(path_, root)) {
            return ReadStatus::BadEntry;
        }
        // The hash pointer leads to the reader's own hash_, which the next hashed line overwrites;
        // a handler that keeps the hash has to copy it.
        const EntryFields fields{
            path_, nameOffset, size, time, attributes, marked, hasHash ? &hash_ : nullptr};
        return handler_(fields) ? ReadStatus::Ok : ReadStatus::Stopped;
    }

    // ",0,S" after the attributes, each part optional; the character after it is dropped,
    // unless the file carries hashes and it is the comma before one (`hasHash`).
    bool ReadTail(bool& marked, bool& hasHash) {
        int c = in_.Get();
        if (c == ',') {
            std::uint32_t reserved = 0;
            if (!ReadField(reserved)) {
                return false;
            }
            c = in_.Get();
            if (c == ',') {
                c = in_.Get();
            }
        }
        if (c == 'S' || c == 's' || c == 'N' || c == 'n') {
            marked = c == 'S' || c == 's';
            // The read stands first in the condition so that the character is taken in either
            // case. After ",0,S" it is normally the newline, which leaves hasHash false.
            hasHash = in_.Get() == ',' && hashed_;
        }
        return true;
    }

    // The 64 hex digits after the comma, then the line's end.
    bool ReadHash() {
        char digits[engine::ContentHash::kHexDigits];
        for (char& digit : digits) {
            const int c = in_.Get();
            if (c == kEnd) {
                return false;
            }
            digit = static_cast<char>(c);
        }
        // A 65th digit is found here, where the line must end, so a longer hash is refused and not
        // cut short.
        const int end = in_.Get();
        return (end == '\n' || end == kEnd) &&
               engine::ParseContentHash(std::string_view(digits, sizeof digits), hash_);
    }

    CharStream in_;
    // The options and the handler are held by reference, as is the source in CharStream, so the
    // caller's objects must outlive the reader. ReadSnapshot meets this by running it within one
    // expression.
    const ReadOptions& options_;
    const EntryHandler& handler_;
    std::string path_;
    std::string comment_;
    bool lookForMarker_ = false;
    bool hashed_ = false;
    engine::ContentHash hash_;
};

} // namespace

DateTimeFields FieldsOfFileTime(platform::FileTime time) {
    // Fractions of a second are cut off, so a time written to a snapshot comes back rounded down
    // to the whole second. Time 0 gives 1601-01-01 00:00:00.
    const auto seconds = static_cast<std::int64_t>(time / kUnitsPerSecond);
    const std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t ofDay = seconds % kSecondsPerDay;
    DateTimeFields fields = CivilFromDays(days - kDaysBefore1601);
    fields.hour = static_cast<int>(ofDay / 3600);
    fields.minute = static_cast<int>(ofDay / 60 % 60);
    fields.second = static_cast<int>(ofDay % 60);
    return fields;
}

bool FileTimeOfFields(const DateTimeFields& f, platform::FileTime& time) {
    // The month is checked before DaysInMonth is called, which would otherwise index outside its
    // table. On a refused date `time` is left untouched.
    if (f.year < kFirstYear || f.year > kLastYear || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > DaysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
        f.minute > 59 || f.second < 0 || f.second > 59) {
        return false;
    }
    const std::int64_t days =
        DaysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) +
        kDaysBefore1601;
    const std::int64_t seconds = days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
    time = static_cast<platform::FileTime>(seconds) * kUnitsPerSecond;
    return true;
}

int ExpandTwoDigitYear(int year) {
    if (year >= 100) {
        return year;
    }
    year += 1900;
    // Two-digit years fall within 1980 to 2079: 80 gives 1980, 99 gives 1999, 0 gives 2000 and 79
    // gives 2079.
    return year < 1980 ? year + 100 : year;
}

std::string FormatHeaderDate(const std::tm& local) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // The names come from the fixed tables, so the text does not change with the locale, and the
    // remainders keep both indexes inside them.
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d",
                  kDays[static_cast<unsigned>(local.tm_wday) % 7],
                  kMonths[static_cast<unsigned>(local.tm_mon) % 12], local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, local.tm_year + 1900);
    return text;
}

std::string FormatHeader(std::string_view exeName, std::string_view versionText,
                         std::time_t takenAt, bool hashed) {
    std::tm local{};
    localtime_r(&takenAt, &local);
    std::string header = "* ";
    header.append(exeName).append(" ").append(versionText).append(" took snapshot on ");
    header += FormatHeaderDate(local);
    header += "\r\n";
    if (hashed) {
        // The marker stands on a line of its own ahead of the directory line, the one place where
        // the reader looks for it.
        header.append(kHashesMarker).append("\r\n");
    }
    header += "\r\n";
    return header;
}

std::string FormatDirectoryLine(std::string_view directoryText) {
    std::string line = "\"";
    line.append(directoryText).append("\"\r\n");
    return line;
}

// A line looks like "/w/L/a.txt",5,120,2024/03/09,07:05:00,32,0,N with the path in quotes. Order
// and separators must match ReadEntryLine, which finds the fields by position.
void AppendEntryLine(std::string& out, const EntryFields& fields) {
    const DateTimeFields when = FieldsOfFileTime(fields.time);
    out += '"';
    out.append(fields.path);
    out += "\",";
    AppendNumber(out, fields.nameOffset);
    out += ',';
    AppendNumber(out, fields.size);
    out += ',';
    AppendNumber(out, static_cast<std::uint64_t>(when.year), 4);
    out += '/';
    AppendNumber(out, static_cast<std::uint64_t>(when.month), 2);
    out += '/';
    AppendNumber(out, static_cast<std::uint64_t>(when.day), 2);
    out += ',';
    AppendNumber(out, static_cast<std::uint64_t>(when.hour), 2);
    out += ':';
    AppendNumber(out, static_cast<std::uint64_t>(when.minute), 2);
    out += ':';
    AppendNumber(out, static_cast<std::uint64_t>(when.second), 2);
    out += ',';
    AppendNumber(out, fields.attributes);
    // The 0 fills the place of the number that ReadTail reads and drops.
    out += fields.marked ? ",0,S" : ",0,N";
    // A hash is read back only if the header was written with `hashed` set; without the marker
    // line ReadTail does not report one.
    if (fields.hash != nullptr) {
        out += ',';
        engine::AppendContentHash(out, *fields.hash);
    }
    out += "\r\n";
}

ReadResult ReadSnapshot(const ByteSource& source, const ReadOptions& options,
                        const EntryHandler& handler) {
    return Reader(source, options, handler).Run();
}

ReadResult ReadSnapshot(std::string_view bytes, const ReadOptions& options,
                        const EntryHandler& handler) {
    // Each call copies the next piece and shortens the local view `bytes`; the caller's data is
    // not changed. When nothing is left the count is 0, which the stream takes as the end.
    const ByteSource source = [&bytes](char* buffer, std::size_t capacity) {
        const std::size_t count = std::min(capacity, bytes.size());
        std::copy_n(bytes.data(), count, buffer);
        bytes.remove_prefix(count);
        return static_cast<std::ptrdiff_t>(count);
    };
    return ReadSnapshot(source, options, handler);
}

} // namespace snapshot
