#pragma once
// The desktop's own programs: opening a file with the application the desktop chose for its
// type, and finding a program on PATH.
//
// Error contract: OpenWithDesktop answers false when nothing could be asked to open the file
// (no desktop opener, as on the offscreen platform, or the opener would not start); what the
// opened application then does is not Kestrin's to know. FindProgramOnPath answers an empty
// text for a program that is not there. Nothing throws.
// Threads: OpenWithDesktop on the user-interface thread; FindProgramOnPath on any thread.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

bool OpenWithDesktop(const std::string& path);

// Replaces the desktop's opener for tests (empty: the desktop's own again).
void SetDesktopOpener(std::function<bool(const std::string& path)> opener);

// The full path of the executable `name` in a folder of PATH, empty when none holds one.
std::string FindProgramOnPath(std::string_view name);

} // namespace platform
