#include "engine/PairSink.h"

#include "engine/KesDiskOps.h"
#include "platform/ErrorReport.h"
#include "platform/TextFormat.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace engine {
namespace {

// The byte comparison's warnings keep the module and lines its error log has always named.
constexpr std::string_view kModule = "KesDiskOps";
constexpr int kLineOpenLeft = 452;
constexpr int kLineOpenRight = 460;
constexpr int kLineReadLeft = 468;
constexpr int kLineReadRight = 471;

int ReportLine(const PairNotice& notice) {
    const bool left = notice.side == PairSide::Left;
    if (notice.kind == PairNotice::Kind::CannotOpen) {
        return left ? kLineOpenLeft : kLineOpenRight;
    }
    return left ? kLineReadLeft : kLineReadRight;
}

} // namespace

std::string NoticeText(const PairNotice& notice) {
    switch (notice.kind) {
    case PairNotice::Kind::CannotOpen:
        return platform::Format(CKesDiskOps::kUnableToOpenFormat, notice.path.c_str());
    case PairNotice::Kind::CannotRead:
        return notice.path;
    case PairNotice::Kind::BlocksDiffer:
        break;
    }
    return platform::Format(CKesDiskOps::kBlockMismatchFormat, static_cast<int>(notice.length),
                            notice.path.c_str(), static_cast<int>(notice.otherLength),
                            notice.otherPath.c_str());
}

void TellNotice(const PairNotice& notice, platform::WindowHandle reportWindow) {
    const std::string text = NoticeText(notice);
    if (notice.kind == PairNotice::Kind::BlocksDiffer) {
        // One fwrite per line, so that no other writer's text lands inside it.
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    ReportEvent(SeverityWarning, notice.code, reportWindow, text, kModule, ReportLine(notice));
}

void ListPairSink::TakePairs(std::vector<RowPair> pairs) {
    std::vector<RowSlot> left;
    std::vector<RowSlot> right;
    left.reserve(pairs.size());
    right.reserve(pairs.size());
    for (const RowPair& pair : pairs) {
        left.push_back(pair.left);
        right.push_back(pair.right);
    }
    // Both halves of a batch leave together, so the two lists never differ by more than the
    // batch that is on its way.
    if (left_ != nullptr) {
        left_->AppendSetRows(std::move(left));
    }
    if (right_ != nullptr) {
        right_->AppendSetRows(std::move(right));
    }
}

void ListPairSink::TakeNotice(const PairNotice& notice) {
    TellNotice(notice, reportWindow_);
}

} // namespace engine
