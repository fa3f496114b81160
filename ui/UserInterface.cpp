#include "ui/UserInterface.h"

#include "platform/widgets/WidgetsServices.h"

void InstallUserInterface() { platform::InstallWidgetsServices(); }
