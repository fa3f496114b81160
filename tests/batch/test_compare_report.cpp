// The batch compare's reports and command line, without a process: each writer's output read
// back by an independent reader (Qt's JSON parser per line, a small RFC 4180 reader), the
// ls -b escaping, the HTML page's folding, and the parser's refusals.

#include "batch/CompareCommandLine.h"
#include "batch/CompareReport.h"
#include "core/OutcomeColors.h"
#include "engine/CompareFlags.h"
#include "platform/FileTime.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace compare;

// The length of the prefix that File puts before each relative path. Rows pass it on as the root
// length, so the two must change together, or the reports cut the paths at the wrong place.
constexpr std::size_t kRoot = 5; // "/l/r/"

// The time gets 1234567 ticks of 100 ns on top of the whole second, which is 0.1234567 s. So
// 1700000000 has to read back as 22:13:20.123456700, and a writer that drops or rounds the
// fraction is noticed.
engine::FileEntry File(const std::string& relative, std::uint64_t size, std::int64_t unixSeconds,
                       std::uint32_t attributes = platform::attr::Archive) {
    const std::string path = "/l/r/" + relative;
    return engine::FileEntry(path, engine::FileEntry::NameOffsetOf(path), size, attributes,
                             platform::FileTimeFromUnixSeconds(unixSeconds) + 1234567);
}

// The rows every format is tried on: names with a comma, a quote, a line break, a space, a
// byte that is no UTF-8, a folder and one-sided entries.
struct Fixture {
    // Declared before the lists because their initialisers copy it, and members are initialised in
    // order of declaration. An entry left as constructed stands for the missing side of a row.
    engine::FileEntry blank;
    std::vector<engine::FileEntry> lefts{
        File("plain.txt", 10, 1700000000),
        File("a,b \"q\".txt", 3, 1700000000),
        File("line\nbreak", 7, 1700000000),
        File("bad\xff.bin", 1, 1700000000),
        File("sub", 0, 1700000000, platform::attr::Directory),
        blank,
        File("old name.txt", 5, 1700000000),
    };
    std::vector<engine::FileEntry> rights{
        File("plain.txt", 12, 1600000000),
        blank,
        File("line\nbreak", 7, 1700000000),
        File("bad\xff.bin", 1, 1700000000),
        File("sub", 0, 1700000000, platform::attr::Directory),
        File("sub/only right", 4, 1700000000, platform::attr::Archive | platform::attr::ReadOnly),
        File("new dir/new name.txt", 5, 1700000000), // where the one above moved to
    };
    // One value per row, matched with lefts and rights by index. The values are set by hand and
    // not worked out from the entries, so a new row needs its flags here as well.
    std::vector<std::uint32_t> flags{engine::CmpNewer | engine::CmpSmaller,
                                     engine::CmpUnique,
                                     engine::CmpBytes,
                                     0,
                                     0,
                                     engine::CmpUnique,
                                     engine::CmpUnique | engine::CmpMoved};
    bool rightIsManifest = false;

    // The row points into the lists and copies no entry, so it is good only while the fixture
    // lives and its lists stay unchanged. All three lists need an element at i, though size() asks
    // lefts alone.
    ReportRow Row(std::size_t i) const {
        ReportRow row;
        row.left = {&lefts[i], kRoot, false};
        row.right = {&rights[i], kRoot, false, rightIsManifest};
        row.flags = flags[i];
        return row;
    }
    std::size_t size() const { return lefts.size(); }
};

