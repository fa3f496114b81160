/*
 * Writes a compare report as JSON, one object to a line: first the rows, then a closing object
 * that holds the summary. A caller gets a writer from one of the factories, calls Row for each
 * pair to be shown and End once after the last. Each line is put together in a string by the
 * Append helpers and handed to the stream in one fwrite. The helpers differ in who writes the
 * comma between members, so their order in Row and End matters.
 */
#include "batch/CompareReport.h"
#include "platform/CompilerQuirks.h"

#include <cstdio>

namespace compare {
namespace {

// Bytes from 0x20 up are copied as they are, so the result is valid JSON only when the text is
// UTF-8; AppendPath checks that before it calls this.
void AppendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        // Through a signed char, the bytes of a multi-byte character would be negative and pass
        // the test for control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendKey(std::string& out, std::string_view key) {
    AppendString(out, key);
    out += ':';
}

// A path that is not valid UTF-8 cannot be a JSON string: it goes as its byte values, under
// the key with "_bytes" after it.
void AppendPath(std::string& out, std::string_view path, const std::string& key = "path") {
    // A reader has to look for both keys: the name "a" followed by byte 0xff comes out as
    // "path_bytes":[97,255].
    if (IsValidUtf8(path)) {
        AppendKey(out, key);
        AppendString(out, path);
        return;
    }
    AppendKey(out, key + "_bytes");
    out += '[';
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        // Without the cast, byte 255 would be written as -1 where char is signed.
        out += std::to_string(static_cast<unsigned char>(path[i]));
    }
    out += ']';
}

// Where the right side holds the row's file under another path (a move); null otherwise.
void AppendRightPath(std::string& out, const ReportRow& row) {
    const std::string right = ReportedRightPath(row);
    if (right.empty()) {
        AppendKey(out, "right_path");
        out += "null";
        return;
    }
    AppendPath(out, right, "right_path");
}

// A missing side has null values, so that every object has the same keys; so have a
// manifest's size and time.
void AppendSide(std::string& out, std::string_view prefix, const ReportSide& side) {
    const std::string p(prefix);
    const bool blank = side.entry == nullptr || side.entry->isBlank();
    // Puts the comma before its member, so AppendSide can only follow a member already written. On
    // a blank side the value is ignored.
    const auto text = [&](std::string_view key, std::string_view value) {
        out += ',';
        AppendKey(out, p + std::string(key));
        if (blank) {
            out += "null";
        } else {
            AppendString(out, value);
        }
    };
    if (blank) {
        for (const char* key : {"type", "size", "mtime", "attrs"}) {
            text(key, {});
        }
        return;
    }
    const engine::FileEntry& entry = *side.entry;
    text("type", TypeWord(entry));
    out += ',';
    AppendKey(out, p + "size");
    // The number goes unquoted, unlike the time, which is a string.
    out += side.noSizeOrTime ? "null" : std::to_string(entry.size);
    out += ',';
    AppendKey(out, p + "mtime");
    if (side.noSizeOrTime) {
        out += "null";
    } else {
        AppendString(out, IsoTime(entry, side.wholeSeconds));
    }
    text("attrs", AttributeLetters(entry));
}

// The mode as an octal string ("0755"), or null where the side has no entry or no
// permission bits (a snapshot side).
void AppendMode(std::string& out, std::string_view key, const ReportSide& side) {
    const std::string mode = side.entry != nullptr ? ModeText(*side.entry) : std::string();
    out += ',';
    AppendKey(out, key);
    if (mode.empty()) {
        out += "null";
    } else {
        AppendString(out, mode);
    }
}

// Ends with a comma, unlike AppendSide and AppendMode, so another member must follow.
void AppendCount(std::string& out, std::string_view key, std::uint64_t value) {
    AppendKey(out, key);
    out += std::to_string(value);
    out += ',';
}

class JsonWriter : public ReportWriter {
public:
    JsonWriter(std::FILE* out, ReportColumns columns) : out_(out), columns_(columns) {}

    void Row(const ReportRow& row) override {
        KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
        line_ = "{";
        KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
        AppendKey(line_, "status");
        AppendString(line_, StatusText(row));
        line_ += ',';
        AppendPath(line_, RowPath(row));
        AppendSide(line_, "left_", row.left);
        AppendSide(line_, "right_", row.right);
        // AppendRightPath writes no comma of its own.
        line_ += ',';
        AppendRightPath(line_, row);
        // The columns are fixed for the writer's life, so either all rows have the mode keys or
        // none has.
        if (columns_.modes) {
            AppendMode(line_, "left_mode", row.left);
            AppendMode(line_, "right_mode", row.right);
        }
        line_ += "}\n";
        // The result is not looked at here: a failed write stays in the stream's error flag, which
        // ReportOutput::Commit tests.
        std::fwrite(line_.data(), 1, line_.size(), out_);
    }

    void End(const ReportSummary& s) override {
        std::string line = "{\"summary\":{";
        AppendCount(line, "identical", s.identical);
        AppendCount(line, "modified", s.modified);
        AppendCount(line, "newer", s.newer);
        AppendCount(line, "older", s.older);
        AppendCount(line, "larger", s.larger);
        AppendCount(line, "smaller", s.smaller);
        AppendCount(line, "attrs", s.attrs);
        AppendCount(line, "bytes", s.bytes);
        AppendCount(line, "left-only", s.leftOnly);
        AppendCount(line, "right-only", s.rightOnly);
        AppendCount(line, "moved", s.moved);
        AppendCount(line, "error", s.errors);
        AppendCount(line, "rows", s.rows);
        AppendCount(line, "bytes_compared", s.bytesCompared);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", s.seconds);
        // Comes last because it closes the list without a comma after the counts.
        AppendKey(line, "seconds");
        line += seconds;
        line += "}}\n";
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }

private:
    // Not owned: the writer flushes it in End but never closes it, so it must outlive the writer.
    std::FILE* out_;
    ReportColumns columns_;
    // Kept between rows so that its buffer can be used again; Row starts it afresh each time.
    std::string line_;
};

} // namespace

std::unique_ptr<ReportWriter> MakeJsonWriter(std::FILE* out) {
    return MakeJsonWriter(out, ReportColumns{});
}

std::unique_ptr<ReportWriter> MakeJsonWriter(std::FILE* out, ReportColumns columns) {
    return std::make_unique<JsonWriter>(out, columns);
}

} // namespace compare
