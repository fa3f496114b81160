// Treecast run as the program it is: a fixture tree with fixed times, its output compared with
// golden files, its usage text, its switch and its exit codes, and Kestrin's reader loading
// what it wrote.

#include "engine/EntrySet.h"
#include "engine/Sha256.h"
#include "platform/CompilerQuirks.h"
#include "snapshot/SnapshotLoad.h"
#include "support/TempTree.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using kestrin::test::FileContents;
using kestrin::test::TempTree;

// Wraps text as one word for the POSIX shell that std::system uses. Within single quotes only the
// quote itself is special, so it is written as close, escaped quote, reopen: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// What one run left behind. The exit code stays -1 unless the run ended normally, a value no real
// exit code (0 to 255) can equal.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// How the shell starts the program: `before` runs first in the same shell (a limit, a trap),
// and `closed` starts it without standard input, output and error.
struct Shell {
    std::string before;
    bool closed = false;
};

ProgramRun Treecast(const std::vector<std::string>& arguments, const Shell& shell = {}) {
    TempTree streams;
    std::string command = shell.before + Quoted(KESTRIN_TREECAST_BINARY);
    for (const std::string& argument : arguments) {
        KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
        command += " " + Quoted(argument);
        KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
    }
    if (shell.closed) {
        command += " <&- >&- 2>&-";
    } else {
        command += " >" + Quoted(streams.Path("out")) + " 2>" + Quoted(streams.Path("err"));
    }
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = streams.Read("out");
    run.err = streams.Read("err");
    return run;
}

// The build date and time, as the usage text shows them.
std::string BuildStamp() {
    // Without arguments the program prints its usage. The text needs a named variable because the
    // match results point into it and are read further down.
    const std::string usage = Treecast({}).out;
    std::smatch match;
    const std::regex line(
        "TREECAST  compiled ([A-Z][a-z]{2} [0-9]{2} [0-9]{4})  ([0-9]{2}:[0-9]{2}:[0-9]{2})\n");
    EXPECT_TRUE(std::regex_search(usage, match, line)) << usage;
    // A match has three parts: the whole line, the date and the time. Date and time are joined by
    // one space here, although the usage text has two between them.
    return match.size() == 3 ? match[1].str() + " " + match[2].str() : std::string();
}

// The golden file with the fixture's root, the name offsets that follow from its length, and
// the build stamp put in.
std::string Expected(const std::string& golden, const std::string& root) {
    std::string text = FileContents(std::string(KESTRIN_TREECAST_GOLDEN_DIR) + "/" + golden);
    const std::regex offset("<ROOT\\+([0-9]+)>");
    std::string withOffsets;
    auto begin = std::sregex_iterator(text.begin(), text.end(), offset);
    std::size_t copied = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        withOffsets += text.substr(copied, static_cast<std::size_t>(it->position()) - copied);
        withOffsets += std::to_string(root.size() + std::stoul((*it)[1].str()));
        copied = static_cast<std::size_t>(it->position() + it->length());
    }
    withOffsets += text.substr(copied);
    withOffsets = std::regex_replace(withOffsets, std::regex("<ROOT>"), root);
    return std::regex_replace(withOffsets, std::regex("<STAMP>"), BuildStamp());
}

timespec At(time_t seconds) {
    return {seconds, 0};
}

