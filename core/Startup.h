#pragma once
// Start-up and shut-down of the program. User-interface thread only.

#include <string>
#include <string_view>

class CKestrinApp;
struct AppState;

struct OutputFiles {
    std::string output; // standard output: "<program>.out"
    std::string errors; // standard error: "<program>.err"
};

// Beside the program, unless its folder is a system folder or not writable: then in the
// user's state folder ($XDG_STATE_HOME/kestrin, by default ~/.local/state/kestrin).
OutputFiles OutputFilesFor(const std::string& exePath);

// Standard error, then standard output, into the two files, rewritten at each start, each
// beginning with its first line.
void RedirectOutputFiles(AppState& app);

// "kestrin" for "/usr/bin/kestrin": the file's own name up to its last dot (a dot in a folder
// name does not count).
std::string ExeNameOf(std::string_view exePath);

// "Version 1.0.2.6 (release)" from the program file's version resource; empty without one.
std::string VersionTextOf(const std::string& exePath);

// Writes one line to the terminal's standard error as it was before the redirection (and to
// the error file), for what a script must learn although the program's errors go to a file.
void ReportToTerminal(const std::string& line);

// Brings the program up to a shown main frame; false ends the process at once (with
// app.ScriptExitCode as its exit code when that is set). `withoutDisplay`: the program runs
// on the offscreen platform because there is no display; a run that has then no snapshot to
// save and exit with would run unseen for ever, so it ends with exit code 2 and one line on
// the terminal.
bool InitInstance(CKestrinApp& app, int argc, char** argv, bool withoutDisplay = false);
// Whether the run ends without the process's teardown: a run from a script that has saved its
// snapshot ends with _exit once everything is flushed and closed, its sets left unfreed. Never
// in the sanitizer build.
bool EndsWithFastExit(const AppState& app);
// True once no worker thread of the engine runs. Those still running are told to stop (the
// cancel event, every message box answered with its stopping button, for good) and waited for
// a few seconds; false when one still runs then.
bool StopWorkers(AppState& app);
// Releases what InitInstance made, once the workers that use it have ended; returns the exit
// code. When a worker does not stop, the process ends at once (exit code app.ScriptExitCode)
// without freeing anything.
int ExitInstance(CKestrinApp& app);

// InitInstance, the event loop while the frame lives, ExitInstance.
int RunKestrin(CKestrinApp& app, int argc, char** argv, bool withoutDisplay = false);
