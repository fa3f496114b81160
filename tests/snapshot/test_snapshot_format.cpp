/*
 * Tests the snapshot text format in both directions: reading it, writing it, and converting its
 * dates. A table of whole snapshot texts goes through ReadText, which hands the text to
 * ReadSnapshot and turns the accepted entries into strings with Summary, so that a case only has
 * to compare a status and a list of strings. The constants ahead of the table are the pieces its
 * texts and expected strings are joined from. Separate tests cover what the table can't express:
 * the root and hashed flag of the result, the writer's output, a handler that stops, a source that
 * fails, and input arriving byte by byte.
 */
#include "snapshot/SnapshotFormat.h"
#include "support/TempTree.h"

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kestrin::test::FileContents;
using snapshot::ReadStatus;

// One accepted entry as "path|offset|size|yyyy-mm-dd hh:mm:ss|attributes", and "|hash"
// when it has one.
std::string Summary(const snapshot::EntryFields& fields) {
    // File times count in steps of 100 nanoseconds, but the summary stops at whole seconds, so two
    // entries that differ by less than a second can look the same here.
    const snapshot::DateTimeFields t = snapshot::FieldsOfFileTime(fields.time);
    char when[32];
    // A four-digit year gives 19 characters and a five-digit one 20, so both fit with the closing
    // NUL. The widths are minimums that pad with zeros: month 3 prints as "03".
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    std::string summary = std::string(fields.path) + "|" + std::to_string(fields.nameOffset) + "|" +
                          std::to_string(fields.size) + "|" + when + "|" +
                          std::to_string(fields.attributes);
    // The hash column is left out altogether when there is no hash, so an entry that wrongly
    // gained or lost its hash can't compare equal to the expected string.
    if (fields.hash != nullptr) {
        summary += '|';
        engine::AppendContentHash(summary, *fields.hash);
    }
    return summary;
}

// What one read gave: the reader's own result and the summaries of the entries in the order the
// handler received them. The comparisons rely on that order.
struct Read {
    snapshot::ReadResult result;
    std::vector<std::string> entries;
};

// Runs the reader over a text held in memory. The handler copies each entry into a string of its
// own and returns true, so a read through here is never ended by the handler.
Read ReadText(const std::string& text, bool includeSubdirs) {
    Read read;
    read.result = snapshot::ReadSnapshot(text, snapshot::ReadOptions{includeSubdirs},
                                         [&read](const snapshot::EntryFields& fields) {
                                             read.entries.push_back(Summary(fields));
                                             return true;
                                         });
    return read;
}

// These constants are initialized from top to bottom when the program starts. One that is built
// from others, such as kExample or the case table, has to stay below them, or it would be joined
// from strings that don't exist yet.
const std::string kHeader =
    "* KESTRIN Version 1.0.2.6 took snapshot on Tue Mar 04 10:11:12 1997\r\n\r\n";
// The root's text is 8 characters long with its final slash. An entry directly in the root
// therefore has the name offset 8, and one further down has a larger offset.
const std::string kRoot = "\"C:/DATA/\"\r\n";
// After the quoted path come the name offset, size, date, time, attributes, a reserved number and
// a mark. Here the name README.TXT starts at character 8 of the path, right behind the root.
const std::string kReadme = "\"C:/DATA/README.TXT\",8,1234,1997/03/01,09:05:00,32,0,N\r\n";
// Stands at the root level like the file above, yet it is expected only when subdirectories are
// included.
const std::string kSub = "\"C:/DATA/SUB\",8,0,1997/02/11,18:00:02,16,0,S\r\n";
// "C:/DATA/SUB/" has 12 characters, so the name offset is 12. That is beyond the root's 8, and the
// line is passed over when subdirectories are not included.
const std::string kPlan = "\"C:/DATA/SUB/PLAN.DOC\",12,4096,1996/12/24,23:59:58,33,0,N\r\n";
const std::string kExample = kHeader + kRoot + kReadme + kSub + kPlan;

const std::string kReadmeEntry = "C:/DATA/README.TXT|8|1234|1997-03-01 09:05:00|32";
const std::string kSubEntry = "C:/DATA/SUB|8|0|1997-02-11 18:00:02|16";
const std::string kPlanEntry = "C:/DATA/SUB/PLAN.DOC|12|4096|1996-12-24 23:59:58|33";