// Times are set after the content, because writing a file would change them again. A recursive
// walk finds eight files: four in the root, two below sub, and the same two again through
// link-to-sub. Without subfolders only the first four remain.
void BuildFixture(TempTree& tree) {
    const time_t fixed = 1577836800; // 2020-01-01 00:00:00 UTC
    tree.File("a.txt", "12345");
    tree.SetTimes("a.txt", At(fixed), At(981195331)); // 2001-02-03 10:15:31: two-second steps
    tree.File("B.TXT", "1");
    tree.SetTimes("B.TXT", At(fixed), At(170812800)); // 1975: held to 1980
    // More than 32 bits can hold: a size cut to 32 bits would show as 705,032,704.
    tree.SizedFile("big.bin", 5'000'000'000);
    tree.SetTimes("big.bin", At(fixed), At(fixed));
    tree.File("ro.txt", "abc");
    tree.SetTimes("ro.txt", At(fixed), At(fixed));
    tree.SetMode("ro.txt", 0444);
    tree.File(".hidden", "not found: hidden");
    tree.Fifo("fifo"); // not found: system
    tree.Dir("empty");
    // Too large for 16 bits, where it would show as 4,464. The folder sub is created on the way.
    tree.File("sub/c.dat", std::string(70000, 'c'));
    tree.SetTimes("sub/c.dat", At(fixed), At(4102444799)); // 2099-12-31 23:59:59
    tree.File("sub/deep/d", "");
    tree.SetTimes("sub/deep/d", At(fixed), At(fixed));
    tree.Symlink("sub/up", "..");       // back to the root: not entered
    tree.Symlink("link-to-sub", "sub"); // not on the path: walked like a directory
}

TEST(Treecast, WritesTheGoldenSnapshotOfAFixtureTree) {
    TempTree tree;
    BuildFixture(tree);
    TempTree out;
    const ProgramRun recursive = Treecast({tree.Root(), out.Path("all.kst"), "/S"});
    EXPECT_EQ(recursive.exitCode, 0) << recursive.err;
    EXPECT_EQ(FileContents(out.Path("all.kst")), Expected("recursive.kst", tree.Root() + "/"));

    const ProgramRun flat = Treecast({" " + tree.Root() + "/./sub/../ ", out.Path("flat.kst")});
    EXPECT_EQ(flat.exitCode, 0) << flat.err;
    EXPECT_EQ(FileContents(out.Path("flat.kst")), Expected("root-only.kst", tree.Root() + "/"));
    EXPECT_TRUE(recursive.out.empty() && flat.out.empty());
}

TEST(Treecast, SwitchIsReadFromItsFirstTwoCharacters) {
    TempTree tree;
    tree.File("top", "1");
    tree.File("sub/inner", "2");
    TempTree out;
    const struct {
        const char* argument;
        bool recursive;
    } cases[] = {{"/S", true},  {"-s", true}, {"/Subdirs", true},
                 {"/X", false}, {"S", false}, {"-", false}};
    for (const auto& c : cases) {
        ASSERT_EQ(Treecast({tree.Root(), out.Path("o.kst"), c.argument, "ignored"}).exitCode, 0);
        const bool sawInner =
            FileContents(out.Path("o.kst")).find("sub/inner") != std::string::npos;
        EXPECT_EQ(sawInner, c.recursive) << c.argument;
    }
}

// The lines of a hashed snapshot: the manifest sha256sum -c checks ("HASH  PATH" for each file
// line with a hash), and the text with the hashes and the marker taken out.
struct HashedLines {
    std::string manifest;
    std::string withoutHashes;
    std::size_t hashed = 0;
};

HashedLines SplitHashes(const std::string& text) {
    HashedLines lines;
    std::istringstream in(text);
    const std::regex hashed("^(\"(.*)\",.*,0,N),([0-9a-f]{64})\r$");
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (line == "* Hashes: SHA-256\r") {
            continue;
        }
        if (std::regex_match(line, match, hashed)) {
            lines.manifest += match[3].str() + "  " + match[2].str() + "\n";
            lines.withoutHashes += match[1].str() + "\r\n";
            ++lines.hashed;
        } else {
            lines.withoutHashes += line + "\n";
        }
    }
    return lines;
}

