#include "batch/CompareReport.h"

namespace compare {
namespace {

// "status path" per row: the escaped path holds no space and no line break, so the first
// space ends the status and each row is one line; a move is "moved LEFT -> RIGHT". The summary goes
// to standard error.
class TextWriter : public ReportWriter {
public:
    explicit TextWriter(std::FILE* out) : out_(out) {}

    void Row(const ReportRow& row) override {
        line_ = StatusText(row);
        line_ += ' ';
        line_ += EscapeLikeLsB(RowPath(row));
        if (IsMoveRow(row)) {
            line_ += " -> ";
            line_ += EscapeLikeLsB(MovedRightPath(row));
        }
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), out_);
    }

    void End(const ReportSummary&) override { std::fflush(out_); }

private:
    std::FILE* out_;
    std::string line_;
};

} // namespace

std::unique_ptr<ReportWriter> MakeTextWriter(std::FILE* out) {
    return std::make_unique<TextWriter>(out);
}

} // namespace compare
