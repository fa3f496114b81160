// The byte comparison of a fill spread over reader threads against the same fill compared
// pair after pair on the filling thread: the same rows and flags, the same lines on standard
// output and the same warnings, in the same order, also when a cancel cuts the fill short.
#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "engine/ContentsReaders.h"
#include "platform/CompilerQuirks.h"
#include "platform/FaultPlan.h"
#include "platform/Thread.h"
#include "support/TempTree.h"
#include "workers/ListBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using engine::CmpBytes;
using engine::CmpUnique;
using kestrin::test::TempTree;
using workertest::EntryDescription;
using workertest::Harness;

constexpr std::size_t kBig = 600 * 1024; // two blocks: 512 KiB, then 88 KiB

// What a pair of the fixture is, and the flags its left entry must end with.
enum class Kind {
    Equal,
    FirstBlockDiffers,
    MiddleDiffers,
    SecondBlockDiffers,
    CtrlZ,
    CtrlZDiffers,
    Unopenable,
    Unreadable,
    Empty
};

struct FixturePair {
    std::string left;
    std::string right;
    std::uint32_t flags;
};

// Everything of a fill that the byte comparison decides.
struct FillResult {
    std::vector<std::string> rows; // "left|right|left flags|right flags"
    std::string output;
    std::vector<std::string> reports;

    bool operator==(const FillResult&) const = default;
    friend void PrintTo(const FillResult& result, std::ostream* out) {
        for (const std::string& row : result.rows) {
            *out << "\n  row " << row;
        }
        *out << "\n" << result.output;
        for (const std::string& report : result.reports) {
            *out << "\n  report " << report;
        }
    }
};

KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE // strings built from numbers below
class ContentsReadersFill : public ::testing::Test {
protected:
    ContentsReadersFill() {
        h_.app.MainWnd = catcher_.handle(); // the warnings are the comparison's to check
        h_.app.CheckByteByByte = 1;
        h_.app.CheckIgnoreCtrlZ = 1;
        h_.app.CheckDateTimes = 0; // the files are made at different moments
        h_.app.CheckFileSizes = 0; // so that pairs of different lengths are read
        h_.app.LeftDir = tree_.Path("L/");
        h_.app.RightDir = tree_.Path("R/");
        h_.app.LeftRootLength = static_cast<int>(h_.app.LeftDir.size());
        h_.app.RightRootLength = static_cast<int>(h_.app.RightDir.size());
        MakePairs();
    }

    // Folders of pairs of every kind, the two-block ones only in the first, with a one-sided
    // file and a pair of folders between them.
    void MakePairs() {
        const Kind kinds[] = {Kind::Equal,
                              Kind::FirstBlockDiffers,
                              Kind::Equal,
                              Kind::CtrlZ,
                              Kind::Unopenable,
                              Kind::CtrlZDiffers,
                              Kind::Unreadable,
                              Kind::Empty,
                              Kind::SecondBlockDiffers,
                              Kind::MiddleDiffers,
                              Kind::Equal}; // an odd count: each kind falls on both sides
        std::vector<EntryDescription> left;
        std::vector<EntryDescription> right;
        for (int folder = 0; folder < 6; ++folder) {
            const std::string dir = "d" + std::to_string(folder) + "/";
            left.push_back({dir});
            right.push_back({dir});
            left.push_back({dir + "only-left", 1});
            tree_.File("L/" + dir + "only-left", "x");
            for (int i = 0; i < 40; ++i) {
                const Kind kind = kinds[i % std::size(kinds)];
                const bool big = folder == 0 && i < 18;
                const std::string rel = dir + "f" + std::to_string(100 + i);
                Add(rel, kind, big, i % 2 == 0, left, right);
            }
        }
        workertest::Fill(*h_.app.LeftEntries, {}, h_.app.LeftDir, left);
        workertest::Fill(*h_.app.RightEntries, {}, h_.app.RightDir, right);
    }

    void Add(const std::string& rel, Kind kind, bool big, bool onLeft,
             std::vector<EntryDescription>& left, std::vector<EntryDescription>& right) {
        std::string data = big ? std::string(kBig, 'k') : std::string(8192, 's');
        data[rel.size() % data.size()] = static_cast<char>(rel.back()); // not all alike
        std::string other = data;
        std::uint32_t flags = 0;
        switch (kind) {
        case Kind::Equal:
            break;
        case Kind::FirstBlockDiffers:
            other.front() = '#';
            flags = CmpBytes;
            break;
        case Kind::SecondBlockDiffers:
            other.back() = '#';
            flags = CmpBytes;
            break;
        case Kind::MiddleDiffers:
            other[other.size() / 2] = '#';
            flags = CmpBytes;
            break;
        case Kind::CtrlZ:
            other += '\x1A';
            break;
        case Kind::CtrlZDiffers:
            other.front() = '#';
            other += '\x1A';
            flags = CmpBytes;
            break;
        case Kind::Unopenable: // counts as equal, whichever side it is
            platform::ArmFaultOnPath(platform::FaultOp::Open,
                                     tree_.Path((onLeft ? "L/" : "R/") + rel), EACCES);
            other.front() = '#';
            break;
        case Kind::Unreadable:
            platform::ArmFaultOnPath(platform::FaultOp::Read,
                                     tree_.Path((onLeft ? "L/" : "R/") + rel), EIO);
            flags = CmpBytes;
            break;
        case Kind::Empty:
            data.clear();
            other.clear();
            break;
        }
        tree_.File("L/" + rel, data);
        tree_.File("R/" + rel, other);
        left.push_back({rel, data.size()});
        right.push_back({rel, other.size()});
        expected_.push_back({rel, rel, flags});
    }

