/*
 * Turns the program's arguments into AppState fields, and answers a lone request for help or the
 * version. ProcessCommandLine draws one option or operand at a time from an OptionScanner; options
 * go by upper-case letter to ApplyOption, operands through DirectoryFromOperand into the left and
 * then the right directory. Each is applied as soon as it is read, so the order of the arguments
 * matters and a later one can override an earlier one. The scanner keeps its place in its own
 * fields between calls and hands out pointers into its own copy of the arguments, which the caller
 * may write through.
 */
#include "core/CommandLine.h"

#include "platform/FileSystem.h"
#include "platform/Terminal.h"
#include "state/AppState.h"

#include <cctype>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::uint32_t kHiddenAndSystem = 0x06;

bool StartsOption(const char* text) {
    return text[0] == '-';
}

// On the terminal as well as in the error file: a mistyped option in a script is seen where
// the script runs.
void ReportOptionError(const char* program, const char* what, char option) {
    platform::WriteErrorLine(std::string(program) + ": " + what + " -- " + option);
}

std::string CurrentDirectory() {
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return "/";
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// "L=name", "R=name" or "name": the side letter ('L' without a prefix) and the name; a
// prefix with another letter gives side 0.
char SideOfPrefixed(const std::string& argument, std::string& name) {
    // Any letter before the "=" is taken as a side, so "x=a" gives side 0 and the callers ignore
    // the option, while "1=a" is a plain name for the left. A left file really called "a=b" has to
    // be written "L=a=b".
    if (argument.size() >= 2 && argument[1] == '=' &&
        std::isalpha(static_cast<unsigned char>(argument[0]))) {
        name = argument.substr(2);
        const char side = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
        return side == 'L' || side == 'R' ? side : 0;
    }
    name = argument;
    return 'L';
}

// The word has to be in upper case, as only the text is converted.
bool EqualsNoCase(const std::string& text, const char* word) {
    if (text.size() != std::strlen(word)) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) {
            return false;
        }
    }
    return true;
}

void SaveSnapshotAndExit(AppState& app, const std::string& argument) {
    std::string name;
    const char side = SideOfPrefixed(argument, name);
    if (side == 'L') {
        app.SaveLeftSnapshotAndExit = 1;
    } else if (side == 'R') {
        app.SaveRightSnapshotAndExit = 1;
    } else {
        return;
    }
    app.CmdLineSnapshotFile = name;
}

void LoadSideFromSnapshot(AppState& app, const std::string& argument) {
    std::string name;
    const char side = SideOfPrefixed(argument, name);
    if (side == 0) {
        return;
    }
    SideFields fields = app.SideOf(side == 'L' ? Side::Left : Side::Right);
    // An empty argument comes here as the left side: just the flag is set, and the directory and
    // file name stay. "R=" is different: it empties the right side's file name and does not set
    // the flag.
    if (argument.empty()) {
        fields.SnapshotFromCmdLine = 1;
        return;
    }
    fields.DirBeforeSnapshot = fields.Dir;
    fields.SnapshotFile = name;
    if (!name.empty()) {
        fields.SnapshotFromCmdLine = 1;
    }
}

void ExcludeUnique(AppState& app, const std::string& argument) {
    if (argument.empty()) {
        return;
    }
    const char side = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    if (side != 'L' && side != 'R') {
        return;
    }
    // Only the first letter and the text from the third character on are looked at: "L" and "L=on"
    // switch the exclusion on, "L=off" switches it off.
    const bool off = argument.size() > 2 && EqualsNoCase(argument.substr(2), "OFF");
    (side == 'L' ? app.ExcludeLeftUnique : app.ExcludeRightUnique) = off ? 0 : 1;
}

// Expects the letter in upper case. The view letters all write the same field, so the last one
// given wins.
void ApplyOption(AppState& app, char option, const std::string& argument,
                 const CommandLineHooks& hooks) {
    switch (option) {
    case 'A':
        app.FilterMode = view::Similar;
        break;
    case 'B':
        // Drops what operands before it have set; directories that follow -b are still taken.
        app.DontSaveDirs = 1;
        app.LeftDir.clear();
        app.RightDir.clear();
        break;
    case 'C':
        SaveSnapshotAndExit(app, argument);
        break;
    case 'D':
        app.FilterMode = view::Different;
        break;
    case 'E':
        app.ExcludeMasks = argument;
        break;
    case 'G':
        app.GenerateCmdFile = 1;
        app.CmdFileName = argument;
        // Called after the flag and the name are set, so that the hook finds both in app.
        if (hooks.startCommandFile) {
            hooks.startCommandFile(app);
        }
        break;
    case 'I':
        app.IncludeMasks = argument;
        break;
    case 'L':
        app.FilterMode = view::All;
        break;
    case 'M':
        app.FilterMode = view::Modified;
        break;
    case 'N':
        app.FilterMode = view::Identical;
        break;
    case 'O':
        app.ScanAttributeMask |= kHiddenAndSystem;
        break;
    case 'P':
        LoadSideFromSnapshot(app, argument);
        break;
    case 'Q':
        app.QuietMode = 1;
        break;
    case 'R':
        app.IncludeSubdirs = 1;
        break;
    case 'U':
        app.FilterMode = view::Unique;
        break;
    case 'W':
        app.IncludeNetworkDrives = 1;
        break;
    case 'X':
        ExcludeUnique(app, argument);
        break;
    case 'Y':
        if (hooks.reloadSettings) {
            hooks.reloadSettings(app);
        }
        break;
    default: // '1', F, T and anything else: no effect
        break;
    }
}

} // namespace

