// Names spelled differently and folders that hold differences: one table of trees, each
// compared by the window's list building (the flags of its rows) and by `kestrin --compare`
// run as a program (the statuses, right_path and exit code of its CSV report), so that the
// two never drift apart.

#include "engine/CompareFlags.h"
#include "support/TempTree.h"
#include "workers/ListBuilder.h"
#include "workers/WorkersTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using engine::CmpInside;
using engine::CmpName;
using engine::CmpNameIgnored;
using engine::CmpUnique;
using kestrin::test::TempTree;

// One row in list order: the relative paths ("" for none, "/" after a folder), the left
// entry's flags in the window, the batch compare's status.
struct RuleRow {
    std::string left;
    std::string right;
    std::uint32_t flags;
    std::string status;
};

struct RuleCase {
    const char* name;
    std::vector<std::string> left; // relative paths, "/" after a folder
    std::vector<std::string> right;
    bool ignoreSpelling;
    bool recursive;
    std::vector<RuleRow> rows;
    int exitCode;
};

const std::string kNfc = "caf\u00e9.txt";
const std::string kNfd = "cafe\u0301.txt";

const RuleCase kRuleCases[] = {
    {"CaseOnly",
     {"Photo.JPG"},
     {"photo.jpg"},
     false,
     false,
     {{"Photo.JPG", "photo.jpg", CmpName, "name"}},
     1},
    {"CaseOnlyIgnored",
     {"Photo.JPG"},
     {"photo.jpg"},
     true,
     false,
     {{"Photo.JPG", "photo.jpg", CmpNameIgnored, "identical"}},
     0},
    {"NfcAgainstNfd", {kNfc}, {kNfd}, false, false, {{kNfc, kNfd, CmpName, "name"}}, 1},
    {"NfdAgainstNfcIgnored",
     {kNfd},
     {kNfc},
     true,
     false,
     {{kNfd, kNfc, CmpNameIgnored, "identical"}},
     0},
    // A byte that is no UTF-8 leaves the name as it is: its two spellings are two names.
    {"NotUtf8IsNotNormalised",
     {"x\xff\u00e9"},
     {"x\xff"
      "e\u0301"},
     false,
     false,
     {{"",
       "x\xff"
       "e\u0301",
       CmpUnique, "right-only"},
      {"x\xff\u00e9", "", CmpUnique, "left-only"}},
     1},
    {"FolderHoldsALeftOnlyFileThreeLevelsDown",
     {"z.txt", "a/", "a/b/", "a/b/c/", "a/b/c/new.txt", "a/b/c/same.txt"},
     {"z.txt", "a/", "a/b/", "a/b/c/", "a/b/c/same.txt"},
     false,
     true,
     {{"z.txt", "z.txt", 0, "identical"},
      {"a/", "a/", CmpInside, "inside"},
      {"a/b/", "a/b/", CmpInside, "inside"},
      {"a/b/c/", "a/b/c/", CmpInside, "inside"},
      {"a/b/c/new.txt", "", CmpUnique, "left-only"},
      {"a/b/c/same.txt", "a/b/c/same.txt", 0, "identical"}},
     1},
    // Without subdirectories nothing below a folder is listed, so none is marked.
    {"NonRecursiveSetsNoFlag",
     {"z.txt", "a/", "a/b/", "a/b/c/", "a/b/c/new.txt"},
     {"z.txt", "a/", "a/b/", "a/b/c/"},
     false,
     false,
     {{"z.txt", "z.txt", 0, "identical"}, {"a/", "a/", 0, "identical"}},
     0},
    {"IgnoredSpellingBelowIsNoDifference",
     {"d/", "d/Photo.JPG"},
     {"d/", "d/photo.jpg"},
     true,
     true,
     {{"d/", "d/", 0, "identical"}, {"d/Photo.JPG", "d/photo.jpg", CmpNameIgnored, "identical"}},
     0},
    // The folder's own spelling is its status; the star shows in the lists all the same.
    {"SpelledFolderHoldsASpelledFile",
     {"Docs/", "Docs/" + kNfc},
     {"docs/", "docs/" + kNfd},
     false,
     true,
     {{"Docs/", "docs/", CmpName | CmpInside, "name"},
      {"Docs/" + kNfc, "docs/" + kNfd, CmpName, "name"}},
     1},
};

std::string WithoutSlash(const std::string& path) {
    return path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
}

bool IsTopLevel(const std::string& path) {
    return WithoutSlash(path).find('/') == std::string::npos;
}

void Build(TempTree& tree, const std::string& side, const std::vector<std::string>& paths) {
    tree.Dir(side);
    for (const std::string& path : paths) {
        if (path.ends_with('/')) {
            tree.Dir(side + "/" + path);
            continue;
        }
        tree.File(side + "/" + path, "0123456789");
        const timespec time{1700000000, 0};
        tree.SetTimes(side + "/" + path, time, time);
    }
}