// Runs one writer over the whole fixture and returns what it wrote. The parameter is a plain
// function pointer, so a test that has to pass roots or colours wraps the call in a lambda without
// captures.
std::string Write(std::unique_ptr<ReportWriter> (*make)(std::FILE*), const Fixture& fixture) {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    {
        // The inner block ends the writer's life before the stream is closed, so that nothing it
        // might still write on destruction goes to a closed stream.
        std::unique_ptr<ReportWriter> writer = make(out);
        ReportSummary summary;
        for (std::size_t i = 0; i < fixture.size(); ++i) {
            summary.Count(fixture.Row(i));
            // Count is given the row, but the number of rows is kept by the caller. Without this
            // line the summary's "rows" would not come to 7.
            ++summary.rows;
            writer->Row(fixture.Row(i));
        }
        writer->End(summary);
    }
    std::fclose(out);
    // open_memstream sets the buffer and the length for good only at fclose, hence the order. The
    // length is passed so that a zero byte would not cut the text short, and the buffer is the
    // caller's to free.
    std::string text(buffer, length);
    std::free(buffer);
    return text;
}

// RFC 4180, read independently of the writer: quoted fields may hold commas, doubled quotes
// and line breaks; records end with CR LF.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote is one quote character and a single one ends the
            // quoting. The field "a,b ""q"".txt" thus reads as a,b "q".txt, its comma kept. The
            // second quote is skipped, or it would be taken for the end.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only CR LF outside quotes ends a record. A bare line feed falls through to the last
            // branch and joins the field, so a writer that ended its lines with LF alone would
            // leave an open record for the check after the loop.
            record.push_back(field);
            field.clear();
            records.push_back(record);
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quoted field";
    EXPECT_TRUE(field.empty() && record.empty()) << "last record without CR LF";
    return records;
}

TEST(CompareReport, CsvReadsBackFieldForField) {
    const Fixture fixture;
    const auto records = ReadCsv(Write(MakeCsvWriter, fixture));
    // One record more than the fixture has rows, for the header. From here on record i + 1 belongs
    // to row i.
    ASSERT_EQ(records.size(), fixture.size() + 1);
    EXPECT_EQ(records[0],
              (std::vector<std::string>{"status", "path", "left_type", "left_size", "left_mtime",
                                        "left_attrs", "right_type", "right_size", "right_mtime",
                                        "right_attrs", "right_path"}));
    for (std::size_t i = 0; i < fixture.size(); ++i) {
        // Stops the test on a short record, since the lines below index up to column 10.
        ASSERT_EQ(records[i + 1].size(), 11u) << "row " << i;
        // The expected value comes from the report's own helper, so this shows only that the
        // column agrees with it. The literal right_path values further down pin what the helper
        // returns.
        EXPECT_EQ(records[i + 1][10], ReportedRightPath(fixture.Row(i)))
            << "a move's other path, or the other spelling; else empty";
        EXPECT_EQ(records[i + 1][1], RowPath(fixture.Row(i)));
    }
    // The status holds a comma itself, so this passes only if the writer quotes the field;
    // unquoted it would split in two and shift the columns.
    EXPECT_EQ(records[1][0], "newer,smaller");
    EXPECT_EQ(records[1][3], "10");
    EXPECT_EQ(records[1][4], "2023-11-14T22:13:20.123456700Z");
    EXPECT_EQ(records[1][7], "12");
    EXPECT_EQ(records[2][0], "left-only");
    EXPECT_EQ(records[2][6], "");
    EXPECT_EQ(records[5][0], "identical");
    EXPECT_EQ(records[5][1], "sub/");
    EXPECT_EQ(records[5][2], "dir");
    // The left side is blank, so the path column takes the right entry's path. The right_path
    // column then stays empty, as there is no second path to tell.
    EXPECT_EQ(records[6][0], "right-only");
    EXPECT_EQ(records[6][9], "ar");
    EXPECT_EQ(records[6][10], "");
    // CmpMoved decides over the CmpUnique set with it: the row is neither left-only nor
    // right-only, and both paths are reported.
    EXPECT_EQ(records[7][0], "moved");
    EXPECT_EQ(records[7][1], "old name.txt");
    EXPECT_EQ(records[7][10], "new dir/new name.txt");
}