// A root-level file line with the given fields after the path.
std::string Line(const std::string& rest) {
    // The path has 9 characters and its name starts at 8, so a test can break the name offset
    // alone: 0 leaves no folder before the name, and 9 points to the end of the path, where no
    // name is left. Both must give BadEntry.
    return "\"C:/DATA/X\"," + rest + "\r\n";
}
// The caller supplies the line end itself, because some cases need a last line without one.
std::string Only(const std::string& line) {
    return kHeader + kRoot + line;
}
const std::string kXEntry = "C:/DATA/X|8|5|2000-01-02 03:04:05|32";

// The hashed form: the marker among the header lines, a hash after a file line's tail.
const std::string kHashedHeader = "* KESTRIN Version 1.0.2.6 took snapshot on Tue Mar 04 "
                                  "10:11:12 1997\r\n* Hashes: SHA-256\r\n\r\n";
// These are 64 digits in lower case. The summary is expected in lower case too, so the case that
// reads the hash in capitals still compares with this constant.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// The counterpart of Only for files with the hash marker. It may be given several lines, to mix
// lines with and without a hash.
std::string Hashed(const std::string& lines) {
    return kHashedHeader + kRoot + lines;
}
// Has no line end, so a test can append either "\r\n" or a comma and a ninth field, which is where
// the hash stands.
const std::string kXLine = "\"C:/DATA/X\",8,5,2000/01/02,03:04:05,32,0,N";

// One row of the table. The text is a std::string because two rows contain a NUL byte; they pass
// their length (42 and 14) along, since a plain literal would be cut off at the NUL. The entries
// count only when the status is Ok.
struct ReadCase {
    const char* name;
    std::string text;
    bool includeSubdirs;
    ReadStatus status;
    std::vector<std::string> entries;
};

