#pragma once
// The command line: the option scanner and what each option does to the application's data.
//
// Options begin with "-" (on Linux an argument that begins with "/" is a path, so it is a
// directory operand); letters may be clustered; an option that takes an argument takes the
// rest of its cluster or else the next argument when that does not begin with "-"; a "-"
// inside an option argument ("--", or "-a-") ends the options. Errors are written to standard
// error and to the terminal the program was started from (platform/Terminal.h), and never stop
// the program. User-interface thread only (the scanner keeps state).

#include <cstdio>
#include <string>
#include <vector>

struct AppState;

// What the scanner hands out.
constexpr int kOptionError = 126;  // '~': an illegal option or a missing argument
constexpr int kNoMoreOptions = -1; // with OptionArgument null: the end
constexpr const char* kOptionLetters = "1AaBbC:c:DdE:e:F:f:G:g:I:i:LlMmNnOoP:p:QqRrT:t:UuWwX:x:Yy";

class OptionScanner {
public:
    // Keeps its own copy of the arguments, which the caller may mark (an error cuts its
    // argument at the offending character, so the rest of that cluster is never seen).
    explicit OptionScanner(std::vector<std::string> arguments);

    // The next option character; or kNoMoreOptions with OptionArgument set to an operand, or
    // null at the end; or kOptionError with OptionArgument at the offending character.
    int NextOption(const char* optionLetters = kOptionLetters);

    char* OptionArgument = nullptr;
    int ReportOptionErrors = 1;

private:
    bool IsOptionArgument(int index) const;

    std::vector<std::string> arguments_;
    int OptionIndex = 0;
    int OptionPosition = 1;
    int OptionsEnd = 0;
    int PreviousIndex = 0;
};

// Makes a directory operand a side's directory: cut at the first "*", a final "/" removed,
// made absolute against `currentDirectory` by folding "." and ".." (links are not resolved),
// a final "/" appended unless the result is the root. A text beginning with "//" is taken
// unchanged.
std::string DirectoryFromOperand(const std::string& operand, const std::string& currentDirectory);

// Applies the options and operands in their order. `reloadSettings` runs for option Y, and
// `startCommandFile` for option G (after its fields are set); either may be empty.
struct CommandLineHooks {
    void (*reloadSettings)(AppState&) = nullptr;
    void (*startCommandFile)(AppState&) = nullptr;
};
void ProcessCommandLine(AppState& app, int argc, char** argv, const CommandLineHooks& hooks);

// "--help" (or "-h") or "--version" given on their own: writes the usage or the version text to
// `out` and answers true (the program then exits with 0 before anything else).
bool AnswerHelpOrVersion(int argc, char** argv, const std::string& versionText, std::FILE* out);

// The usage text, naming every option.
std::string UsageText(const std::string& programName);
