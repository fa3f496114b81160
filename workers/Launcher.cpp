#include "workers/Launcher.h"

#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "state/AppState.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace workers {

using namespace engine;

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Inside double quotes a backslash escapes only these, as in the shell.
bool EscapableInDoubleQuotes(char c) {
    return c == '"' || c == '\\' || c == '$' || c == '`' || c == '\n';
}

// Follows symbolic links and is also true for a directory. A relative path is looked up from the
// current directory, not through PATH.
bool NamesExistingFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool HoldsBlank(std::string_view text) {
    return text.find_first_of(" \t\n") != std::string_view::npos;
}

void PostRowBusy(const LaunchRequest& request, bool busy) {
    if (request.row.has_value()) {
        // A list that has closed shows no row to mark busy.
        (void)platform::PostMessage(request.list, UWM_LAUNCH_ROW_BUSY, *request.row, busy ? 1 : 0);
    }
}

// The spawn attributes: a session of its own (the program outlives Kestrin and no signal
// meant for Kestrin's terminal reaches it) and default signal handling, whatever this
// thread blocks or Kestrin ignores.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        // Blocked signals stay blocked across an exec, so the child gets an explicitly empty mask.
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // An exec resets caught signals to their default by itself, but ignored ones stay ignored,
        // so those that matter are listed here.
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
        sigaddset(&defaults, SIGHUP);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // The mask and the default set have no effect unless their flags are set here too.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETSIGDEF);

        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Not every descriptor of the process is opened close-on-exec (a std::ofstream such
        // as the command file's is not), so the child closes everything above stderr.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The errno of a failed start, 0 when the program runs as `pid`.
    int Spawn(const std::vector<std::string>& arguments, pid_t& pid) const {
        // The pointers refer to the strings in `arguments`, which must stay unchanged until the
        // spawn returns. The cast only satisfies the C signature.
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // Returns the error number itself instead of setting errno. A name without a slash is
        // searched for in PATH.
        return posix_spawnp(&pid, argv[0], &actions_, &attributes_, argv.data(), environ);
    }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
};

void WaitForExit(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; any other failure ends it. Waiting
    // also reaps the child, so no zombie stays behind, and the exit status is dropped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void RunLauncher(std::unique_ptr<LaunchRequest> request) {
    const std::string commandLine = LaunchCommandLine(*request);
    const std::vector<std::string> arguments = LaunchArguments(*request);
    PostRowBusy(*request, true);
    const SpawnSetup setup;
    for (;;) {
        pid_t pid = 0;
        // An empty program gives an empty first argument, and one made of blanks alone can give no
        // arguments at all. Both count as "not found", and the order of the tests keeps front()
        // off an empty list.
        const int err =
            arguments.empty() || arguments.front().empty() ? ENOENT : setup.Spawn(arguments, pid);
        if (err == 0) {
            WaitForExit(pid);
            break;
        }
        platform::SetLastErrorFromErrno(err, arguments.empty() ? "" : arguments.front());
        const int answer =
            SystemErrorPrompt(platform::LastError(), &commandLine,
                              platform::mb::RetryCancel | platform::mb::IconExclamation);
        if (answer != platform::id::Retry) {
            break;
        }
    }
    // Reached after the program's end and after giving up alike, so the busy mark set above is
    // always taken back.
    PostRowBusy(*request, false);
}

} // namespace

std::vector<std::string> SplitShellWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            ++i;
            continue;
        }
        // Set before any quote is looked at, so that '' or "" still yields an empty word.
        // Adjoining pieces join: a'b c'd becomes the single word ab cd.
        inWord = true;
        if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            // For an unclosed quote the end is the text's size, so `i` lands one past it and the
            // loop stops.
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            word.append(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // Before any other character the backslash is kept: "a\b" stays a\b, while "a\"b"
                // becomes a"b.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    EscapableInDoubleQuotes(text[i + 1])) {
                    ++i;
                }
                word.push_back(text[i]);
                ++i;
            }
            ++i;
        } else if (c == '\\') {
            // A lone backslash at the end of the text adds no character.
            if (i + 1 < text.size()) {
                word.push_back(text[i + 1]);
            }
            i += 2;
        } else {
            word.push_back(c);
            ++i;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

std::vector<std::string> LaunchArguments(const LaunchRequest& request) {
    std::vector<std::string> arguments;
    if (!HoldsBlank(request.program) || NamesExistingFile(request.program)) {
        arguments.push_back(request.program);
    } else {
        arguments = SplitShellWords(request.program);
    }
    for (std::string& word : SplitShellWords(request.options)) {
        arguments.push_back(std::move(word));
    }
    for (const auto* file : {&request.firstFile, &request.secondFile}) {
        if (file->has_value()) {
            arguments.push_back(**file);
        }
    }
    return arguments;
}

std::string LaunchCommandLine(const LaunchRequest& request) {
    // With program ed, no options and the file x, the line is "ed  x" with two blanks.
    std::string line = request.program + " " + request.options;
    for (const auto* file : {&request.firstFile, &request.secondFile}) {
        if (file->has_value()) {
            line += " " + **file;
        }
    }
    return line;
}

ProgramChoice ChooseProgram(const AppState& app, ExternalProgram program) {
    switch (program) {
    case ExternalProgram::Editor:
        return {app.EditorProgram, app.EditorProgramOptions, std::nullopt};
    case ExternalProgram::Comparator1:
        return {app.ComparitorProgram, app.ComparitorProgramOptions, std::nullopt};
    case ExternalProgram::Comparator2:
        return {app.ComparitorProgram2, app.ComparitorProgram2Options, std::nullopt};
    case ExternalProgram::Run1:
    case ExternalProgram::Run2:
        break;
    }
    // The other three programs have returned above, so anything but Run1 is Run2 here.
    const bool first = program == ExternalProgram::Run1;
    const std::string& path = first ? app.RunProgram : app.RunProgram2;
    const std::string& options = first ? app.RunProgramOptions : app.RunProgram2Options;
    const int useCmdFile = first ? app.RunProgramUseGenCmd : app.RunProgram2UseGenCmd;
    if (useCmdFile == 0 || app.CmdFileName.empty()) {
        return {path, options, std::nullopt};
    }
    std::error_code error;
    // Resolved against the current directory now; if that fails, the name is used as it was set.
    std::filesystem::path commandFile = std::filesystem::absolute(app.CmdFileName, error);
    if (error) {
        commandFile = app.CmdFileName;
    }
    if (path.empty()) {
        // The shell reads the command file as a script, so the file needs no execute permission.
        return {"/bin/sh", "", commandFile.string()};
    }
    return {path, options, commandFile.string()};
}

platform::ThreadHandle LaunchExternal(std::unique_ptr<LaunchRequest> request) {
    return platform::BeginThread("Launcher", &RunLauncher, std::move(request));
}

} // namespace workers
