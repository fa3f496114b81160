// The command line: the option scanner's rules and what each option does, in order.

#include "core/CommandLine.h"
#include "core/KestrinApp.h"
#include "core/Settings.h"
#include "platform/CompilerQuirks.h"
#include "platform/Profile.h"

#include <atomic>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Owns argument texts in the shape main() receives them.
class Arguments {
public:
    // The program name goes in first, as main() receives it. The pointers are taken in a second
    // pass, once texts_ has its final size: adding a text later could move the strings and leave
    // earlier pointers dangling.
    Arguments(std::initializer_list<const char*> words) : texts_{"kestrin"} {
        texts_.insert(texts_.end(), words.begin(), words.end());
        for (std::string& text : texts_) {
            pointers_.push_back(text.data());
        }
    }
    int argc() { return static_cast<int>(pointers_.size()); }
    // Unlike main()'s array, this one has no null pointer after the last text, so the reader must
    // stop at argc().
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    // These point into texts_ and hold for the lifetime of this object; a copy would still point
    // at the texts of its source.
    std::vector<char*> pointers_;
};

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        // Numbers the tests of this process, so each one gets a registry key of its own:
        // CommandLineTest1, CommandLineTest2 and so on.
        static std::atomic<int> counter{0};
        // The key must be switched before LoadSettings, which reads from the store that the key
        // selects.
        platform::SetRegistryKey("CommandLineTest" + std::to_string(++counter));
        app_.LoadSettings();
    }
    void TearDown() override { platform::SetRegistryKey(settings::Company); }
    // Runs one command line on app_, whose fields carry over from one call to the next within a
    // test. errors_ is replaced, so it holds the stderr text of the latest call.
    void Run(std::initializer_list<const char*> words) {
        Arguments arguments(words);
        testing::internal::CaptureStderr();
        app_.ProcessCommandLine(arguments.argc(), arguments.argv());
        errors_ = testing::internal::GetCapturedStderr();
    }
    // The working directory without a slash added at its end, or an empty text when getcwd fails.
    static std::string Cwd() {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) ? buffer : "";
    }

    CKestrinApp app_;
    std::string errors_;
};

TEST(OptionScanner, HandsOutOptionsArgumentsAndOperandsInOrder) {
    // Covers a cluster (-aQ), an argument attached to its letter (-i*.TXT), one in the next word
    // (-e *.bak), an option left without its argument (-x), and words after "--" that look like
    // options.
    OptionScanner scanner(
        {"kestrin", "-aQ", "/data/left", "-i*.TXT", "-e", "*.bak", "-x", "-", "--", "-d", "/r"});
    std::vector<std::string> seen;
    for (;;) {
        const int option = scanner.NextOption();
        // kNoMoreOptions alone does not end the scan: with an argument set it announces an
        // operand. Both conditions are needed, or the loop would stop at /data/left.
        if (option == kNoMoreOptions && scanner.OptionArgument == nullptr) {
            break;
        }
        std::string word = option == kNoMoreOptions ? "operand" : std::string(1, char(option));
        // A plain switch leaves OptionArgument null, so it is recorded as its bare letter, such as
        // "a".
        if (scanner.OptionArgument) {
            KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
            word += "=" + std::string(scanner.OptionArgument);
            KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
        }
        seen.push_back(word);
    }
    // "-x" does not accept the lone "-" as its argument and comes back as '~' with the letter x as
    // the argument. The "-" itself gives no entry, and neither does "--".
    const std::vector<std::string> expected = {
        "a", "Q", "operand=/data/left", "i=*.TXT", "e=*.bak", "~=x", "operand=-d", "operand=/r"};
    EXPECT_EQ(seen, expected);
}

