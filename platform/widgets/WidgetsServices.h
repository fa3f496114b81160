#pragma once
// The services that need Qt Widgets, installed by the executable at start-up (after the
// QApplication exists): real message boxes as the message-box presenter and the
// application's beep as the beep sink. Nothing here fails; call from the user-interface
// thread, once.

namespace platform {

void InstallWidgetsServices();

} // namespace platform
