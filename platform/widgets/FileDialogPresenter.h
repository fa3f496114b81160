#pragma once
// The Qt presenter of the file-dialog service (platform/FileDialog.h): Qt's own non-native
// QFileDialog, with the "Left"/"Right" radio buttons placed to the right of the standard
// controls and the "Append" check box below them when the request asks for them.
// Installed by InstallWidgetsServices. Nothing fails: without a widget application the answer
// is Cancel. Call from any thread: a request from a worker thread is shown on the
// user-interface thread and waits for its answer.

#include "platform/FileDialog.h"

namespace platform {

FileDialogAnswer PresentFileDialog(const FileDialogRequest& request);

} // namespace platform
