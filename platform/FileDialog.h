#pragma once
// The file-dialog service: asks the user for a file to open or save, optionally with a
// Left/Right choice of side or an "Append" check box beside the standard controls, or for a
// folder (FileDialogKind::Folder: the desktop's own folder dialog, which shows folders only).
//
// Who answers, as for message boxes (MessageBox.h):
//  1. a responder installed with SetFileDialogResponder (tests);
//  2. otherwise the presenter installed by the user interface (Qt's own file dialog, shown on
//     the user-interface thread; a call from a worker thread blocks until it is answered);
//  3. otherwise, or when there is no screen (the offscreen platform), Cancel at once, so that
//     a scripted run never waits for a dialog.
// The chosen file is answered as an absolute path: the dialog never changes the process's
// current directory. Nothing fails; any thread may call ShowFileDialog.

#include "platform/Window.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FileDialogKind {
    Open,
    Save,
    // A folder: initialName is the folder it opens in; title, filter and the extra controls of
    // the file kinds do not apply. The answer's path is the chosen folder, without a final "/".
    Folder
};

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;
    // Pairs of label and patterns, each part ended by "|", the list by one more "|":
    // "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||". Patterns are separated by ";".
    std::string filter;
    std::string initialName;      // a name with "*" or "?" only chooses the shown files
    std::string defaultSuffix;    // added to a name typed without one ("kst")
    std::string okText;           // the OK button's text; empty: the standard one
    bool overwritePrompt = false; // ask before an existing file is replaced (Save)
    bool sideChoice = false;      // the "Left" and "Right" radio buttons
    int presetSide = 0;           // 0 Left, 1 Right
    bool appendCheck = false;     // the "Append" check box
    WindowHandle owner;
};

struct FileDialogAnswer {
    bool accepted = false;
    std::string path; // absolute
    int side = -1;    // 0 Left, 1 Right; -1 without the side choice
    bool append = false;
};

using FileDialogAnswerer = std::function<FileDialogAnswer(const FileDialogRequest&)>;

FileDialogAnswer ShowFileDialog(const FileDialogRequest& request);

// True when no one can answer a file dialog (no responder, and no screen or no presenter):
// ShowFileDialog would answer Cancel at once.
bool IsFileDialogUnattended();

// One entry of a filter text.
struct FileFilter {
    std::string label;
    std::vector<std::string> patterns;
};
// Splits a filter text into its entries; an entry without patterns is dropped.
std::vector<FileFilter> ParseFileFilter(std::string_view filter);
// True when `name` matches one of the patterns ("*" and "?" wildcards, without regard to
// case). "*.*" matches every name, also one without a dot, as it always has.
bool MatchesFileFilter(const FileFilter& filter, std::string_view name);

// Tests: answers every dialog until reset with an empty function.
void SetFileDialogResponder(FileDialogAnswerer responder);
// The user interface: shows real dialogs. Installed once at start-up.
void SetFileDialogPresenter(FileDialogAnswerer presenter);

} // namespace platform
