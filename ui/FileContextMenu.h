#pragma once
// The file lists' context menu, the double click that opens the editor (or the desktop's
// default application), and the launch
// commands of the comparators and run programs.
//
// The menu gathers the commands of one side, with texts that name the side, and the commands
// for the one row under the pointer. It records the list in TargetListWnd and the row in
// ContextItem (copies of what a later command needs), frames the row with ROWSTATE_CONTEXT
// while it is open, and hands the chosen command to the frame once it has closed, so that the
// frame's handlers and enable rules decide what runs.
//
// Error contract: nothing here fails; a launch that cannot start its program is handled by
// the launcher (engine/Launcher.h), and an id that is not a launch command is reported as an
// Error through ReportEvent. Threads: user-interface thread only.

#include "platform/Thread.h"
#include "state/AppState.h"

#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CKestrinApp;
class CKesFilesView;
class QKeyEvent;
class QMenu;

namespace contextmenu {

// How far above the pointer the menu's top edge is placed.
constexpr int kMenuAbovePointer = 120;

enum class ItemKind { Command, Separator, Popup };

struct MenuItem {
    ItemKind kind = ItemKind::Command;
    int id = 0; // the command (0 for separators and popups)
    std::string text;
    std::vector<MenuItem> items; // a popup's items
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The menu's items in order for a right click in the list of `side`: `markedHere` says
// whether that list has marked rows, `item` is the row recorded for the menu (null when none
// was hit); the comparator and run-program items follow the program settings of `app`.
std::vector<MenuItem> ContextMenuItems(const AppState& app, Side side, bool markedHere,
                                       const ContextItemRecord* item);

// The frame's part: whether a command may run now, its check mark (empty when it has none),
// and running the chosen one. `show` presents the built menu at the given top-left point and
// answers the chosen command (0 for none); empty shows it with QMenu::exec. Tests replace it.
struct FrameCommands {
    std::function<bool(int id)> isEnabled;
    std::function<std::optional<bool>(int id)> isChecked;
    std::function<void(int id)> execute;
    std::function<int(QMenu& menu, QPoint topLeft)> show;
    // Puts a passing text into the window's status bar (empty: the text goes nowhere).
    std::function<void(const QString& text)> showStatus;
};

// The status bar's word on a double click that had no editor to start.
std::string OpenedWithDesktopText(const std::string& path);
std::string NothingOpensText(const std::string& path);

// Opens the menu of `list`. From the mouse `globalPos` is the pointer, and the row under it
// (on any column) is the menu's row; from the keyboard (the menu key, Shift+F10) the current
// row is, and the menu opens below that row instead.
void ShowFileContextMenu(CKestrinApp& app, CKesFilesView& list, QPoint globalPos, bool fromKeyboard,
                         const FrameCommands& commands);

// Shift+F10 in a list: opens the menu from the keyboard and answers true; false for any
// other key (the menu key arrives as a context-menu event of its own).
bool HandleContextMenuKey(CKestrinApp& app, CKesFilesView& list, const QKeyEvent& event,
                          const FrameCommands& commands);

// A double click at `viewportPos` of `list`: when a row with a path is hit and no operation
// runs, starts the editor on that row's path; with no editor configured, the desktop opens
// the file with its default application instead, and `commands.showStatus` says what came of
// it. Answers the launcher thread, empty when no editor started.
platform::ThreadHandle OpenInEditor(CKestrinApp& app, CKesFilesView& list, QPoint viewportPos,
                                    const FrameCommands& commands = {});

// Commands 4090, 4091, 4094 and 4095: starts the program with the files of ContextItem (the
// entry and its partner) on the list TargetListWnd, then sets ContextItem to none. Answers the
// launcher thread, empty when nothing started.
platform::ThreadHandle LaunchProgramCommand(CKestrinApp& app, int id);

// The window that sets a row's busy state in `list` for the launcher (created on first use,
// gone with the list).
platform::WindowHandle RowBusyWindow(CKesFilesView& list);

} // namespace contextmenu
