#pragma once
// The end of the desktop session. A desktop or systemd ends a session by asking the session
// manager to save (QGuiApplication::commitDataRequest) or by sending SIGTERM or SIGHUP; each
// of them is delivered here as one call of the handler on the user-interface thread, so that
// the program can save its end-of-run values while its windows still exist, and quit.
//
// Call WatchSessionEnd once, on the user-interface thread, after the QGuiApplication exists.
// The handler runs at most once per process. Nothing here fails visibly: a signal that cannot
// be watched is left to its default action.

#include <functional>

namespace platform {

void WatchSessionEnd(std::function<void()> handler);

} // namespace platform