// With the permission check on, CSV and JSON end each row with both sides' modes in octal,
// empty (null) for a missing side or one without permission bits (a snapshot's).
TEST(CompareReport, ModesInOctalWhenPermissionsAreChecked) {
    // Builds an entry with permission bits, which File does not pass. The time is 0 because only
    // the mode columns are looked at.
    const auto withMode = [](const std::string& relative, std::uint16_t mode) {
        const std::string path = "/l/r/" + relative;
        return engine::FileEntry(path, engine::FileEntry::NameOffsetOf(path), 1,
                                 platform::attr::Archive, 0, nullptr, mode);
    };
    const engine::FileEntry left = withMode("x", 04755);
    // The text has at least four digits, so 0644 keeps its leading zero, while 04755 fills all
    // four with its set-user-ID bit.
    EXPECT_EQ(ModeText(withMode("y", 0644)), "0644");
    const engine::FileEntry snapshotRight = File("x", 1, 1700000000);
    const engine::FileEntry blank;
    ReportRow pair;
    pair.left = {&left, kRoot, false};
    pair.right = {&snapshotRight, kRoot, true};
    ReportRow leftOnly;
    leftOnly.left = pair.left;
    leftOnly.right = {&blank, kRoot, false};
    leftOnly.flags = engine::CmpUnique;
    // Does the work of Write for writers that take ReportColumns, and feeds them the two rows of
    // this test. It is generic because each caller hands in a lambda of its own type.
    const auto write = [&](auto make) {
        char* buffer = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&buffer, &length);
        {
            auto writer = make(out, ReportColumns{true});
            writer->Row(pair);
            writer->Row(leftOnly);
            writer->End(ReportSummary{});
        }
        std::fclose(out);
        std::string text(buffer, length);
        std::free(buffer);
        return text;
    };
    const auto records = ReadCsv(
        write([](std::FILE* out, ReportColumns columns) { return MakeCsvWriter(out, columns); }));
    ASSERT_EQ(records.size(), 3u);
    // The mode columns are taken from the end of the record, so the check holds whatever number of
    // columns comes before them.
    EXPECT_EQ(std::vector<std::string>(records[0].end() - 2, records[0].end()),
              (std::vector<std::string>{"left_mode", "right_mode"}));
    EXPECT_EQ(std::vector<std::string>(records[1].end() - 2, records[1].end()),
              (std::vector<std::string>{"4755", ""}));
    EXPECT_EQ(records[2].back(), "");
    const std::string json =
        write([](std::FILE* out, ReportColumns columns) { return MakeJsonWriter(out, columns); });
    // The first line is the object of the first row, the pair; the rest of the text would make the
    // parser fail, as it accepts one document only.
    const QJsonObject first =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.substr(0, json.find('\n'))))
            .object();
    EXPECT_EQ(first.value("left_mode").toString(), "4755");
    // QJsonObject::value gives an undefined value for a key that is not there, and isNull is false
    // for that. The check thus demands the key with an explicit null, not just its absence.
    EXPECT_TRUE(first.value("right_mode").isNull());
}

