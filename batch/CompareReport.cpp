/*
 * Turns a compared pair into the words, paths, times and escaped names that the report writers
 * print, and adds pairs up into a summary. Count and StatusText sort a row by the same tests in
 * the same order (error, move, one-sided, then the difference bits), so a change to one belongs in
 * the other too. A side may be null or blank, and IsBlank treats both alike. Both public escaping
 * functions run through Escape, which shares its UTF-8 decoder with IsValidUtf8.
 */
#include "batch/CompareReport.h"

#include "engine/CompareFlags.h"
#include "platform/FileTime.h"

#include <cstdio>
#include <ctime>

namespace compare {
namespace {

// A two-sided pair with any of these bits counts as modified. CmpInside is left out, so a folder
// with that bit alone counts as identical although StatusText calls it "inside". CmpName is in,
// but has no counter of its own.
constexpr std::uint32_t kDifferenceBits = engine::CmpNewer | engine::CmpOlder | engine::CmpLarger |
                                          engine::CmpSmaller | engine::CmpAttrs | engine::CmpBytes |
                                          engine::CmpName;

// The length of the UTF-8 character at `at`, or 0 when the bytes there are no valid one
// (overlong forms, surrogates and values past U+10FFFF are not valid). `code` gets its value.
std::size_t Utf8CharacterAt(std::string_view bytes, std::size_t at, char32_t& code) {
    // The cast keeps bytes from 0x80 up positive where char is signed; the range test on the first
    // byte depends on it. `at` must lie inside `bytes`, since the first byte is read before any
    // length check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char first = byte(0);
    std::size_t length = 0;
    if (first < 0x80) {
        code = first;
        return 1;
    }
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        code = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        code = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end when a character is cut
    // short.
    if (at + length > bytes.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length: the smallest value that needs that many bytes. C0 AF decodes to 0x2F,
    // which is below 0x80, so it is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Printable as `ls -b` sees it in a UTF-8 locale: not a C0 or C1 control, not DEL.
bool IsPrintable(char32_t code) {
    return code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
}

void AppendOctal(std::string& out, unsigned char byte) {
    char text[8];
    // Three digits cover any byte (0xFF is 377), and the zero padding keeps a digit that follows
    // in the name from being read as part of the escape. 0x1B becomes \033.
    std::snprintf(text, sizeof text, "\\%03o", byte);
    out += text;
}

// Null means the byte has no short escape and Escape must decode it as UTF-8.
const char* CEscape(unsigned char byte) {
    switch (byte) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\v':
        return "\\v";
    case '\\':
        return "\\\\";
    case ' ':
        return "\\ ";
    default:
        return nullptr;
    }
}

// Prefers the left side, so a move row is named by its left file. The result can still be blank
// when neither side has an entry; callers must test it.
const ReportSide& PresentSide(const ReportRow& row) {
    return row.left.entry != nullptr && !row.left.entry->isBlank() ? row.left : row.right;
}

bool IsBlank(const ReportSide& side) {
    return side.entry == nullptr || side.entry->isBlank();
}

std::string Escape(std::string_view bytes, bool escapeSpaces) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // Without escapeSpaces these two bytes skip CEscape and are then copied as printable
        // ASCII.
        const bool plain = !escapeSpaces && (byte == ' ' || byte == '\\');
        if (const char* escape = plain ? nullptr : CEscape(byte)) {
            out += escape;
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = Utf8CharacterAt(bytes, at, code);
        if (length == 0 || !IsPrintable(code)) {
            // Only one byte is consumed, and decoding resumes at the next. For the control U+0085,
            // bytes C2 85, the first gives \302; 85 alone is then invalid and gives \205.
            AppendOctal(out, byte);
            ++at;
            continue;
        }
        out.append(bytes.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace

void ReportSummary::Count(const ReportRow& row) {
    if (row.error) {
        ++errors;
        return;
    }
    // Tested before CmpUnique, so a row that carries both bits is counted once, as moved.
    if (IsMoveRow(row)) {
        ++moved;
        return;
    }
    if ((row.flags & engine::CmpUnique) != 0) {
        ++(IsBlank(row.right) ? leftOnly : rightOnly);
        return;
    }
    if ((row.flags & kDifferenceBits) == 0) {
        ++identical;
        return;
    }
    ++modified;
    const std::uint32_t f = row.flags;
    // Each comparison adds 0 or 1, and one pair can raise several counters: newer and smaller
    // together add one to modified, newer and smaller. The six need not sum to modified.
    newer += (f & engine::CmpNewer) != 0;
    older += (f & engine::CmpOlder) != 0;
    larger += (f & engine::CmpLarger) != 0;
    smaller += (f & engine::CmpSmaller) != 0;
    attrs += (f & engine::CmpAttrs) != 0;
    bytes += (f & engine::CmpBytes) != 0;
}

std::string StatusText(const ReportRow& row) {
    if (row.error) {
        return "error";
    }
    if (IsMoveRow(row)) {
        return "moved";
    }
    if ((row.flags & engine::CmpUnique) != 0) {
        return IsBlank(row.right) ? "left-only" : "right-only";
    }
    // The table's order is the order of the words in the text, whatever the flags' values: a newer
    // and smaller entry reads "newer,smaller".
    static constexpr struct {
        std::uint32_t bit;
        const char* word;
    } kWords[] = {{engine::CmpNewer, "newer"},   {engine::CmpOlder, "older"},
                  {engine::CmpLarger, "larger"}, {engine::CmpSmaller, "smaller"},
                  {engine::CmpAttrs, "attrs"},   {engine::CmpBytes, "bytes"},
                  {engine::CmpName, "name"}};
    std::string text;
    for (const auto& word : kWords) {
        if ((row.flags & word.bit) != 0) {
            if (!text.empty()) {
                text += ',';
            }
            text += word.word;
        }
    }
    // Reached with an empty text only when no difference word applied, so a folder that differs
    // itself shows its own words instead.
    if (text.empty() && (row.flags & engine::CmpInside) != 0) {
        return "inside";
    }
    return text.empty() ? "identical" : text;
}

std::string RowPath(const ReportRow& row) {
    const ReportSide& side = PresentSide(row);
    if (IsBlank(side)) {
        return {};
    }
    std::string path(side.entry->relativePath(side.rootLength));
    if (side.entry->isDirectory()) {
        path += '/';
    }
    return path;
}

// The flag alone is not enough: with one side blank there is no second path to name, and the row
// falls through to the later tests.
bool IsMoveRow(const ReportRow& row) {
    return (row.flags & engine::CmpMoved) != 0 && !IsBlank(row.left) && !IsBlank(row.right);
}

std::string MovedRightPath(const ReportRow& row) {
    return IsMoveRow(row) ? row.right.entry->relativePath(row.right.rootLength) : std::string();
}

// Both paths get their directory slash before they are compared, so only a real difference in
// spelling is returned: "Src/" against "src/" gives "src/", equal paths give an empty string.
std::string RightPathIfOther(const ReportRow& row) {
    if (IsBlank(row.left) || IsBlank(row.right)) {
        return {};
    }
    std::string right(row.right.entry->relativePath(row.right.rootLength));
    if (row.right.entry->isDirectory()) {
        right += '/';
    }
    return right == RowPath(row) ? std::string() : right;
}

std::string ReportedRightPath(const ReportRow& row) {
    return IsMoveRow(row) ? MovedRightPath(row) : RightPathIfOther(row);
}

std::string EscapeLikeLsB(std::string_view bytes) {
    return Escape(bytes, true);
}

std::string EscapeUnprintable(std::string_view bytes) {
    return Escape(bytes, false);
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8CharacterAt(bytes, at, code);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string_view TypeWord(const engine::FileEntry& entry) {
    if (entry.isBlank()) {
        return {};
    }
    // Comes before the directory test, so an entry with both properties is reported as a link.
    if ((entry.attributes & platform::attr::SymbolicLink) != 0) {
        return "link";
    }
    return entry.isDirectory() ? "dir" : "file";
}

std::string IsoTime(const engine::FileEntry& entry, bool wholeSeconds) {
    if (entry.isBlank()) {
        return {};
    }
    const timespec time = platform::TimespecFromFileTime(entry.time);
    std::tm fields{};
    const std::time_t seconds = time.tv_sec;
    // Converts to UTC, which the closing 'Z' promises; local time here would make the text wrong.
    gmtime_r(&seconds, &fields);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    std::string out(text, length);
    if (!wholeSeconds) {
        // `text` can be reused because `out` already holds its own copy. Nine padded digits keep
        // the fraction's place value: 5000 ns is ".000005000".
        std::snprintf(text, sizeof text, ".%09ld", static_cast<long>(time.tv_nsec));
        out += text;
    }
    out += 'Z';
    return out;
}

std::string AttributeLetters(const engine::FileEntry& entry) {
    using namespace platform::attr;
    std::string letters;
    if ((entry.attributes & Archive) != 0) {
        letters += 'a';
    }
    if ((entry.attributes & Hidden) != 0) {
        letters += 'h';
    }
    if ((entry.attributes & ReadOnly) != 0) {
        letters += 'r';
    }
    if ((entry.attributes & System) != 0) {
        letters += 's';
    }
    return letters;
}

std::string ModeText(const engine::FileEntry& entry) {
    if (!entry.hasPermissions()) {
        return {};
    }
    char text[8];
    // The leading zero pads to four digits, so permission bits 0644 print as "0644" and
    // set-user-ID 04755 as "4755".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(entry.permissions()));
    return text;
}

std::string SummaryLine(const ReportSummary& s) {
    // Only a compare that looked for moves can find one.
    char movedText[32] = "";
    // 20 digits, " moved, " and the terminator need 29 of the 32 bytes.
    if (s.moved > 0) {
        std::snprintf(movedText, sizeof movedText, "%llu moved, ",
                      static_cast<unsigned long long>(s.moved));
    }
    // snprintf cuts the line at this size, so longer wording in the format needs a larger buffer.
    // The optional notes below are appended to the string and take no room here.
    char text[560];
    std::snprintf(
        text, sizeof text,
        "%llu rows reported: %llu identical, %llu modified (%llu newer, %llu older, "
        "%llu larger, %llu smaller, %llu attrs, %llu bytes), %llu left-only, "
        "%llu right-only, %s%llu error; %llu bytes compared; %.3f s",
        static_cast<unsigned long long>(s.rows), static_cast<unsigned long long>(s.identical),
        static_cast<unsigned long long>(s.modified), static_cast<unsigned long long>(s.newer),
        static_cast<unsigned long long>(s.older), static_cast<unsigned long long>(s.larger),
        static_cast<unsigned long long>(s.smaller), static_cast<unsigned long long>(s.attrs),
        static_cast<unsigned long long>(s.bytes), static_cast<unsigned long long>(s.leftOnly),
        static_cast<unsigned long long>(s.rightOnly), movedText,
        static_cast<unsigned long long>(s.errors), static_cast<unsigned long long>(s.bytesCompared),
        s.seconds);
    std::string line = text;
    if (s.notComparedByContent != 0) {
        // Never left for the reader to take as equal in bytes.
        char uncompared[96];
        std::snprintf(uncompared, sizeof uncompared, "; %llu file pairs not compared by content",
                      static_cast<unsigned long long>(s.notComparedByContent));
        line += uncompared;
    }
    if (s.manifestSide) {
        line += "; sizes and times not compared (a manifest holds none)";
    }
    if (s.permissionsNotCompared) {
        line += "; permissions not compared: a snapshot keeps none";
    }
    return line;
}

} // namespace compare
