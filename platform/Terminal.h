#pragma once
// The standard error the program was started with: the terminal (or the script's pipe) of a
// run whose own standard error goes to a file. A script must learn why a run failed, so the
// lines that tell it are written to both.
//
// KeepTerminalError keeps a copy of standard error open (close-on-exec), once; call it before
// standard error is redirected. Until it is called, or when the copy cannot be made,
// WriteErrorLine writes to standard error only. Nothing here fails visibly.
// Threads: KeepTerminalError on the user-interface thread at start-up; WriteErrorLine from
// any thread (each line goes out with one write call).

#include <string>

namespace platform {

// Opens /dev/null on each of standard input, output and error that the program was started
// without, so that no file the program opens later takes one of their numbers and receives
// what is meant for them. First thing in main, before any other thread or file exists.
void OpenStandardDescriptors();

void KeepTerminalError();

// Writes `line` and a line break to the kept terminal and to standard error.
void WriteErrorLine(const std::string& line);

// The same for standard output, for what a run writes to the script's own standard output
// although its standard output goes to a file (a snapshot saved to "-"). KeepTerminalOutput
// keeps a copy (close-on-exec), once; TerminalOutput answers that copy, or standard output
// itself while none was kept.
void KeepTerminalOutput();
int TerminalOutput();

} // namespace platform