// Several rows sit right at a limit: a comment of 260 characters is read and one of 261 is not,
// the size 18446744073709551615 is read and one more is BadNumber, and the name offset 65536 is
// one more than 16 bits hold. Lines passed over for lack of subdirectories are checked less
// strictly: a date of 2000/13/40 or a hash of "zz" there does no harm, but the size "five" still
// fails the file, as the numbers are parsed either way.
const ReadCase kReadCases[] = {
    {"RootFilesOnlyWithoutSubdirs", kExample, false, ReadStatus::Ok, {kReadmeEntry}},
    {"EveryLineWithSubdirs", kExample, true, ReadStatus::Ok, {kReadmeEntry, kSubEntry, kPlanEntry}},
    {"DirectoryLineOnly", kHeader + kRoot, true, ReadStatus::Ok, {}},
    {"DirectoryLineWithoutLineEnd", kHeader + "\"C:/DATA/\"", true, ReadStatus::Ok, {}},
    {"EmptyFile", "", true, ReadStatus::Ok, {}},
    {"BareLineFeeds",
     "* x\n\n\"C:/DATA/\"\n\"C:/DATA/X\",8,5,2000/01/02,03:04:05,32,0,N\n",
     false,
     ReadStatus::Ok,
     {kXEntry}},
    {"LastLineWithoutLineEnd",
     Only("\"C:/DATA/X\",8,5,2000/01/02,03:04:05,32,0,N"),
     false,
     ReadStatus::Ok,
     {kXEntry}},
    {"TailEndsAfterAttributes",
     Only(Line("8,5,2000/01/02,03:04:05,32")),
     false,
     ReadStatus::Ok,
     {kXEntry}},
    {"TailEndsAfterReserved",
     Only(Line("8,5,2000/01/02,03:04:05,32,0")),
     false,
     ReadStatus::Ok,
     {kXEntry}},
    {"TailEndsAfterSecondComma",
     Only(Line("8,5,2000/01/02,03:04:05,32,0,")),
     false,
     ReadStatus::Ok,
     {kXEntry}},
    {"LowerCaseMark",
     Only(Line("8,5,2000/01/02,03:04:05,32,0,s")),
     false,
     ReadStatus::Ok,
     {kXEntry}},
    {"SeparatorsOfAnyValue",
     Only(Line("8;5;2000-01-02 03.04.05;32,0,N")),
     false,
     ReadStatus::Ok,
     {kXEntry}},
    {"WhiteSpaceBeforeNumbers",
     Only(Line(" 8, 5,2000/ 1/ 2,03:04:05, 32,0,N")),
     false,
     ReadStatus::Ok,
     {kXEntry}},
    {"TwoDigitYearsNinetySeven",
     Only(Line("8,5,97/03/01,00:00:00,32,0,N")),
     false,
     ReadStatus::Ok,
     {"C:/DATA/X|8|5|1997-03-01 00:00:00|32"}},
    {"TwoDigitYearsZeroFive",
     Only(Line("8,5,05/01/02,00:00:00,32,0,N")),
     false,
     ReadStatus::Ok,
     {"C:/DATA/X|8|5|2005-01-02 00:00:00|32"}},
    {"FourDigitYearBefore1980",
     Only(Line("8,5,1899/12/31,00:00:00,32,0,N")),
     false,
     ReadStatus::Ok,
     {"C:/DATA/X|8|5|1899-12-31 00:00:00|32"}},
    {"SizeBeyond32Bits",
     Only(Line("8,18446744073709551615,2000/01/02,03:04:05,32,0,N")),
     false,
     ReadStatus::Ok,
     {"C:/DATA/X|8|18446744073709551615|2000-01-02 03:04:05|32"}},
    {"MinusNegatesModuloTheWidth",
     Only(Line("8,-1,2000/01/02,03:04:05,32,0,N")),
     false,
     ReadStatus::Ok,
     {"C:/DATA/X|8|18446744073709551615|2000-01-02 03:04:05|32"}},
    {"CommentsBetweenEntries",
     kHeader + kRoot + kReadme + " indented\r\n* star\r\n\r\n" + kSub,
     true,
     ReadStatus::Ok,
     {kReadmeEntry, kSubEntry}},
    {"CommentOf260Characters", std::string(260, '*') + "\r\n" + kRoot, true, ReadStatus::Ok, {}},
    {"BadDateOnSkippedLine",
     kHeader + kRoot + "\"C:/DATA/SUB/X\",12,5,2000/13/40,25:61:61,32\r\n",
     false,
     ReadStatus::Ok,
     {}},

    {"MonthThirteen", Only(Line("8,5,2000/13/02,03:04:05,32,0,N")), false, ReadStatus::BadDate, {}},
    {"FebruaryThirtyFirst",
     Only(Line("8,5,2001/02/31,03:04:05,32,0,N")),
     false,
     ReadStatus::BadDate,
     {}},
    {"HourTwentyFour",
     Only(Line("8,5,2000/01/02,24:00:00,32,0,N")),
     false,
     ReadStatus::BadDate,
     {}},
    {"SecondSixty", Only(Line("8,5,2000/01/02,03:04:60,32,0,N")), false, ReadStatus::BadDate, {}},
    {"YearBefore1601",
     Only(Line("8,5,1600/12/31,03:04:05,32,0,N")),
     false,
     ReadStatus::BadDate,
     {}},
    {"NameOffsetZero",
     Only(Line("0,5,2000/01/02,03:04:05,32,0,N")),
     true,
     ReadStatus::BadEntry,
     {}},
    {"NameOffsetAtPathEnd",
     Only(Line("9,5,2000/01/02,03:04:05,32,0,N")),
     true,
     ReadStatus::BadEntry,
     {}},
    {"EmptyPath", Only("\"\",1,5,2000/01/02,03:04:05,32,0,N\r\n"), true, ReadStatus::BadEntry, {}},
    // An entry that would lead out of the side, or elsewhere than its text shows, fails the
    // whole file, also behind a good line.
    {"ParentComponent",
     kHeader + kRoot + kReadme + "\"C:/DATA/../victim.txt\",11,5,2000/01/02,03:04:05,32\r\n",
     true,
     ReadStatus::BadEntry,
     {}},
    {"ParentComponentAtTheRootLevel",
     Only("\"C:/DATA/..\",8,0,2000/01/02,03:04:05,16\r\n"),
     true,
     ReadStatus::BadEntry,
     {}},
    {"DotComponent",
     Only("\"C:/DATA/./X\",10,5,2000/01/02,03:04:05,32\r\n"),
     true,
     ReadStatus::BadEntry,
     {}},
    {"EmptyComponent",
     Only("\"C:/DATA/SUB//X\",13,5,2000/01/02,03:04:05,32\r\n"),
     true,
     ReadStatus::BadEntry,
     {}},
    {"NulByteInThePath",
     Only(std::string("\"C:/DATA/X\0Y\",8,5,2000/01/02,03:04:05,32\r\n", 42)),
     true,
     ReadStatus::BadEntry,
     {}},
    {"NulByteInTheRoot",
     kHeader + std::string("\"C:/DATA/\0/\"\r\n", 14) + kReadme,
     true,
     ReadStatus::BadEntry,
     {}},
    {"PathOutsideTheRoot",
     Only("\"C:/OTHER/X\",9,5,2000/01/02,03:04:05,32\r\n"),
     true,
     ReadStatus::BadEntry,
     {}},
    {"ParentComponentWithoutSubdirs",
     Only("\"C:/DATA/..\",8,5,2000/01/02,03:04:05,32\r\n"),
     false,
     ReadStatus::BadEntry,
     {}},
    {"RootWithoutFinalSlash",
     kHeader + "\"C:/DATA\"\r\n" + kPlan,
     true,
     ReadStatus::Ok,
     {kPlanEntry}},
    // The root is a folder, not a prefix: a sibling whose name begins with the root's.
    {"SiblingOfARootWithoutFinalSlash",
     kHeader + "\"C:/DATA\"\r\n" + kReadme +
         "\"C:/DATAx/victim.txt\",9,5,2000/01/02,03:04:05,32\r\n",
     true,
     ReadStatus::BadEntry,
     {}},
    {"SiblingOfARootWithoutFinalSlashAtItsLevel",
     kHeader + "\"C:/DATA\"\r\n" + "\"C:/DATAx\",7,5,2000/01/02,03:04:05,32\r\n",
     true,
     ReadStatus::BadEntry,
     {}},
    {"RootLevelFileOfARootWithoutFinalSlash",
     kHeader + "\"C:/DATA\"\r\n" + kReadme + kSub + kPlan,
     false,
     ReadStatus::Ok,
     {kReadmeEntry}},
    {"NoDigit", Only(Line("8,x,2000/01/02,03:04:05,32,0,N")), false, ReadStatus::BadNumber, {}},
    {"NameOffsetOver16Bits",
     Only(Line("65536,5,2000/01/02,03:04:05,32,0,N")),
     true,
     ReadStatus::BadNumber,
     {}},
    {"SizeOver64Bits",
     Only(Line("8,18446744073709551616,2000/01/02,03:04:05,32,0,N")),
     false,
     ReadStatus::BadNumber,
     {}},
    {"AttributesOver32Bits",
     Only(Line("8,5,2000/01/02,03:04:05,4294967296,0,N")),
     false,
     ReadStatus::BadNumber,
     {}},
    {"ReservedFieldNotANumber",
     Only(Line("8,5,2000/01/02,03:04:05,32,N")),
     false,
     ReadStatus::BadNumber,
     {}},
    {"BadNumberOnSkippedLine",
     kHeader + kRoot + "\"C:/DATA/SUB/X\",12,five\r\n",
     false,
     ReadStatus::BadNumber,
     {}},
    {"TabIsNoComment", kHeader + kRoot + "\tnote\r\n" + kReadme, false, ReadStatus::BadNumber, {}},
    {"CommentOf261Characters",
     std::string(261, '*') + "\r\n" + kRoot,
     true,
     ReadStatus::LongComment,
     {}},
    {"HashedFileLinesWithAndWithoutHash",
     Hashed(kXLine + "," + kHash + "\r\n" + kSub + kPlan),
     true,
     ReadStatus::Ok,
     {kXEntry + "|" + kHash, kSubEntry, kPlanEntry}},
    {"HashInCapitalsAndWithoutLineEnd",
     Hashed(kXLine + ",9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08"),
     false,
     ReadStatus::Ok,
     {kXEntry + "|" + kHash}},
    {"MarkerAmongOtherHeaderLines",
     "* first\r\n* Hashes: SHA-256\r\n* third\r\n\r\n" + kRoot + kXLine + "," + kHash + "\r\n",
     false,
     ReadStatus::Ok,
     {kXEntry + "|" + kHash}},
    {"HashOf63Digits",
     Hashed(kXLine + "," + kHash.substr(1) + "\r\n"),
     false,
     ReadStatus::BadHash,
     {}},
    {"HashOf65Digits", Hashed(kXLine + "," + kHash + "0\r\n"), false, ReadStatus::BadHash, {}},
    {"HashWithANonHexDigit",
     Hashed(kXLine + ",g" + kHash.substr(1) + "\r\n"),
     false,
     ReadStatus::BadHash,
     {}},
    {"HashFollowedByAField",
     Hashed(kXLine + "," + kHash + ",x\r\n"),
     false,
     ReadStatus::BadHash,
     {}},
    {"EmptyHashField", Hashed(kXLine + ",\r\n"), false, ReadStatus::BadHash, {}},
    {"HashOnADirectoryLine",
     Hashed("\"C:/DATA/SUB\",8,0,1997/02/11,18:00:02,16,0,N," + kHash + "\r\n"),
     true,
     ReadStatus::BadHash,
     {}},
    {"BadHashOnALineNotTaken",
     Hashed("\"C:/DATA/SUB/PLAN.DOC\",12,4096,1996/12/24,23:59:58,33,0,N,zz\r\n" + kXLine + "\r\n"),
     false,
     ReadStatus::Ok,
     {kXEntry}},
    // Without the marker a ninth field is no hash: the reader goes on as it always has.
    {"HashWithoutTheMarkerReadsAsBefore",
     Only(kXLine + "," + kHash + "\r\n"),
     false,
     ReadStatus::BadNumber,
     {}},
    {"MarkerAfterTheDirectoryLineIsOnlyAComment",
     kHeader + kRoot + "* Hashes: SHA-256\r\n" + kXLine + "," + kHash + "\r\n",
     false,
     ReadStatus::BadNumber,
     {}},
    {"PathBeyondTheLimit",
     Only("\"C:/DATA/" + std::string(snapshot::kPathLimit, 'a') +
          "\",8,5,2000/01/02,03:04:05,32\r\n"),
     true,
     ReadStatus::LongPath,
     {}},
};