TEST_F(CommandLineTest, OperandsBecomeTheTwoDirectories) {
    struct Case {
        const char* name;
        std::vector<const char*> words;
        std::string left, right;
    };
    const std::string cwd = Cwd();
    const Case cases[] = {
        {"two operands", {"/a", "/b/"}, "/a/", "/b/"},
        {"the root and a mask", {"/", "*.*"}, "/", cwd + "/"},
        {"three operands: the last wins", {"/a", "/b", "/c/d/../e"}, "/a/", "/c/e/"},
        {"relative, dots folded", {"sub/./x/..", "/x/*.txt"}, cwd + "/sub/", "/x/"},
        {"a network-style path is kept", {"//host/share/dir/"}, "//host/share/dir/", ""},
        {"'--' makes -a an operand", {"--", "-a"}, cwd + "/-a/", ""},
    };
    for (const Case& c : cases) {
        // app_ is shared by the rows, and the rows with one operand expect an empty right side,
        // which a leftover from the row before would spoil.
        app_.LeftDir.clear();
        app_.RightDir.clear();
        // Built by hand because Arguments takes an initializer list, while a row holds its words
        // in a vector.
        std::vector<std::string> texts = {"kestrin"};
        texts.insert(texts.end(), c.words.begin(), c.words.end());
        std::vector<char*> pointers;
        for (std::string& text : texts) {
            pointers.push_back(text.data());
        }
        app_.ProcessCommandLine(static_cast<int>(pointers.size()), pointers.data());
        EXPECT_EQ(app_.LeftDir, c.left) << c.name;
        EXPECT_EQ(app_.RightDir, c.right) << c.name;
        EXPECT_EQ(app_.FilterMode, 6016) << c.name;
    }
}

TEST_F(CommandLineTest, OptionsSetTheirFields) {
    // The capital in "-E*.o" shows that the case of an option letter does not matter.
    Run({"-d", "-r", "-q", "-w", "-o", "-i", "*.c,*.h", "-E*.o"});
    EXPECT_EQ(app_.FilterMode, 6021);
    EXPECT_EQ(app_.IncludeSubdirs, 1);
    EXPECT_EQ(app_.QuietMode, 1);
    EXPECT_EQ(app_.IncludeNetworkDrives, 1);
    // 0x27 is 0x20 + 0x04 + 0x02 + 0x01; all four bits must be set after the options have run.
    EXPECT_EQ(app_.ScanAttributeMask, 0x27u);
    EXPECT_EQ(app_.IncludeMasks, "*.c,*.h");
    EXPECT_EQ(app_.ExcludeMasks, "*.o");
    EXPECT_EQ(errors_, "");
}

TEST_F(CommandLineTest, SnapshotOptionsTakeASideAndAPath) {
    app_.LeftDir = "/left/";
    // With no side given, -c means the left side; the prefix "R=" after -p picks the right one.
    Run({"-c", "/tmp/x.kst", "-p", "R=/tmp/w.kst", "-g", "/tmp/acts.cmd"});
    EXPECT_EQ(app_.SaveLeftSnapshotAndExit, 1);
    EXPECT_EQ(app_.SaveRightSnapshotAndExit, 0);
    EXPECT_EQ(app_.CmdLineSnapshotFile, "/tmp/x.kst");
    EXPECT_EQ(app_.RightSnapshotFile, "/tmp/w.kst");
    EXPECT_EQ(app_.RightSnapshotFromCmdLine, 1);
    EXPECT_EQ(app_.LeftSnapshotFromCmdLine, 0);
    EXPECT_EQ(app_.GenerateCmdFile, 1);
    EXPECT_EQ(app_.CmdFileName, "/tmp/acts.cmd");
    EXPECT_EQ(app_.LeftDir, "/left/") << "an option's argument is no operand";

    // A second application, so that no field set by the first command line can satisfy these
    // checks.
    CKestrinApp other;
    other.LeftDir = "/before/";
    Arguments arguments({"-cR=/out.kst", "-pl=/in.kst", "-cX=/no.kst"});
    other.ProcessCommandLine(arguments.argc(), arguments.argv());
    EXPECT_EQ(other.SaveRightSnapshotAndExit, 1);
    EXPECT_EQ(other.CmdLineSnapshotFile, "/out.kst") << "X= has no effect";
    EXPECT_EQ(other.LeftSnapshotFile, "/in.kst");
    // -p keeps the directory that LeftDir held before the snapshot took the side; SaveRunValues
    // later stores that one.
    EXPECT_EQ(other.LeftDirBeforeSnapshot, "/before/");
}