TEST(Treecast, HashSwitchGivesEachFileTheHashSha256sumChecks) {
    TempTree tree;
    tree.File("a.txt", "12345");
    tree.File("empty", "");
    tree.File("sub/two-blocks.bin", std::string(600 * 1024, 'x') + "end");
    tree.File("sub/deep/z", "z");
    TempTree out;
    const ProgramRun run = Treecast({tree.Root(), out.Path("h.kst"), "/S", "/H"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = FileContents(out.Path("h.kst"));
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, 19), "* Hashes: SHA-256\r\n");
    const HashedLines lines = SplitHashes(text);
    EXPECT_EQ(lines.hashed, 4u);
    const std::string manifest = out.Path("SHA256SUMS");
    std::ofstream(manifest) << lines.manifest;
    EXPECT_EQ(std::system(("sha256sum --quiet -c " + Quoted(manifest)).c_str()), 0)
        << lines.manifest;

    // Without the hashes it is the snapshot the walk gives anyway; the switches come in either
    // order and case.
    ASSERT_EQ(Treecast({tree.Root(), out.Path("plain.kst"), "/S"}).exitCode, 0);
    EXPECT_EQ(lines.withoutHashes, FileContents(out.Path("plain.kst")));
    ASSERT_EQ(Treecast({tree.Root(), out.Path("h2.kst"), "-h", "-s"}).exitCode, 0);
    EXPECT_EQ(FileContents(out.Path("h2.kst")), text);

    engine::EntrySet set;
    engine::SideCounters counters;
    snapshot::LoadResult result;
    ASSERT_TRUE(
        snapshot::LoadSnapshot(out.Path("h.kst"), set, counters, {.includeSubdirs = true}, result));
    EXPECT_TRUE(result.hashed);
    for (const engine::FileEntry& entry : set) {
        ASSERT_NE(entry.hash(), nullptr) << entry.path();
        EXPECT_EQ(*entry.hash(), engine::Sha256::Of(FileContents(entry.path()))) << entry.path();
    }
}