OptionScanner::OptionScanner(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

// OptionsEnd is the index of the argument in which "-" ended the options, or 0 for none, since
// index 0 is the program's name. With OptionsEnd 2, argument 2 itself is still read as option
// letters, but "-x" at 3 is an operand.
bool OptionScanner::IsOptionArgument(int index) const {
    return StartsOption(arguments_[index].c_str()) && (OptionsEnd == 0 || OptionsEnd >= index);
}

// Gives an option letter, with OptionArgument set if it takes one; or kOptionError, with
// OptionArgument at the offending letter; or kNoMoreOptions, which means an operand if
// OptionArgument is set and the end if it is null. OptionIndex and OptionPosition hold the place
// inside a cluster, so for -rq one call gives r and the next q.
int OptionScanner::NextOption(const char* optionLetters) {
    const int count = static_cast<int>(arguments_.size());
    if (OptionIndex <= 0) {
        OptionsEnd = 0;
        PreviousIndex = 0;
        OptionIndex = 1;
    }
    if (PreviousIndex != OptionIndex) {
        OptionPosition = 1;
    }
    OptionArgument = nullptr;
    const char* program = count > 0 ? arguments_[0].c_str() : "";
    int result = kNoMoreOptions;
    while (OptionIndex < count) {
        char* argument = arguments_[OptionIndex].data();
        // Measured up to the first null and not by the string's size, because ProcessCommandLine
        // cuts a cluster short by writing a null over its bad letter.
        const int length = static_cast<int>(std::strlen(argument));
        if (!IsOptionArgument(OptionIndex)) {
            // An operand is handed out once: PreviousIndex marks it, and the next call sees the
            // mark and moves on. The same mark makes the scan step over an argument already used
            // by the option before it.
            if (PreviousIndex != OptionIndex) {
                OptionArgument = argument;
                PreviousIndex = OptionIndex;
                return kNoMoreOptions;
            }
        } else if (OptionPosition < length) {
            char* character = argument + OptionPosition;
            const char option = *character;
            ++OptionPosition;
            if (option == '-') {
                OptionsEnd = OptionIndex;
            } else {
                // A ":" in the list marks the letter before it as taking an argument, so it must
                // not match as an option itself.
                const char* found = option == ':' ? nullptr : std::strchr(optionLetters, option);
                if (found == nullptr) {
                    if (ReportOptionErrors) {
                        ReportOptionError(program, "illegal option", option);
                    }
                    OptionArgument = character;
                    result = kOptionError;
                    break;
                }
                if (found[1] != ':') {
                    result = option;
                    break;
                }
                // The rest of the cluster is the argument, as in -e*.bak. Moving the position to
                // the end keeps those characters from being read as letters in the next call.
                if (OptionPosition < length) {
                    OptionArgument = argument + OptionPosition;
                    OptionPosition = length;
                    result = option;
                    break;
                }
                ++OptionIndex;
                // An argument that starts with "-" is not taken as the value but left to be read
                // as options; such a value has to be joined to its letter, as in -e-old.
                if (OptionIndex < count && !StartsOption(arguments_[OptionIndex].c_str())) {
                    OptionArgument = arguments_[OptionIndex].data();
                    result = option;
                    break;
                }
                if (ReportOptionErrors) {
                    ReportOptionError(program, "option requires an argument", option);
                }
                OptionArgument = character;
                // OptionIndex is already on the next argument and PreviousIndex is about to equal
                // it, so the next call will not reset the position. Without this line that
                // argument's first letter would be skipped.
                OptionPosition = 1;
                result = kOptionError;
                break;
            }
        }
        OptionPosition = 1;
        ++OptionIndex;
    }
    PreviousIndex = OptionIndex;
    return result;
}

std::string DirectoryFromOperand(const std::string& operand, const std::string& currentDirectory) {
    std::string text = operand.substr(0, operand.find('*'));
    if (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    std::string path;
    // A path with two leading slashes is kept as typed and not normalised.
    if (text.rfind("//", 0) == 0) {
        path = text;
    } else {
        path = platform::NormalisePath(
            !text.empty() && text[0] == '/' ? text : currentDirectory + "/" + text);
    }
    if (path != "/") {
        path += '/';
    }
    return path;
}

void ProcessCommandLine(AppState& app, int argc, char** argv, const CommandLineHooks& hooks) {
    // The scanner gets its own copy, so the null written below leaves argv unchanged.
    OptionScanner scanner(std::vector<std::string>(argv, argv + argc));
    scanner.ReportOptionErrors = 1;
    bool firstOperand = true;
    for (;;) {
        int option = scanner.NextOption();
        if (option == kNoMoreOptions && scanner.OptionArgument == nullptr) {
            break;
        }
        if (option == kNoMoreOptions) {
            // The first operand is the left directory and each later one the right, so a third
            // replaces the second.
            std::string& side = firstOperand ? app.LeftDir : app.RightDir;
            side = DirectoryFromOperand(scanner.OptionArgument, CurrentDirectory());
            firstOperand = false;
            continue;
        }
        std::string argument;
        // The letter is still applied after an error: a last -g without a file switches the
        // command file on with an empty name.
        if (option == kOptionError) {
            // The offending letter is carried out with an empty argument (a missing argument)
            // or not at all (an illegal letter); the rest of its cluster is never seen.
            option = *scanner.OptionArgument;
            *scanner.OptionArgument = '\0';
        } else if (scanner.OptionArgument != nullptr) {
            argument = scanner.OptionArgument;
        }
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(option)));
        ApplyOption(app, upper, argument, hooks);
    }
}