TEST(CompareReport, JsonLinesParseOneObjectPerRowThenTheSummary) {
    const Fixture fixture;
    const std::string text = Write(MakeJsonWriter, fixture);
    const QList<QByteArray> lines = QByteArray::fromStdString(text).split('\n');
    // Seven rows, the summary and the empty piece after the last line feed make nine. A raw line
    // feed from the name in row 2 would make it ten, so this also shows that the writer escapes
    // it.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(fixture.size() + 2)); // the last is empty
    EXPECT_TRUE(lines.last().isEmpty());
    for (std::size_t i = 0; i < fixture.size(); ++i) {
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(lines[static_cast<qsizetype>(i)], &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[static_cast<qsizetype>(i)].data();
        const QJsonObject object = document.object();
        for (const char* key : {"status", "left_type", "left_size", "left_mtime", "left_attrs",
                                "right_type", "right_size", "right_mtime", "right_attrs"}) {
            // The keys must be there even for a missing side, whose values are null, so that a
            // reader finds the same fields on each row.
            EXPECT_TRUE(object.contains(key)) << key;
        }
        const std::string path = RowPath(fixture.Row(i));
        if (object.contains("path")) {
            EXPECT_EQ(object["path"].toString().toStdString(), path);
        } else {
            // Not UTF-8: the bytes, one number each.
            std::string bytes;
            for (const QJsonValue& value : object["path_bytes"].toArray()) {
                bytes += static_cast<char>(value.toInt());
            }
            EXPECT_EQ(bytes, path);
            // Row 3, with the byte 0xff, is the one row allowed to come without "path". Its number
            // 255 is cast back to char to rebuild the name.
            EXPECT_EQ(i, 3u);
        }
    }
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first["left_size"].toInt(), 10);
    EXPECT_TRUE(QJsonDocument::fromJson(lines[1]).object()["right_type"].isNull());
    EXPECT_TRUE(QJsonDocument::fromJson(lines[1]).object()["right_path"].isNull());
    const QJsonObject moved = QJsonDocument::fromJson(lines[6]).object();
    EXPECT_EQ(moved["status"].toString(), "moved");
    EXPECT_EQ(moved["right_path"].toString(), "new dir/new name.txt");
    const QJsonObject summary =
        QJsonDocument::fromJson(lines[static_cast<qsizetype>(fixture.size())])
            .object()["summary"]
            .toObject();
    // Rows 3 and 4 are identical, 0 and 2 modified, 1 left-only, 5 right-only and 6 moved: each
    // row is counted once, and the five counts add up to the seven rows.
    EXPECT_EQ(summary["identical"].toInt(), 2);
    EXPECT_EQ(summary["modified"].toInt(), 2);
    EXPECT_EQ(summary["left-only"].toInt(), 1);
    EXPECT_EQ(summary["right-only"].toInt(), 1);
    EXPECT_EQ(summary["moved"].toInt(), 1);
    EXPECT_EQ(summary["rows"].toInt(), 7);
    EXPECT_TRUE(summary.contains("bytes_compared"));
    EXPECT_TRUE(summary.contains("seconds"));
}

TEST(CompareReport, TextIsOneLinePerRowWithTheStatusFirst) {
    const Fixture fixture;
    const std::string text = Write(MakeTextWriter, fixture);
    // The text is compared whole, so a header or a summary line added to this format would fail
    // the test. A space in a name is escaped, which leaves the plain space after the status and
    // those around the arrow as separators.
    EXPECT_EQ(text, "newer,smaller plain.txt\n"
                    "left-only a,b\\ \"q\".txt\n"
                    "bytes line\\nbreak\n"
                    "identical bad\\377.bin\n"
                    "identical sub/\n"
                    "right-only sub/only\\ right\n"
                    "moved old\\ name.txt -> new\\ dir/new\\ name.txt\n");
}

TEST(CompareReport, EscapesAsLsBDoes) {
    struct Case {
        const char* name;
        // An escaped byte becomes three octal digits: 0xff is 3*64 + 7*8 + 7, hence \377. Being
        // decodable is not enough to be kept: U+0085 is valid UTF-8 but a control character, and
        // the overlong pair C0 AF is not valid at all.
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain", "a.txt", "a.txt"},
        {"space", "a b", "a\\ b"},
        {"backslash", "b\\x", "b\\\\x"},
        {"tab and newline", "t\tn\n", "t\\tn\\n"},
        {"control byte",
         "\x01"
         "c",
         "\\001c"},
        {"delete", "\x7f", "\\177"},
        {"invalid UTF-8", "\xff\xfe", "\\377\\376"},
        {"printable UTF-8 kept", "\xc3\xa9", "\xc3\xa9"},
        {"overlong form", "\xc0\xaf", "\\300\\257"},
        {"C1 control", "\xc2\x85", "\\302\\205"},
        {"quotes and globs kept", "q\"'?*#~", "q\"'?*#~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeLikeLsB(c.bytes), c.shown) << c.name;
    }
}

// A ColorRef keeps red in its lowest byte, whereas CSS writes red first, so the bytes are taken
// from the low end up: 0x123456 becomes #563412. Eight characters hold the hash sign, six digits
// and the final zero.
std::string HexOf(platform::ColorRef color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF,
                  (color >> 16) & 0xFF);
    return text;
}

