/*
 * Writes each row to the stream at once as one CSV record, after a header that the constructor
 * puts out. Row builds the record in a reused buffer from the shared helpers, with AppendSide
 * adding the four fields of each side. The summary is not written; End only flushes.
 */
#include "batch/CompareReport.h"

namespace compare {
namespace {

// The order here must match the order in which Row appends its fields.
constexpr const char* kHeader = "status,path,left_type,left_size,left_mtime,left_attrs,"
                                "right_type,right_size,right_mtime,right_attrs,right_path";
constexpr const char* kModesHeader = ",left_mode,right_mode";

// RFC 4180: a field with a comma, a double quote or a line break is quoted, and its double
// quotes doubled; records end with CR LF. Paths are written as their bytes.
void AppendField(std::string& out, std::string_view field) {
    // Plain and empty fields go out unquoted; a"b becomes "a""b".
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

// Each field brings its own leading comma, so a blank side still gives four empty fields and later
// columns stay in place.
void AppendSide(std::string& out, const ReportSide& side) {
    // Stands in for a null entry, so the code below needs no null checks.
    static const engine::FileEntry kBlank;
    const engine::FileEntry& entry = side.entry != nullptr ? *side.entry : kBlank;
    out += ',';
    out.append(TypeWord(entry));
    out += ',';
    // The size needs its own blank test, or a missing side would print a number; IsoTime makes
    // that test itself.
    if (!entry.isBlank() && !side.noSizeOrTime) {
        out += std::to_string(entry.size);
    }
    out += ',';
    if (!side.noSizeOrTime) {
        out += IsoTime(entry, side.wholeSeconds);
    }
    out += ',';
    out += AttributeLetters(entry);
}

class CsvWriter : public ReportWriter {
public:
    CsvWriter(std::FILE* out, ReportColumns columns) : out_(out), columns_(columns) {
        // Written on construction, so a comparison without rows still yields a header.
        std::fputs(kHeader, out_);
        std::fputs(columns_.modes ? kModesHeader : "", out_);
        std::fputs("\r\n", out_);
    }

    void Row(const ReportRow& row) override {
        record_.clear();
        AppendField(record_, StatusText(row)); // "newer,smaller" holds a comma
        record_ += ',';
        AppendField(record_, RowPath(row));
        AppendSide(record_, row.left);
        AppendSide(record_, row.right);
        record_ += ',';
        AppendField(record_, ReportedRightPath(row)); // empty where nothing moved or was respelled
        // The optional columns come last, which leaves the positions of the others unchanged.
        if (columns_.modes) {
            for (const ReportSide* side : {&row.left, &row.right}) {
                record_ += ',';
                record_ += side->entry != nullptr ? ModeText(*side->entry) : std::string();
            }
        }
        record_ += "\r\n";
        std::fwrite(record_.data(), 1, record_.size(), out_);
    }

    // Pushes buffered data out, so that a late write error can show in ferror().
    void End(const ReportSummary&) override { std::fflush(out_); }

private:
    std::FILE* out_;
    ReportColumns columns_;
    std::string record_;
};

} // namespace

std::unique_ptr<ReportWriter> MakeCsvWriter(std::FILE* out) {
    return MakeCsvWriter(out, ReportColumns{});
}

std::unique_ptr<ReportWriter> MakeCsvWriter(std::FILE* out, ReportColumns columns) {
    return std::make_unique<CsvWriter>(out, columns);
}

} // namespace compare
