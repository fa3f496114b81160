#pragma once
// External programs: the editor, the two comparators and the two run programs, each started
// on a thread of its own that waits for the program to end.
//
// No shell and no single command text: the program is started from an argument list (the
// program path, the options split into words by the shell's quoting rules without any
// expansion, then the first and the second file, each one whole argument). The command line
// shown to the user is still the plain join of program, options and files, so that a start
// failure names what was tried.
//
// The started program gets /dev/null as its standard input, none of Kestrin's descriptors
// above standard error, and a session of its own, so that it outlives Kestrin (quitting never
// kills an editor with unsaved work). The lists are not refreshed when it ends.
//
// Error contract: LaunchExternal answers an empty handle and sets the last error when the
// thread cannot be started. A program that cannot be started (not found, not executable) is
// reported on the launcher thread by the system-error box with Retry and Cancel, whose text is
// the command line, " - " and the system's message; Retry starts the same argument list again,
// Cancel gives up without further message. A program that starts and then fails is not an
// error. The text functions cannot fail. Threads: any thread may call any function here.

#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AppState;

namespace workers {

// The message the launcher posts to the request's list window to set (wParam = row, lParam =
// 1) or clear (lParam = 0) the row's busy state. A stale window takes no harm.
constexpr unsigned UWM_LAUNCH_ROW_BUSY = platform::WM_USER + 230;

struct LaunchRequest {
    // The window that shows the row (it handles UWM_LAUNCH_ROW_BUSY), or none.
    platform::WindowHandle list;
    std::optional<std::size_t> row;
    std::string program;
    std::string options;
    std::optional<std::string> firstFile;
    std::optional<std::string> secondFile;
};

// The options text as words: blanks separate words; single quotes keep everything up to the
// next single quote; double quotes keep everything up to the next double quote except that a
// backslash there escapes ", \, $, ` and a newline; a backslash outside quotes keeps the next
// character. Nothing is expanded ($, ~, *, ` stay as they are). An unclosed quote ends at the
// end of the text.
std::vector<std::string> SplitShellWords(std::string_view text);

// The arguments of the program's start, argv[0] first: the program path as one word when it
// names an existing file or holds no blank, otherwise split like the options (a path such as
// "meld --newtab"); then the option words; then each file whole.
std::vector<std::string> LaunchArguments(const LaunchRequest& request);

// Program + " " + options, then " " + each file present, without quotes (an empty options
// text still leaves its blank).
std::string LaunchCommandLine(const LaunchRequest& request);

// The five programs of the settings.
enum class ExternalProgram { Editor, Comparator1, Comparator2, Run1, Run2 };

// The program and options of `program` from the settings. For a run program whose item names
// the command file (its use-command-file switch on and CmdFileName set), the command file's
// absolute path becomes the only file and, when the run program's path is empty, the program
// is /bin/sh without options; `commandFile` is set then (the caller adds no row files).
struct ProgramChoice {
    std::string program;
    std::string options;
    std::optional<std::string> commandFile;
};
ProgramChoice ChooseProgram(const AppState& app, ExternalProgram program);

// Starts the launcher thread with the request, which it owns, and returns at once. The handle
// names the thread (tests wait for it); dropping it leaves the launch running.
platform::ThreadHandle LaunchExternal(std::unique_ptr<LaunchRequest> request);

} // namespace workers