// Files are hashed in batches while the walk goes on: with several batches, every line still
// has its own file's hash and the lines keep the walk's order.
TEST(Treecast, HashesOfManyBatchesKeepTheWalksOrder) {
    TempTree tree;
    constexpr int kFiles = 40000; // more than two batches
    for (int i = 0; i < kFiles; ++i) {
        std::string path = std::string(1, 'd'); // a literal + string trips GCC 12's -Wrestrict
        path += std::to_string(i % 7);
        path += "/f";
        path += std::to_string(i);
        tree.File(path, std::to_string(i));
    }
    TempTree out;
    const ProgramRun run = Treecast({tree.Root(), out.Path("h.kst"), "/S", "/H"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const HashedLines lines = SplitHashes(FileContents(out.Path("h.kst")));
    EXPECT_EQ(lines.hashed, static_cast<std::size_t>(kFiles));
    ASSERT_EQ(Treecast({tree.Root(), out.Path("plain.kst"), "/S"}).exitCode, 0);
    EXPECT_EQ(lines.withoutHashes, FileContents(out.Path("plain.kst")));
    const std::string manifest = out.Path("SHA256SUMS");
    std::ofstream(manifest) << lines.manifest;
    EXPECT_EQ(std::system(("sha256sum --quiet -c " + Quoted(manifest)).c_str()), 0);
}

TEST(Treecast, UsageTextLineByLine) {
    TempTree out;
    const ProgramRun run = Treecast({out.Path("only-one-argument")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "\n"
                       "TREECAST  compiled " +
                           BuildStamp().replace(11, 1, "  ") +
                           "\n"
                           "  Usage:  TREECAST <directory> <filename> [/S]\n"
                           " Creates a snapshot file compatible with Orvanel.\n"
                           "  Treecast runs on Linux and other POSIX systems.\n"
                           "  (Use 'Orvan [/Q] [/R] /C <filename>' for OS/2.)\n"
                           "  Long file names are written as they are.\n"
                           "\n");
    EXPECT_TRUE(out.List().empty());
}

TEST(Treecast, SnapshotThatCannotBeWrittenEndsWithExitCodeOne) {
    TempTree tree;
    tree.File("plain", "x");
    tree.Dir("say \"cheese\"");
    // /dev/full can be opened but refuses every write, so that case fails only once data is
    // written out. The blank directory argument counts as empty because surrounding blanks are
    // dropped.
    const struct {
        const char* name;
        std::string directory;
        std::string output;
    } cases[] = {
        {"MissingDirectory", tree.Path("missing"), tree.Path("o.kst")},
        {"FileAsDirectory", tree.Path("plain"), tree.Path("o.kst")},
        {"OutputInAMissingFolder", tree.Root(), tree.Path("none/o.kst")},
        {"EmptyDirectoryArgument", "  ", tree.Path("o.kst")},
        {"OutputThatCannotBeWritten", tree.Root(), "/dev/full"},
        {"DirectoryWhosePathHoldsAQuote", tree.Path("say \"cheese\""), tree.Path("o.kst")},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Treecast({c.directory, c.output});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find("treecast: "), std::string::npos) << c.name;
        // No partial file may remain. Two of the cases write elsewhere, so for them this holds
        // anyway.
        EXPECT_FALSE(tree.Exists("o.kst")) << c.name;
    }
}

// The disk fills (a file-size limit, which binds root as well, or a device that is full): the
// snapshot that was there stays, no temporary file is left, and the reason is the write's.
TEST(Treecast, FailedWriteKeepsTheOldSnapshotAndNamesItsReason) {
    TempTree tree;
    for (int i = 0; i < 40; ++i) {
        tree.File("file-with-a-longish-name-" + std::to_string(i), "x");
    }
    TempTree out;
    out.File("old.kst", "the old snapshot");
    const struct {
        const char* name;
        Shell shell;
        std::string output;
        const char* reason;
    } cases[] = {
        // One block of 512 bytes; the signal is ignored so that the write fails instead.
        {"FileSizeLimit", Shell{"trap '' XFSZ; ulimit -f 1; ", false}, out.Path("old.kst"),
         "File too large"},
        {"FullDevice", Shell{"", false}, "/dev/full", "No space left on device"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Treecast({tree.Root(), c.output}, c.shell);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find("treecast: " + c.output + ": " + c.reason), std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_EQ(out.Read("old.kst"), "the old snapshot") << c.name;
        EXPECT_EQ(out.List(), std::vector<std::string>{"old.kst"}) << c.name;
    }
}

// A regular file is replaced whole, keeping its permissions; what cannot be replaced (a FIFO,
// a device) is written in place and stays what it was.
TEST(Treecast, ReplacesARegularFileAndWritesAFifoOrADeviceInPlace) {
    TempTree tree;
    tree.File("a.txt", "1");
    TempTree out;
    out.File("old.kst", "the old snapshot");
    out.SetMode("old.kst", 0640);
    ASSERT_EQ(Treecast({tree.Root(), out.Path("old.kst")}).exitCode, 0);
    EXPECT_NE(out.Read("old.kst").find("\"" + tree.Root() + "/a.txt\""), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(out.Path("old.kst").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    const std::string pipe = out.Fifo("pipe");
    // A reader that is there already, so that nothing blocks if the FIFO were replaced.
    const int readEnd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    EXPECT_EQ(Treecast({tree.Root(), pipe}).exitCode, 0);
    char buffer[4096];
    const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
    ::close(readEnd);
    EXPECT_NE(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0).find("/a.txt\""),
              std::string::npos);
    EXPECT_TRUE(::lstat(pipe.c_str(), &status) == 0 && S_ISFIFO(status.st_mode));

    // A node of the test's own, made like /dev/null (character device 1,3).
    const std::string null = out.Path("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    }
    EXPECT_EQ(Treecast({tree.Root(), null}).exitCode, 0);
    EXPECT_TRUE(::lstat(null.c_str(), &status) == 0 && S_ISCHR(status.st_mode));
    EXPECT_EQ(out.List(), (std::vector<std::string>{"null", "old.kst", "pipe"}));
}

// The snapshot written into the tree it records never lists its temporary name.
TEST(Treecast, SnapshotInsideTheWalkedTreeListsNoTemporaryName) {
    TempTree tree;
    tree.File("a.txt", "1");
    ASSERT_EQ(Treecast({tree.Root(), tree.Path("self.kst")}).exitCode, 0);
    const std::string written = tree.Read("self.kst");
    EXPECT_NE(written.find("/a.txt\""), std::string::npos);
    EXPECT_EQ(written.find(".treecast-"), std::string::npos) << written;
    EXPECT_EQ(tree.List(), (std::vector<std::string>{"a.txt", "self.kst"}));
}

// Started without standard input, output and error, the program finds them open on /dev/null:
// a snapshot to "-" goes nowhere instead of failing, and a file gets the snapshot alone.
TEST(Treecast, ClosedStandardStreamsAreOpenedOnDevNull) {
    TempTree tree;
    tree.File("a.txt", "1");
    TempTree out;
    EXPECT_EQ(Treecast({tree.Root(), "-"}, {.before = {}, .closed = true}).exitCode, 0);
    EXPECT_EQ(Treecast({tree.Root(), out.Path("o.kst")}, {.before = {}, .closed = true}).exitCode,
              0);
    EXPECT_EQ(out.Read("o.kst").rfind("* Snapshot created by TREECAST, ", 0), 0u);
    EXPECT_EQ(out.List(), std::vector<std::string>{"o.kst"});
}

TEST(Treecast, KestrinLoadsWhatTreecastWrote) {
    TempTree tree;
    BuildFixture(tree);
    TempTree out;
    ASSERT_EQ(Treecast({tree.Root(), out.Path("all.kst"), "-S"}).exitCode, 0);
    // The root files add up to 5 + 1 + 5,000,000,000 + 3 = 5,000,000,009 bytes. The recursive
    // total adds 70,000 twice, once through the link; the empty file d adds two entries but no
    // bytes.
    const struct {
        bool includeSubdirs;
        std::size_t entries;
        std::uint64_t bytes;
    } cases[] = {{true, 8, 5'000'140'009}, {false, 4, 5'000'000'009}};
    for (const auto& c : cases) {
        // New for each case, so that no counts carry over from the one before.
        engine::EntrySet set;
        engine::SideCounters counters;
        snapshot::LoadResult result;
        ASSERT_TRUE(snapshot::LoadSnapshot(out.Path("all.kst"), set, counters,
                                           {.includeSubdirs = c.includeSubdirs}, result));
        EXPECT_EQ(result.root, tree.Root() + "/");
        EXPECT_EQ(set.size(), c.entries);
        EXPECT_EQ(counters.files.load(), static_cast<std::int32_t>(c.entries));
        EXPECT_EQ(counters.bytes.load(), c.bytes);
    }
}

TEST(Treecast, LeavesOutPathsWithADoubleQuoteSoThatKestrinLoadsTheFile) {
    TempTree tree;
    tree.File("kept.txt", "1");
    tree.File("say \"cheese\".txt", "22");
    tree.File("q\"dir/inner", "333");
    tree.File("q\"dir/deeper/last", "4444");
    TempTree out;
    const ProgramRun run = Treecast({tree.Root(), out.Path("q.kst"), "/S"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // One file has the quote in its own name, two have it in a folder above them. Files are
    // counted, not folders, and leaving them out does not make the run fail.
    EXPECT_NE(run.err.find("3 entries whose path holds a double quote were left out of '" +
                           out.Path("q.kst") + "'"),
              std::string::npos)
        << run.err;
    engine::EntrySet set;
    engine::SideCounters counters;
    snapshot::LoadResult result;
    ASSERT_TRUE(
        snapshot::LoadSnapshot(out.Path("q.kst"), set, counters, {.includeSubdirs = true}, result));
    // Must stop the test on failure, as the next line reads the first entry.
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.begin()->path(), tree.Root() + "/kept.txt");
}

} // namespace