    FillResult Fill(std::size_t readers) {
        const std::size_t reportsBefore = catcher_.Reports().size();
        h_.app.CancelEvent->Reset();
        testing::internal::CaptureStdout();
        workers::FillLists(h_.app, nullptr, readers);
        FillResult result;
        result.output = testing::internal::GetCapturedStdout();
        const auto left = h_.LeftRows();
        const auto right = h_.RightRows();
        EXPECT_EQ(left.size(), right.size());
        for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
            const engine::FileEntry& l = left[i].entry;
            const engine::FileEntry& r = right[i].entry;
            result.rows.push_back(
                (l.isBlank() ? "" : std::string(l.relativePath(h_.app.LeftDir.size()))) + "|" +
                (r.isBlank() ? "" : std::string(r.relativePath(h_.app.RightDir.size()))) + "|" +
                std::to_string(l.flags) + "|" + std::to_string(r.flags));
        }
        const auto& reports = catcher_.Reports();
        result.reports.assign(reports.begin() + static_cast<std::ptrdiff_t>(reportsBefore),
                              reports.end());
        return result;
    }

    // The left flags of the fixture's file rows, in row order.
    std::vector<std::string> FileRowsOf(const FillResult& result) const {
        std::vector<std::string> rows;
        for (const std::string& row : result.rows) {
            if (row.find("/f") != std::string::npos) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    std::vector<std::string> ExpectedFileRows() const {
        std::vector<std::string> rows;
        for (const FixturePair& pair : expected_) {
            rows.push_back(pair.left + "|" + pair.right + "|" + std::to_string(pair.flags) + "|" +
                           std::to_string(engine::MirrorFlags(pair.flags)));
        }
        return rows;
    }

    platform::FaultGuard guard_;
    TempTree tree_;
    enginetest::ReportCatcher catcher_;
    Harness h_;
    std::vector<FixturePair> expected_;
};
KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE

TEST_F(ContentsReadersFill, ReadersGiveTheRowsLinesAndWarningsOfOnePairAfterAnother) {
    const FillResult oneByOne = Fill(0);
    // The fixture does reach every branch: differing blocks, both open lines, both read lines.
    EXPECT_EQ(FileRowsOf(oneByOne), ExpectedFileRows());
    EXPECT_NE(oneByOne.output.find("Block of length 524288"), std::string::npos);
    EXPECT_NE(oneByOne.output.find("Block of length 90112"), std::string::npos);
    EXPECT_NE(oneByOne.output.find("Block of length 8192 in file " + tree_.Path("L/")),
              std::string::npos);
    for (const char* line : {"line 452-", "line 460-", "line 468-", "line 471-"}) {
        EXPECT_TRUE(std::any_of(
            oneByOne.reports.begin(), oneByOne.reports.end(),
            [line](const std::string& report) { return report.find(line) != std::string::npos; }))
            << line;
    }
    EXPECT_NE(
        std::find(oneByOne.rows.begin(), oneByOne.rows.end(),
                  "d3/only-left||" + std::to_string(CmpUnique) + "|" + std::to_string(CmpUnique)),
        oneByOne.rows.end());

    for (const std::size_t readers : {1u, 3u, 8u, 8u, 8u}) {
        EXPECT_EQ(Fill(readers), oneByOne) << readers << " readers";
    }
}

TEST_F(ContentsReadersFill, CancelEndsTheFillAtThePairOnePairAfterAnotherWould) {
    h_.app.ShowProgressInterval = 50;
    h_.app.ProgressDialog = &h_.sink;
    h_.sink.onText = [this](engine::ProgressLine, const std::string& text) {
        if (text == "Processed 100 entries") {
            h_.app.CancelEvent->Set();
        }
    };
    const FillResult oneByOne = Fill(0);
    ASSERT_EQ(oneByOne.rows.size(), 100u);
    for (const std::size_t readers : {1u, 8u}) {
        EXPECT_EQ(Fill(readers), oneByOne) << readers << " readers";
    }
}

// The readers of a fill take descriptor tables of their own; refused, they read through the
// shared one, and the fill is the same either way.
TEST_F(ContentsReadersFill, ReadersRefusedTheirOwnTablesGiveTheSameFill) {
    const FillResult oneByOne = Fill(0);
    for (const std::size_t readers : {1u, 3u}) {
        platform::ArmFault(platform::FaultOp::Unshare, 1, EPERM); // the first reader to start
        EXPECT_EQ(Fill(readers), oneByOne) << readers << " readers";
    }
}

TEST(ContentsReadersTables, OwnTablesAreTakenOnlyWhenAskedAndNotRefused) {
    TempTree tree;
    const std::string left = tree.File("a", std::string(5000, 'a'));
    const std::string right = tree.File("b", std::string(5000, 'a') + "b");
    struct Case {
        engine::DescriptorTables tables;
        bool refused;
        std::size_t own;
    };
    for (const Case& c : {Case{engine::DescriptorTables::Own, false, 1},
                          Case{engine::DescriptorTables::Own, true, 0},
                          Case{engine::DescriptorTables::Shared, false, 0}}) {
        const platform::FaultGuard guard;
        if (c.refused) {
            platform::ArmFault(platform::FaultOp::Unshare, 1, EPERM);
        }
        engine::ContentsReaders readers(1, false, nullptr, c.tables);
        ASSERT_EQ(readers.ReaderCount(), 1u);
        readers.Submit({left, right, 5000, 5001});
        const auto outcome = readers.TakeOldest();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->flags, CmpBytes);
        EXPECT_EQ(readers.OwnTableReaders(), platform::kOwnDescriptorTables ? c.own : 0)
            << c.refused;
    }
}

} // namespace