// Makes a page of one folder and rows - 1 files in it, all left-only. The folder counts as a row,
// and rows must be at least 1, since rows - 1 would wrap round at 0.
std::string Html(std::size_t rows) {
    std::vector<engine::FileEntry> lefts;
    lefts.push_back(File("dir", 0, 1700000000, platform::attr::Directory));
    for (std::size_t i = 0; i < rows - 1; ++i) {
        lefts.push_back(File("dir/f" + std::to_string(i), i, 1700000000));
    }
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    {
        auto writer = MakeHtmlWriter(out, {"/l/r/", "/other/<x>/", ""}, OutcomeColors{});
        ReportSummary summary;
        const engine::FileEntry blank;
        // The list is complete before the first row takes the address of an element; adding to it
        // later could move the entries.
        for (const engine::FileEntry& left : lefts) {
            ReportRow row;
            row.left = {&left, kRoot, false};
            row.right = {&blank, 0, false};
            row.flags = engine::CmpUnique;
            summary.Count(row);
            ++summary.rows;
            writer->Row(row);
        }
        writer->End(summary);
    }
    std::fclose(out);
    std::string text(buffer, length);
    std::free(buffer);
    return text;
}

std::size_t Occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    // The search goes on one character after the last hit, not after the whole word, so
    // overlapping hits would be counted too.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

TEST(CompareReport, HtmlFoldsFoldersAboveTenThousandRows) {
    const std::string small = Html(3);
    // One folder gives one foldable block, and at three rows it starts open. The counts of
    // "<details>" further down do not include this open form, as the closing bracket has to follow
    // the word directly.
    EXPECT_EQ(Occurrences(small, "<details open>"), 1u);
    EXPECT_EQ(Occurrences(small, "</details>"), 1u);
    EXPECT_NE(small.find("&lt;x&gt;"), std::string::npos) << "names are escaped";
    EXPECT_EQ(small.find("<x>"), std::string::npos);
    // Self-contained: nothing is fetched from elsewhere.
    for (const char* external : {"src=", "href=", "@import", "url("}) {
        EXPECT_EQ(small.find(external), std::string::npos) << external;
    }
    EXPECT_NE(small.find("</html>"), std::string::npos);

    // The missing side is filled as the lists fill it, and only the statuses the report holds
    // get a filter button, each saying whether it is pressed.
    EXPECT_NE(small.find(".x{background:" + HexOf(outcome::MissingFill(0xFFFFFF, 0)) + "}"),
              std::string::npos);
    // Each of the three rows lacks its right side, and a missing side takes three filled cells.
    EXPECT_EQ(Occurrences(small, "<i class=x></i>"), 3u * 3u);
    EXPECT_EQ(Occurrences(small, "<button "), 1u);
    EXPECT_NE(small.find("<button type=button aria-pressed=true data-c=left-only>"),
              std::string::npos);

    // The limit itself still belongs to the open form: one row more closes the folder, while
    // exactly kHtmlFoldAbove rows leave no closed block in the page.
    const std::string large = Html(static_cast<std::size_t>(kHtmlFoldAbove) + 1);
    EXPECT_EQ(Occurrences(large, "<details open>"), 0u);
    EXPECT_EQ(Occurrences(large, "<details>"), 1u);
    EXPECT_EQ(Html(static_cast<std::size_t>(kHtmlFoldAbove)).find("<details>"), std::string::npos);
}

TEST(CompareReport, HtmlShowsAMoveOnceWithBothPathsInTheMovedColour) {
    const std::string page = Write(
        [](std::FILE* out) {
            return MakeHtmlWriter(out, {"/l/r/", "/other/", ""}, OutcomeColors{});
        },
        Fixture{});
    EXPECT_NE(page.find(".M{"), std::string::npos);
    EXPECT_EQ(Occurrences(page, "<i class=M"), 2u) << "both names of the one row";
    // The angle brackets on both sides make sure that the path fills its element alone and is not
    // split at the slash.
    EXPECT_NE(page.find(">new dir/new name.txt<"), std::string::npos) << "the right path whole";
    EXPECT_NE(page.find("data-c=moved>"), std::string::npos);
}

