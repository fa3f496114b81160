#pragma once
// Installs what the program's windows provide to the layers below them: the message-box and
// beep services of Qt Widgets, and the main-frame factory. Called once by main, before the
// application object starts.

void InstallUserInterface();
