#pragma once
// The end of the desktop session. A desktop or systemd ends a session by asking the session
// manager to save (QGuiApplication::commitDataRequest) or by sending SIGTERM or SIGHUP; a run
// from a script may also be interrupted (SIGINT, Ctrl-C in its terminal). Each of them is
// delivered here as one call of the handler on the user-interface thread, so that the program
// can save its end-of-run values while its windows still exist, stop its work and quit.
//
// Call WatchSessionEnd once, on the user-interface thread, after the QGuiApplication exists.
// The handler runs at most once per process. From the moment the session has begun to end
// (the first signal, or the session manager's request), a further watched signal ends the
// process at once, from the signal handler, with the code of SetSecondSignalExitCode (0 until
// set): the values were saved already, and whoever sends it again does not want to wait.
// Nothing here fails visibly: a signal that cannot be watched is left to its default action.

#include <functional>
#include <string>

namespace platform {

struct SessionEndOptions {
    bool interrupt = false; // SIGINT too
};

// `cause`: "SIGTERM", "SIGHUP", "SIGINT", or "the end of the session" (the session manager).
using SessionEndHandler = std::function<void(const std::string& cause)>;

void WatchSessionEnd(SessionEndHandler handler, SessionEndOptions options = {});

// The exit code of a process that a second signal ends. Any thread.
void SetSecondSignalExitCode(int code);

} // namespace platform