// A sha256sum manifest's entries have no size and no time (the reader leaves them 0, which
// would print as 1601): the reports leave those cells empty, as for a missing side, while the
// live side's show.
TEST(CompareReport, AManifestSideShowsNoSizeOrTime) {
    // Size, time and mode bits are left at nothing; only the name and the attributes tell anything
    // about the entry.
    const auto listed = [](const std::string& relative, std::uint32_t attributes) {
        const std::string path = "/l/r/" + relative;
        return engine::FileEntry(path, engine::FileEntry::NameOffsetOf(path), 0, attributes, 0);
    };
    Fixture fixture;
    // The three lists are replaced together and with equal lengths, because Row reads the same
    // index from each. This has to happen before a row is taken, as rows point into them.
    fixture.lefts = {File("a.txt", 10, 1700000000), fixture.blank,
                     File("sub", 0, 1700000000, platform::attr::Directory)};
    fixture.rights = {listed("a.txt", platform::attr::Archive),
                      listed("b.txt", platform::attr::Archive),
                      listed("sub", platform::attr::Directory)};
    fixture.flags = {0, engine::CmpUnique, 0};
    fixture.rightIsManifest = true;

    const auto csv = ReadCsv(Write(MakeCsvWriter, fixture));
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[1][3], "10");
    EXPECT_EQ(csv[1][4], "2023-11-14T22:13:20.123456700Z");
    for (std::size_t i = 1; i < csv.size(); ++i) {
        EXPECT_EQ(csv[i][7], "") << "right_size of row " << i;
        EXPECT_EQ(csv[i][8], "") << "right_mtime of row " << i;
    }
    // The type is still reported, because it comes from the attributes. This tells a listed entry
    // from a missing side, whose type is empty too.
    EXPECT_EQ(csv[2][6], "file");

    const QList<QByteArray> json =
        QByteArray::fromStdString(Write(MakeJsonWriter, fixture)).split('\n');
    ASSERT_GE(json.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        // The object is const on purpose for the checks below: reading an absent key from a const
        // object gives undefined, which is not null, whereas the non-const operator would insert a
        // null and hide the absence.
        const QJsonObject object = QJsonDocument::fromJson(json[i]).object();
        EXPECT_TRUE(object["right_size"].isNull()) << json[i].data();
        EXPECT_TRUE(object["right_mtime"].isNull()) << json[i].data();
        EXPECT_FALSE(object["right_type"].isNull()) << json[i].data();
    }
    EXPECT_EQ(QJsonDocument::fromJson(json[0]).object()["left_size"].toInt(), 10);

    const std::string page = Write(
        [](std::FILE* out) {
            return MakeHtmlWriter(out, {"/l/r/", "/m/", ""}, OutcomeColors{});
        },
        fixture);
    EXPECT_EQ(page.find("1601-"), std::string::npos);
    // One pair of empty cells for each of the three rows. The missing left side of b.txt adds
    // none, since a missing side's cells carry another class.
    EXPECT_EQ(Occurrences(page, "<i class=\"s\"></i><i></i>"), 3u) << "the right side's cells";
    EXPECT_NE(page.find("<i class=\"s\">10</i><i>2023-11-14 22:13:20</i>"), std::string::npos);
}

