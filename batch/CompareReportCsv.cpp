#include "batch/CompareReport.h"

namespace compare {
namespace {

constexpr const char* kHeader = "status,path,left_type,left_size,left_mtime,left_attrs,"
                                "right_type,right_size,right_mtime,right_attrs,right_path\r\n";

// RFC 4180: a field with a comma, a double quote or a line break is quoted, and its double
// quotes doubled; records end with CR LF. Paths are written as their bytes.
void AppendField(std::string& out, std::string_view field) {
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

void AppendSide(std::string& out, const ReportSide& side) {
    static const engine::FileEntry kBlank;
    const engine::FileEntry& entry = side.entry != nullptr ? *side.entry : kBlank;
    out += ',';
    out.append(TypeWord(entry));
    out += ',';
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
    explicit CsvWriter(std::FILE* out) : out_(out) { std::fputs(kHeader, out_); }

    void Row(const ReportRow& row) override {
        record_.clear();
        AppendField(record_, StatusText(row)); // "newer,smaller" holds a comma
        record_ += ',';
        AppendField(record_, RowPath(row));
        AppendSide(record_, row.left);
        AppendSide(record_, row.right);
        record_ += ',';
        AppendField(record_, ReportedRightPath(row)); // empty where nothing moved or was respelled
        record_ += "\r\n";
        std::fwrite(record_.data(), 1, record_.size(), out_);
    }

    void End(const ReportSummary&) override { std::fflush(out_); }

private:
    std::FILE* out_;
    std::string record_;
};

} // namespace

std::unique_ptr<ReportWriter> MakeCsvWriter(std::FILE* out) {
    return std::make_unique<CsvWriter>(out);
}

} // namespace compare