std::string UsageText(const std::string& programName) {
    return "Usage: " + programName +
           " [options] [LEFT-DIRECTORY [RIGHT-DIRECTORY]]\n"
           "Compare two directory trees side by side.\n"
           "\n"
           "Options (letters in either case; clusters such as -rq allowed; an option's\n"
           "argument follows it directly or as the next argument):\n"
           "  -a            show the Similar view\n"
           "  -b            start both sides without a directory; keep the stored ones\n"
           "  -c FILE       save a snapshot of the left side to FILE and exit\n"
           "  -c L=FILE     the same; -c R=FILE saves the right side\n"
           "  -d            show the Different view\n"
           "  -e MASKS      exclude masks, separated by commas (for example '*.bak,temp*')\n"
           "  -g [FILE]     write the file actions into the command file FILE instead of\n"
           "                performing them\n"
           "  -i MASKS      include masks, separated by commas (default '*.*')\n"
           "  -l            show the All view\n"
           "  -m            show the Modified view\n"
           "  -n            show the Identical view\n"
           "  -o            count hidden and system files as protected targets\n"
           "  -p FILE       load the left side from the snapshot FILE; -p R=FILE the right\n"
           "  -q            quiet: snapshots and the command file get their default names\n"
           "  -r            include subdirectories\n"
           "  -u            show the Unique view\n"
           "  -w            include network drives\n"
           "  -x L|R[=OFF]  leave out the entries found on the left (right) side only;\n"
           "                L=OFF (R=OFF) switches that off again\n"
           "  -y            read the stored settings again, undoing the options before it\n"
           "  -1, -f ARG, -t ARG   accepted and ignored\n"
           "  --            end of the options: every later argument is a directory\n"
           "  -h, --help    show this text and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "Exit codes: 0 after a normal close; 1 when a scripted snapshot save fails;\n"
           "2 when there is no display and no snapshot to save; 999 (read as 231 by the\n"
           "shell) after a second internal error.\n"
           "\n"
           "To compare without a window, and for its options, see: " +
           programName + " --compare --help\n";
}

bool AnswerHelpOrVersion(int argc, char** argv, const std::string& versionText, std::FILE* out) {
    // Answers only when the request is the sole argument; otherwise nothing is printed and false
    // leaves the arguments to the caller.
    if (argc != 2) {
        return false;
    }
    const std::string argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        const std::string program = argv[0];
        // Without a "/" in the name, npos + 1 wraps to 0 and all of it is kept; "/usr/bin/kestrin"
        // gives "kestrin".
        const std::string usage = UsageText(program.substr(program.find_last_of('/') + 1));
        std::fputs(usage.c_str(), out);
        return true;
    }
    if (argument == "--version") {
        std::fprintf(out, "kestrin %s\n", versionText.c_str());
        return true;
    }
    return false;
}