// The window's rows: the same entries as a scan finds them (all of them, or the top level
// alone when subdirectories are not included), built by the list building.
std::vector<RuleRow> WindowRows(const RuleCase& c) {
    workertest::Harness h;
    h.app.SortMode = 8289; // what the batch compare takes without stored settings
    h.app.IncludeSubdirs = c.recursive ? 1 : 0;
    h.app.IgnoreNameSpelling = c.ignoreSpelling ? 1 : 0;
    const engine::SortOrder order{engine::SortMode::FilesFirst, engine::SortDirection::Ascending};
    const auto listed = [&c](const std::vector<std::string>& paths) {
        std::vector<workertest::EntryDescription> specs;
        for (const std::string& path : paths) {
            if (c.recursive || IsTopLevel(path)) {
                specs.push_back({path, path.ends_with('/') ? 0u : 10u, workertest::kTime});
            }
        }
        return specs;
    };
    workertest::Fill(*h.app.LeftEntries, order, "/L/", listed(c.left));
    workertest::Fill(*h.app.RightEntries, order, "/R/", listed(c.right));
    workers::FillLists(h.app, nullptr);
    const auto left = h.LeftRows();
    const auto right = h.RightRows();
    EXPECT_EQ(left.size(), right.size());
    std::vector<RuleRow> rows;
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        const auto shown = [](const engine::FileEntry& entry) {
            return entry.isBlank() ? std::string()
                                   : entry.relativePath(3) + (entry.isDirectory() ? "/" : "");
        };
        EXPECT_EQ(right[i].entry.flags, engine::MirrorFlags(left[i].entry.flags));
        rows.push_back({shown(left[i].entry), shown(right[i].entry), left[i].entry.flags, {}});
    }
    return rows;
}

struct BatchRun {
    int exitCode = -1;
    std::vector<std::vector<std::string>> records; // status, path, ..., right_path
};

// The report's paths hold no comma, quote or line break: a record is its fields split at
// the commas.
BatchRun RunBatch(const RuleCase& c, const TempTree& tree) {
    QStringList arguments{"--compare", "--no-settings", "--show=all", "--format=csv"};
    if (c.recursive) {
        arguments << "-r";
    }
    if (c.ignoreSpelling) {
        arguments << "--ignore-name-spelling";
    }
    arguments << QString::fromStdString(tree.Path("left"))
              << QString::fromStdString(tree.Path("right"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRIN_BINARY), arguments);
    BatchRun run;
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "the batch compare did not end";
        return run;
    }
    run.exitCode = process.exitCode();
    std::istringstream lines(process.readAllStandardOutput().toStdString());
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ',');) {
            fields.push_back(field);
        }
        if (line.ends_with(',')) {
            fields.emplace_back();
        }
        run.records.push_back(fields);
    }
    return run;
}

class SpellingAndInsideTable : public testing::TestWithParam<RuleCase> {};

TEST_P(SpellingAndInsideTable, WindowAndBatchCompareAgree) {
    const RuleCase& c = GetParam();
    const std::vector<RuleRow> window = WindowRows(c);
    ASSERT_EQ(window.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        SCOPED_TRACE("window row " + std::to_string(i));
        EXPECT_EQ(window[i].left, c.rows[i].left);
        EXPECT_EQ(window[i].right, c.rows[i].right);
        EXPECT_EQ(window[i].flags, c.rows[i].flags) << std::hex << window[i].flags;
    }

    TempTree tree;
    Build(tree, "left", c.left);
    Build(tree, "right", c.right);
    const BatchRun batch = RunBatch(c, tree);
    EXPECT_EQ(batch.exitCode, c.exitCode);
    ASSERT_EQ(batch.records.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        SCOPED_TRACE("report row " + std::to_string(i));
        const RuleRow& row = c.rows[i];
        ASSERT_EQ(batch.records[i].size(), 11u);
        EXPECT_EQ(batch.records[i][0], row.status);
        EXPECT_EQ(batch.records[i][1], row.left.empty() ? row.right : row.left);
        const bool spelledOtherwise =
            !row.left.empty() && !row.right.empty() && row.left != row.right;
        EXPECT_EQ(batch.records[i][10], spelledOtherwise ? row.right : std::string());
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, SpellingAndInsideTable, testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder rows wait for what lies below them however the walk meets it: before them
// (descending), after them with other rows between ("a b" and "a-x" sort between "a" and
// "a/..."), or anywhere (by date or size).
TEST(InsideFlag, EverySortOrderMarksTheSameFolders) {
    const std::vector<std::string> common = {
        "a/",    "a/b/", "a/b/c/", "a/b/c/same.txt", "a b/",       "a b/x", "a-x/",
        "a-x/y", "a/q/", "a/q/z",  "same/",          "same/s.txt", "last/", "last/n"};
    std::vector<std::string> left = common;
    left.push_back("a/b/c/new.txt");
    left.push_back("last/only");
    const std::vector<std::string> marked = {"a", "a/b", "a/b/c", "last"};
    for (const int mode : {8288, 8289, 8290, 8291}) {
        for (const int direction : {0, 1}) {
            SCOPED_TRACE("sort mode " + std::to_string(mode) + ", direction " +
                         std::to_string(direction));
            workertest::Harness h;
            h.app.SortMode = mode;
            h.app.SortDirection = direction;
            h.app.IncludeSubdirs = 1;
            const engine::SortOrder order{static_cast<engine::SortMode>(mode),
                                          static_cast<engine::SortDirection>(direction)};
            const auto specs = [](const std::vector<std::string>& paths) {
                std::vector<workertest::EntryDescription> out;
                for (const std::string& path : paths) {
                    out.push_back({path, path.ends_with('/') ? 0u : 10u, workertest::kTime});
                }
                return out;
            };
            workertest::Fill(*h.app.LeftEntries, order, "/L/", specs(left));
            workertest::Fill(*h.app.RightEntries, order, "/R/", specs(common));
            workers::FillLists(h.app, nullptr);
            std::vector<std::string> flagged;
            for (const engine::Row& row : h.LeftRows()) {
                if ((row.entry.flags & CmpInside) != 0) {
                    flagged.push_back(row.entry.relativePath(3));
                }
            }
            std::sort(flagged.begin(), flagged.end());
            EXPECT_EQ(flagged, marked);
            EXPECT_EQ(h.app.InsideRowCount.load(), marked.size());
        }
    }
}

} // namespace