TEST_F(CommandLineTest, ExcludeUniqueWithOff) {
    struct Case {
        const char* argument;
        int before; // both switches before the option
        int left, right;
    };
    // Off needs a separator, '=' or a blank: "l=off" clears the left switch, but "loff" sets it.
    // The other side keeps its earlier value, so "r OFF" starting from 1 and 1 ends as 1 and 0. A
    // letter that names no side changes nothing.
    for (Case c : {Case{"l=off", 1, 0, 1}, Case{"l", 0, 1, 0}, Case{"loff", 0, 1, 0},
                   Case{"R", 0, 0, 1}, Case{"r OFF", 1, 1, 0}, Case{"q", 0, 0, 0}}) {
        app_.ExcludeLeftUnique = c.before;
        app_.ExcludeRightUnique = c.before;
        Run({"-x", c.argument});
        EXPECT_EQ(app_.ExcludeLeftUnique, c.left) << c.argument;
        EXPECT_EQ(app_.ExcludeRightUnique, c.right) << c.argument;
    }
}

TEST_F(CommandLineTest, ErrorsAreReportedAndScanningGoesOn) {
    // The illegal Z ends its own word, yet the next word is still scanned. -e comes last, so there
    // is no word left for its argument.
    Run({"-aZm", "-u", "-e"});
    EXPECT_EQ(app_.FilterMode, 6019) << "A, then U; M after the illegal Z is never seen";
    EXPECT_EQ(app_.ExcludeMasks, "") << "E without its argument runs with an empty one";
    EXPECT_EQ(errors_, "kestrin: illegal option -- Z\n"
                       "kestrin: option requires an argument -- e\n");
}

TEST_F(CommandLineTest, ReloadingTheSettingsUndoesEarlierOptions) {
    // Options take effect in the order given: -y loads the stored masks over the "*.TXT" set just
    // before it. In the second run the reload comes first, so the mask survives.
    Run({"-i", "*.TXT", "-y"});
    EXPECT_EQ(app_.IncludeMasks, "*.*");
    Run({"-y", "-i", "*.TXT"});
    EXPECT_EQ(app_.IncludeMasks, "*.TXT");
}

TEST_F(CommandLineTest, BothSidesEmptyWithB) {
    app_.LeftDir = "/l/";
    app_.RightDir = "/r/";
    Run({"-b"});
    // With this field set, SaveRunValues leaves the stored directories alone, so emptying both
    // sides here does not wipe them from the settings.
    EXPECT_EQ(app_.DontSaveDirs, 1);
    EXPECT_EQ(app_.LeftDir, "");
    EXPECT_EQ(app_.RightDir, "");
}

TEST(CommandLineHelp, AnswersHelpAndVersionAlone) {
    // Writable arrays, because argv elements are char* and a string literal does not convert to
    // that.
    char program[] = "/usr/bin/kestrin";
    char help[] = "--help";
    char version[] = "--version";
    char* helpArgs[] = {program, help};
    char* versionArgs[] = {program, version};
    char* both[] = {program, help, version};
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(AnswerHelpOrVersion(2, helpArgs, "Version 1.0.2.6 (release)", out));
    EXPECT_TRUE(AnswerHelpOrVersion(2, versionArgs, "Version 1.0.2.6 (release)", out));
    // The two options are answered when they stand alone; together they are declined, and the
    // caller gets false.
    EXPECT_FALSE(AnswerHelpOrVersion(3, both, "", out));
    // Besides going back to the start, this is the positioning call that C requires between
    // writing a stream and reading it.
    std::rewind(out);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) {
        text += buffer;
    }
    std::fclose(out);
    // rfind with position 0 matches at the very start or not at all, so the usage line must be the
    // first thing written.
    EXPECT_EQ(text.rfind("Usage: kestrin [options]", 0), 0u);
    EXPECT_NE(text.find("-x L|R[=OFF]"), std::string::npos);
    EXPECT_NE(text.find("2 when there is no display"), std::string::npos);
    EXPECT_NE(text.find("see: kestrin --compare --help\n"), std::string::npos);
    EXPECT_NE(text.find("kestrin Version 1.0.2.6 (release)\n"), std::string::npos);
}

} // namespace