// Needs no state of its own; it only ties the table's row type to the test below.
class ReaderCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReaderCases, StatusAndEntries) {
    const ReadCase& c = GetParam();
    const Read read = ReadText(c.text, c.includeSubdirs);
    EXPECT_EQ(read.result.status, c.status);
    // After a failure the entries are not compared. The handler may already have received good
    // lines from ahead of the bad one, as in ParentComponent, where the README line comes first,
    // although the row lists none.
    if (c.status == ReadStatus::Ok) {
        EXPECT_EQ(read.entries, c.entries);
    }
}

// Uses the row's name in the test's name instead of an index. GoogleTest wants these names unique
// and made of letters, digits and underscores, so a new row has to follow that.
INSTANTIATE_TEST_SUITE_P(Snapshot, ReaderCases, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

// The flag follows the marker in the header and not the entries: the first text has the marker but
// no line with a hash, and still counts as hashed.
TEST(SnapshotReader, SaysWhetherTheFileCarriesHashes) {
    EXPECT_TRUE(ReadText(Hashed(kXLine + "\r\n"), false).result.hashed);
    EXPECT_FALSE(ReadText(kExample, true).result.hashed);
    // Only the whole line is the marker.
    EXPECT_FALSE(ReadText("* Hashes: SHA-2560\r\n" + kRoot, true).result.hashed);
}

// What the writer puts out the reader takes back, hash and all; without a hash the line is
// byte for byte the old one.
TEST(SnapshotWriter, HashedHeaderAndLinesReadBack) {
    engine::ContentHash hash;
    // Stops the test at once on failure, because the lines below write this hash and compare the
    // output with kHash.
    ASSERT_TRUE(engine::ParseContentHash(kHash, hash));
    platform::FileTime time = 0;
    ASSERT_TRUE(snapshot::FileTimeOfFields({2000, 1, 2, 3, 4, 5}, time));
    std::string text = snapshot::FormatHeader("KESTRIN", "Version 1.0.2.6", 0, true);
    // The marker has to be the last header line, directly before the blank line that closes the
    // header.
    EXPECT_NE(text.find("\r\n* Hashes: SHA-256\r\n\r\n"), std::string::npos);
    // Without the fourth argument the header has no marker, so callers that don't ask for hashes
    // get the plain form.
    EXPECT_EQ(snapshot::FormatHeader("KESTRIN", "V", 0).find("Hashes"), std::string::npos);
    text += snapshot::FormatDirectoryLine("C:/DATA/");
    snapshot::AppendEntryLine(text, {"C:/DATA/X", 8, 5, time, 32, false, &hash});
    std::string plain;
    snapshot::AppendEntryLine(plain, {"C:/DATA/X", 8, 5, time, 32, false, nullptr});
    EXPECT_EQ(plain, kXLine + "\r\n");
    // The same entry now stands in the text twice, first with its hash and then without. Reading
    // it back shows that a hashed file may hold both kinds and that the first line's hash doesn't
    // carry over to the second.
    text += plain;
    EXPECT_NE(text.find(kXLine + "," + kHash + "\r\n"), std::string::npos);
    const Read read = ReadText(text, false);
    EXPECT_EQ(read.result.status, ReadStatus::Ok);
    EXPECT_EQ(read.entries, (std::vector<std::string>{kXEntry + "|" + kHash, kXEntry}));
}

// The result's root ends in a slash whether or not the directory line does: "C:/DATA" comes back
// as "C:/DATA/". The name offset 8 of an entry directly below then matches the root's length.
TEST(SnapshotReader, RootLengthIsTheDirectoryLineTextAsAFolder) {
    EXPECT_EQ(ReadText(kExample, true).result.root, "C:/DATA/");
    EXPECT_EQ(ReadText(kHeader + "\"C:/DATA\"\r\n" + kPlan, true).result.root, "C:/DATA/");
    // A root that the side shows as a loaded snapshot is longer than any name offset in it,
    // so without subdirectories nothing is accepted.
    const Read displayForm = ReadText(kHeader + "\"C:/DATA/-week1.kst\"\r\n" + kReadme, false);
    EXPECT_EQ(displayForm.result.status, ReadStatus::Ok);
    EXPECT_TRUE(displayForm.entries.empty());
}

TEST(SnapshotReader, HandlerCanStopTheRead) {
    int seen = 0;
    // Subdirectories are included so that the text offers three entries. The handler returns true
    // for the first (1 < 2) and false for the second (2 < 2), and the count staying at 2 shows
    // that the third is no longer handed over.
    const auto result =
        snapshot::ReadSnapshot(kExample, snapshot::ReadOptions{true},
                               [&seen](const snapshot::EntryFields&) { return ++seen < 2; });
    EXPECT_EQ(result.status, ReadStatus::Stopped);
    EXPECT_EQ(seen, 2);
}

// A source reports an error with a negative count. The reader must not take that for the end of
// the input, since a text that merely ends early, even an empty one, reads as Ok.
TEST(SnapshotReader, ReadErrorOfTheSourceFailsTheLoad) {
    bool first = true;
    // Hands out the header on the first call and fails on the second, so the error arrives in the
    // middle of a read that began well. The returns are all spelled as ptrdiff_t because a lambda
    // needs one return type.
    const snapshot::ByteSource failing = [&first](char* buffer, std::size_t capacity) {
        if (!first) {
            return std::ptrdiff_t{-1};
        }
        first = false;
        // The buffer's size is up to the reader, so no more than the capacity may be copied.
        const std::size_t n = std::min(capacity, kHeader.size());
        kHeader.copy(buffer, n);
        return static_cast<std::ptrdiff_t>(n);
    };
    const auto result =
        snapshot::ReadSnapshot(failing, {}, [](const snapshot::EntryFields&) { return true; });
    EXPECT_EQ(result.status, ReadStatus::ReadFailed);
}

TEST(SnapshotFormat, FileTimeFieldsRoundTripAcrossTheRange) {
    // Includes the first moment a file time can hold (1601), a leap day in a century year, and
    // 2038-01-19 03:14:08, one second more than a signed 32-bit time can count.
    const snapshot::DateTimeFields cases[] = {
        {1601, 1, 1, 0, 0, 0},    {1899, 12, 31, 23, 59, 59}, {1970, 1, 1, 0, 0, 0},
        {2000, 2, 29, 12, 30, 1}, {2038, 1, 19, 3, 14, 8},    {30827, 12, 31, 23, 59, 59},
    };
    for (const auto& fields : cases) {
        platform::FileTime time = 0;
        ASSERT_TRUE(snapshot::FileTimeOfFields(fields, time)) << fields.year;
        // A second has 10,000,000 steps, so this is the last step within the same second. The
        // fields must come back unchanged, which fails if the conversion rounds up instead of
        // cutting off.
        const snapshot::DateTimeFields back = snapshot::FieldsOfFileTime(time + 9'999'999);
        EXPECT_EQ(back.year, fields.year);
        EXPECT_EQ(back.month, fields.month);
        EXPECT_EQ(back.day, fields.day);
        EXPECT_EQ(back.hour, fields.hour);
        EXPECT_EQ(back.minute, fields.minute);
        EXPECT_EQ(back.second, fields.second);
    }
    platform::FileTime epoch = 0;
    ASSERT_TRUE(snapshot::FileTimeOfFields({1970, 1, 1, 0, 0, 0}, epoch));
    // Pins the scale and starting point to a known value, which a round trip alone can't do: two
    // conversions with the same wrong offset would still agree. There are 11,644,473,600 seconds
    // from 1601 to 1970, times 10,000,000.
    EXPECT_EQ(epoch, 116'444'736'000'000'000u);
}

TEST(SnapshotFormat, HeaderDateUsesTheCLocaleNames) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 97 and 2 mean March 1997. The weekday
    // is set by hand, with 2 for Tuesday, as nothing here derives it from the date.
    local.tm_year = 97;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_wday = 2;
    local.tm_hour = 10;
    local.tm_min = 11;
    local.tm_sec = 12;
    EXPECT_EQ(snapshot::FormatHeaderDate(local), "Tue Mar 04 10:11:12 1997");
}

// Lists one folder without going into subfolders. A folder that can't be opened gives an empty
// list and no error, so a caller that depends on the files has to check for that. The order is
// whatever readdir returns.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* item = readdir(dir)) {
            // Leaves out "." and "..", and with them any hidden file.
            if (item->d_name[0] != '.') {
                names.push_back(folder + "/" + item->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

// Does the same as ReadText, but through a source that yields a single byte per call, so that line
// ends, numbers and paths are all split between reads.
Read ReadBytewise(const std::string& text, bool includeSubdirs) {
    // Only a view that shrinks from the front as bytes are handed out; the text itself must stay
    // alive until the read is over.
    std::string_view rest = text;
    Read read;
    const snapshot::ByteSource oneByte = [&rest](char* buffer, std::size_t) {
        if (rest.empty()) {
            // Zero bytes tell the reader that the input has ended, as opposed to the negative
            // count for an error.
            return std::ptrdiff_t{0};
        }
        buffer[0] = rest.front();
        rest.remove_prefix(1);
        return std::ptrdiff_t{1};
    };
    read.result = snapshot::ReadSnapshot(oneByte, snapshot::ReadOptions{includeSubdirs},
                                         [&read](const snapshot::EntryFields& fields) {
                                             read.entries.push_back(Summary(fields));
                                             return true;
                                         });
    return read;
}

// The inputs kept beside the fuzzer and the golden files: each ends cleanly, and reading it
// one byte at a time (every CR LF split across two reads) gives what reading it whole gives.
TEST(SnapshotReader, KeptInputsReadTheSameWholeAndBytewise) {
    std::vector<std::string> inputs = FilesIn(KESTRIN_FUZZ_REGRESSIONS_DIR);
    // With an empty list the loop below would run zero times and the test would pass without
    // having read anything, for example when the folder's path is wrong.
    ASSERT_FALSE(inputs.empty());
    const std::vector<std::string> golden = FilesIn(KESTRIN_SNAPSHOT_GOLDEN_DIR);
    inputs.insert(inputs.end(), golden.begin(), golden.end());
    for (const std::string& input : inputs) {
        const std::string text = FileContents(input);
        // Both settings are tried because lines that are passed over take a different way through
        // the reader than lines that are accepted.
        for (bool includeSubdirs : {false, true}) {
            const Read whole = ReadText(text, includeSubdirs);
            const Read bytewise = ReadBytewise(text, includeSubdirs);
            // The two reads are compared with each other and not with a fixed status, so a kept
            // input may be one that the reader refuses. The file's name is added to a failure
            // because the loop covers many inputs.
            EXPECT_EQ(whole.result.status, bytewise.result.status) << input;
            EXPECT_EQ(whole.result.root, bytewise.result.root) << input;
            EXPECT_EQ(whole.entries, bytewise.entries) << input;
        }
    }
}

} // namespace
