#pragma once
// The batch compare, `kestrin --compare [OPTIONS] LEFT RIGHT`: the engine without a window.
// Both sides are scanned (or read from snapshots) at the same time, paired and compared by
// the list building of the window (FillLists), whose row pairs and notices the run takes as
// its own PairSink (engine/PairSink.h), and reported in one of the report formats.
//
// It runs none of the window program's start-up: standard output and error stay the
// caller's, no setting is written, no error log or command file is made. Standard output
// carries the report alone: the byte comparison's block lines go to standard error with
// --verbose and nowhere otherwise, and a file it could not open or read makes its row an
// error. Reports go through the run's own report sink (platform/ErrorReport.h) to standard
// error.
//
// Exit codes as diff has them (batch/CompareCommandLine.h): 0 no differences, 1 some, 2
// trouble. A report file is written beside its target and renamed over it when complete;
// SIGINT and SIGTERM remove it and end the run with 2.
//
// Threads: the process's main thread; the two sides are filled on two threads of their own.
// Once per process: it installs signal handlers.

#include <string>

namespace compare {

// `argv[0]` is the program, `argv[1]` "--compare"; the options and operands follow.
int RunCompare(int argc, char** argv, const std::string& versionText);

} // namespace compare