TEST(CompareCommandLine, ReadsGnuStyleOptions) {
    CompareRequest request;
    std::string error;
    // Covers the ways to write an option: two short letters in one argument, a value after an
    // equals sign, and a value as the next argument. A lone "-" is an operand, not an option.
    ASSERT_TRUE(ParseCompareCommandLine({"-rq", "--bytes", "--show=left-only", "--format", "json",
                                         "-o", "out.json", "--exclude=*.bak,.git/", "left", "-"},
                                        request, error))
        << error;
    EXPECT_TRUE(request.recursive);
    EXPECT_TRUE(request.quiet);
    EXPECT_TRUE(request.checks.bytes);
    EXPECT_EQ(request.show, ShowMode::LeftOnly);
    EXPECT_EQ(request.format, ReportFormat::Json);
    EXPECT_EQ(request.output, "out.json");
    EXPECT_EQ(request.excludeMasks, "*.bak,.git/");
    // No --include was given, so this is the default mask. The exclude list above it arrives as
    // one string, its comma still in it.
    EXPECT_EQ(request.includeMasks, "*.*");
    EXPECT_EQ(request.left, "left");
    EXPECT_EQ(request.right, "-");
}

// A name in another code page, or one that begins with a byte-order mark, is still a name of
// the file system: it reaches the side, and the messages, byte for byte.
TEST(CompareCommandLine, KeepsEveryByteOfAnArgument) {
    CompareRequest request;
    std::string error;
    // The byte 0xe9 by itself is no valid UTF-8, so a detour through a Unicode string would
    // replace it, and a decoder might swallow the three mark bytes before "right".
    ASSERT_TRUE(ParseCompareCommandLine({"--exclude=\xe9t\xe9", "caf\xe9", "\xef\xbb\xbfright"},
                                        request, error))
        << error;
    EXPECT_EQ(request.left, "caf\xe9");
    EXPECT_EQ(request.right, "\xef\xbb\xbfright");
    EXPECT_EQ(request.excludeMasks, "\xe9t\xe9");

    EXPECT_FALSE(ParseCompareCommandLine({"--show=\xe9", "a", "b"}, request, error));
    // A refused value is quoted in the message with its raw byte, so the user sees the argument as
    // it was typed.
    EXPECT_NE(error.find("'\xe9'"), std::string::npos) << error;
    EXPECT_FALSE(ParseCompareCommandLine({"--f\xc3\xa9", "a", "b"}, request, error));
    EXPECT_NE(error.find("f\xc3\xa9"), std::string::npos) << error;
}

TEST(CompareCommandLine, RefusesWhatItCannotRun) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        // A part of the message, not all of it, so the wording around it may change while the
        // offending argument or the allowed values must stay.
        const char* reason;
    } cases[] = {
        {"unknown option", {"--bogus", "a", "b"}, "bogus"},
        {"no operand", {"-r"}, "missing"},
        {"one operand", {"a"}, "missing operand RIGHT"},
        {"three operands", {"a", "b", "c"}, "extra operand 'c'"},
        {"two standard inputs", {"-", "-"}, "standard input"},
        {"bad view", {"--show=some", "a", "b"}, "invalid --show value 'some' (one of: different,"},
        {"bad format",
         {"--format=xml", "a", "b"},
         "invalid --format value 'xml' (one of: text, csv, json, html)"},
        {"option without value", {"a", "b", "--output"}, "output"},
    };
    for (const auto& c : cases) {
        // Request and message are new for each case, so that no text left from an earlier refusal
        // can satisfy the search.
        CompareRequest request;
        std::string error;
        EXPECT_FALSE(ParseCompareCommandLine(c.arguments, request, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(CompareCommandLine, HelpNamesEveryOptionAndExitCode) {
    const std::string help = CompareUsageText("kestrin");
    for (const char* word : {"--recursive",
                             "--bytes",
                             "--include",
                             "--exclude",
                             "--ignore-times",
                             "--ignore-sizes",
                             "--ignore-attributes",
                             "--fat-2s",
                             "--no-settings",
                             "--show",
                             "--format",
                             "--output",
                             "--progress",
                             "--quiet",
                             "--verbose",
                             "--moves",
                             "--help",
                             "--version",
                             "0 if",
                             "1 if",
                             "2 on",
                             "a.b.txt",
                             "name/"}) {
        // Only the presence of each piece is checked, so a new option goes unnoticed here until it
        // is added to the list.
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

} // namespace
