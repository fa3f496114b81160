#pragma once
// Beeps. The user interface installs a sound; without one a beep does nothing.
// Tests install a recorder. Any thread may beep.

#include <functional>

namespace platform {

enum class BeepKind { Default, Information, Exclamation, Stop };

void MessageBeep(BeepKind kind);
void SetBeepSink(std::function<void(BeepKind)> sink);

} // namespace platform
