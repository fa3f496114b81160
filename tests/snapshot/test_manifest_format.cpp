/*
 * Feeds checksum lists to ReadManifest and compares the entries it delivers, or the number of the
 * line it refuses. ReadText flattens each entry to "path|hash", so that whole results compare as
 * lists of strings. A table covers the accepted forms and the refusals, and a last test reads back
 * a list made by the sha256sum tool, which must be installed along with find, sort and xargs.
 */
#include "engine/Sha256.h"
#include "snapshot/ManifestFormat.h"
#include "support/TempTree.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kestrin::test::FileContents;
using kestrin::test::TempTree;

// The table below is built from this string during start-up, so it must stay defined above it.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

struct Read {
    snapshot::ManifestResult result;
    std::vector<std::string> entries; // "path|hash"
};

Read ReadText(const std::string& text) {
    Read read;
    read.result = snapshot::ReadManifest(text, [&read](const snapshot::ManifestEntry& entry) {
        read.entries.push_back(std::string(entry.path) + "|" +
                               engine::ContentHashText(*entry.hash));
        return true;
    });
    return read;
}

struct ManifestCase {
    const char* name;
    std::string text;
    // Lines count from 1, which leaves 0 free to mean that the whole text was accepted.
    std::size_t badLine; // 0: read
    std::vector<std::string> entries;
};

// Exactly two characters separate hash and name, so further spaces, even trailing ones, belong to
// the name. A backslash before the hash marks the name as escaped, and only then are doubled
// backslashes and \n turned back. ShortHash drops one digit, leaving 63.
const ManifestCase kCases[] = {
    {"TextAndBinaryForms",
     kHash + "  a.txt\n" + kHash + " *sub/b.bin\n",
     0,
     {"a.txt|" + kHash, "sub/b.bin|" + kHash}},
    {"LeadingDotSlashDroppedAndCrLf", kHash + "  ./x/y\r\n", 0, {"x/y|" + kHash}},
    {"LastLineWithoutItsEnd", kHash + "  a", 0, {"a|" + kHash}},
    {"NameWithSpaces", kHash + "  two  spaces ", 0, {"two  spaces |" + kHash}},
    {"EscapedBackslashAndLineEnd",
     "\\" + kHash + "  back\\\\slash\\nline\n",
     0,
     {"back\\slash\nline|" + kHash}},
    {"Empty", "", 0, {}},
    {"AbsolutePath", kHash + "  /etc/passwd\n", 1, {}},
    {"DotDot", kHash + "  a\n" + kHash + "  sub/../../x\n", 2, {}},
    {"EmptyComponent", kHash + "  a//b\n", 1, {}},
    {"EmptyName", kHash + "  \n", 1, {}},
    {"OneSpaceOnly", kHash + " a\n", 1, {}},
    {"ShortHash", kHash.substr(1) + "  a\n", 1, {}},
    {"EmptyLineBetween", kHash + "  a\n\n" + kHash + "  b\n", 2, {}},
    {"UnknownEscape", "\\" + kHash + "  a\\tb\n", 1, {}},
    {"SnapshotIsNoManifest", "* x\r\n\r\n\"/data/\"\r\n", 1, {}},
};

class ManifestCases : public testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestCases, EntriesOrTheLineThatRefusesThem) {
    const ManifestCase& c = GetParam();
    const Read read = ReadText(c.text);
    EXPECT_EQ(read.result.ok, c.badLine == 0);
    EXPECT_EQ(read.result.badLine, c.badLine);
    // Entries before a refused line may already have been delivered, as with the good first line
    // of DotDot, so they are compared only for accepted texts.
    if (c.badLine == 0) {
        EXPECT_EQ(read.entries, c.entries);
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, ManifestCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ManifestCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Manifest, DetectedByItsFirstLine) {
    EXPECT_TRUE(snapshot::LooksLikeManifest(kHash + "  a"));
    EXPECT_TRUE(snapshot::LooksLikeManifest(kHash + " *a\r"));
    EXPECT_TRUE(snapshot::LooksLikeManifest("\\" + kHash + "  a\\nb"));
    EXPECT_FALSE(snapshot::LooksLikeManifest(kHash + " a"));
    EXPECT_FALSE(snapshot::LooksLikeManifest("* KESTRIN Version 1.0.2.6 took snapshot on"));
    // Empty text is not recognized as a manifest, although ReadManifest accepts it as one without
    // entries.
    EXPECT_FALSE(snapshot::LooksLikeManifest(""));
}

// What sha256sum itself writes, names with a backslash and a line end among them (its escaped
// form), as `find . -type f | xargs sha256sum` lists them: read back with the hashes of the
// files' bytes.
TEST(Manifest, ReadsWhatSha256sumWrites) {
    TempTree tree;
    tree.File("plain.txt", "plain");
    tree.File("sub/back\\slash", "back");
    tree.File("sub/new\nline", "line");
    tree.File("sub/empty", "");
    const std::string manifest = tree.Path("SHA256SUMS");
    // Names travel between the tools ended by a zero byte, so the one with a line end stays whole.
    // The list leaves itself out, as the shell may create it before find has finished.
    const std::string command =
        "cd '" + tree.Root() +
        "' && find . -type f ! -name SHA256SUMS -print0 | LC_ALL=C sort -z | "
        "xargs -0 sha256sum > SHA256SUMS";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Read read = ReadText(FileContents(manifest));
    ASSERT_TRUE(read.result.ok) << FileContents(manifest);
    std::vector<std::string> expected;
    // The order is the byte order that LC_ALL=C gives sort, and the names lack the "./" that find
    // puts before them, because reading drops it.
    for (const char* name : {"plain.txt", "sub/back\\slash", "sub/empty", "sub/new\nline"}) {
        expected.push_back(
            std::string(name) + "|" +
            engine::ContentHashText(engine::Sha256::Of(FileContents(tree.Path(name)))));
    }
    EXPECT_EQ(read.entries, expected);
}

} // namespace
