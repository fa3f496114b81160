/*
 * Builds the file lists' context menu as a plain tree of items, turns that tree into a Qt menu,
 * and starts external programs on the rows concerned. Opening the menu stores the list's handle in
 * TargetListWnd and a copy of the row in ContextItem; the chosen number goes to the frame's
 * execute callback after the menu closes. LaunchProgramCommand later reads those two fields, so
 * ContextItem has to outlive the menu. Launch requests that concern a row carry a relay window,
 * through which messages switch that row's busy state on and off.
 */
#include "ui/FileContextMenu.h"

#include "core/KestrinApp.h"
#include "engine/CompareFlags.h"
#include "engine/ListControl.h"
#include "platform/Desktop.h"
#include "platform/ErrorReport.h"
#include "resources/CommandTable.h"
#include "resources/OperationCodes.h"
#include "ui/FileListModel.h"
#include "ui/KesFilesView.h"
#include "workers/Launcher.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <memory>
#include <utility>

namespace contextmenu {

namespace {

using workers::ExternalProgram;

MenuItem Command(int id, std::string text) {
    return {ItemKind::Command, id, std::move(text), {}};
}
MenuItem Separator() {
    return {ItemKind::Separator, 0, {}, {}};
}
MenuItem Popup(std::string text, std::vector<MenuItem> items) {
    return {ItemKind::Popup, 0, std::move(text), std::move(items)};
}

// The popup of menu 4000 that the context menu is built in, after its first item.
MenuItem MiscPopup() {
    return Popup("&Misc",
                 {Command(res::cmd::Settings, "Settin&gs..."), Separator(),
                  Command(res::cmd::Stats, "S&tats..."), Separator(),
                  Command(res::cmd::Swap, "S&wap"), Command(res::cmd::Refresh, "&Refresh"),
                  Separator(), Command(res::cmd::IncludeSubdirs, "Incl&ude Subdirectories")});
}

// The combined codes of one marking: its "only" code, then the three actions after it.
struct MarkFamily {
    // The families below are filled by position and the four fields are plain ints, so swapping
    // two codes would still compile and put the wrong operation behind a label.
    int only;
    int andCopy;
    int andDelete;
    int andMove;
};
constexpr MarkFamily kMarkAllFamily{op::AllOnly, op::AllAndCopy, op::AllAndDelete, op::AllAndMove};
constexpr MarkFamily kMarkNewerFamily{op::NewerOnly, op::NewerAndCopy, op::NewerAndDelete,
                                      op::NewerAndMove};
constexpr MarkFamily kMarkUniqueFamily{op::UniqueOnly, op::UniqueAndCopy, op::UniqueAndDelete,
                                       op::UniqueAndMove};

// Menus 4200, 4300 and 4400: one "only" item, then the three actions.
std::vector<MenuItem> MarkPopupItems(const MarkFamily& family, const char* word) {
    const std::string w = word;
    // The menu shows Copy, Move, Delete, while MarkFamily stores copy, delete, move. The items
    // therefore name their fields instead of walking the struct in order.
    return {Command(family.only, "Mark " + w + " &Only"), Separator(),
            Command(family.andCopy, w + " and &Copy"), Command(family.andMove, w + " and &Move"),
            Command(family.andDelete, w + " and &Delete")};
}

// Cuts after the last slash or backslash: "/opt/tools/cmp" gives "cmp". A path without a separator
// comes back whole, and one that ends in a separator gives an empty name.
std::string NamePart(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The label source of a Run item, as the Actions menu builds it: empty when there is none.
std::string RunLabel(const AppState& app, const std::string& path, int useCmdFile) {
    if (path.empty() && useCmdFile == 0) {
        return {};
    }
    // A command file replaces the path only when the switch is on and a file name is set. With the
    // switch on but no file name the path is used, which may itself be empty, and then the caller
    // adds no item.
    return useCmdFile != 0 && !app.CmdFileName.empty() ? app.CmdFileName : path;
}

// Builds the comparator and run items that end the menu. The run items depend on the settings
// alone, so they can appear without a row under the pointer.
std::vector<MenuItem> ProgramGroup(const AppState& app, const ContextItemRecord* item) {
    std::vector<MenuItem> group;
    // Comparing needs two files, so the row must have a path and must not be flagged as unique to
    // its side.
    const bool paired =
        item != nullptr && !item->path.empty() && (item->flags & engine::CmpUnique) == 0;
    if (paired) {
        if (!app.ComparitorProgram.empty()) {
            group.push_back(Command(res::cmd::CompareUsing1,
                                    "Compare using " + NamePart(app.ComparitorProgram)));
        }
        if (!app.ComparitorProgram2.empty()) {
            group.push_back(Command(res::cmd::CompareUsing2,
                                    "Compare using " + NamePart(app.ComparitorProgram2)));
        }
    }
    const std::string run1 = RunLabel(app, app.RunProgram, app.RunProgramUseGenCmd);
    if (!run1.empty()) {
        group.push_back(Command(res::kRunProgram1, "Run " + NamePart(run1)));
    }
    const std::string run2 = RunLabel(app, app.RunProgram2, app.RunProgram2UseGenCmd);
    if (!run2.empty()) {
        group.push_back(Command(res::kRunProgram2, "Run " + NamePart(run2)));
    }
    return group;
}

CKesFilesView* OtherList(CKestrinApp& app, const CKesFilesView& list) {
    return app.SideOf(list.side() == Side::Left ? Side::Right : Side::Left).FilesView;
}

// Answers a row by value, or empty when the list has another kind of model or the index is out of
// range. Callers can therefore pass an index from one list to the other, which may have fewer
// rows.
std::optional<engine::Row> RowOf(const CKesFilesView& list, int row) {
    const auto* model = qobject_cast<const filelist::FileListModel*>(list.model());
    if (model == nullptr || row < 0 || row >= model->rowCount()) {
        return std::nullopt;
    }
    return model->row(row);
}

// Copies the row's data, so that the record stays usable after the list is refreshed. Partners
// share an index: row 7 on the left is paired with row 7 on the right. When the other list has no
// such row, the record is still made, without a partner path.
std::unique_ptr<ContextItemRecord> RecordOf(CKestrinApp& app, CKesFilesView& list, int row) {
    const std::optional<engine::Row> shown = RowOf(list, row);
    if (!shown) {
        return nullptr;
    }
    auto record = std::make_unique<ContextItemRecord>();
    record->list = list.handle();
    record->rowIndex = row;
    record->rowState = shown->state;
    record->path = std::string(shown->entry.path());
    record->size = shown->entry.size;
    record->attributes = shown->entry.attributes;
    record->flags = shown->entry.flags;
    // The row's partner is the other list's row of the same index; the entry's own partner
    // pointer may point into a set that a refresh has freed.
    if (CKesFilesView* other = OtherList(app, list)) {
        if (const std::optional<engine::Row> partner = RowOf(*other, row)) {
            record->partnerPath = std::string(partner->entry.path());
        }
    }
    return record;
}

// Recurses into popups, so items at any depth get their number, enabled state and check mark in
// the same way.
void AddItems(QMenu& menu, const std::vector<MenuItem>& items, const FrameCommands& commands) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case ItemKind::Separator:
            menu.addSeparator();
            break;
        case ItemKind::Popup: {
            QMenu* popup = menu.addMenu(QString::fromStdString(item.text));
            AddItems(*popup, item.items, commands);
            break;
        }
        case ItemKind::Command: {
            QAction* action = menu.addAction(QString::fromStdString(item.text));
            // The number travels in the action's data; ExecMenu reads it back from there.
            action->setData(item.id);
            // Without a callback to ask, the item is disabled rather than offered unchecked
            // against the rules.
            action->setEnabled(commands.isEnabled ? commands.isEnabled(item.id) : false);
            if (commands.isChecked) {
                // An empty answer leaves a plain item, while false makes a checkable item whose
                // mark is off.
                if (const std::optional<bool> checked = commands.isChecked(item.id)) {
                    action->setCheckable(true);
                    action->setChecked(*checked);
                }
            }
            break;
        }
        }
    }
}

// QMenu::exec answers null when the menu is dismissed, which becomes 0. Hence 0 can't serve as a
// command number here.
int ExecMenu(QMenu& menu, QPoint topLeft) {
    const QAction* chosen = menu.exec(topLeft);
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

void SetContextState(CKesFilesView& list, int row, bool on) {
    // The second value is the wanted state of the bit, 0 for off; the third names the bit in both
    // cases.
    list.rows().SetRowStates({{static_cast<std::size_t>(row), on ? engine::ROWSTATE_CONTEXT : 0u,
                               engine::ROWSTATE_CONTEXT}});
}

// Turns a recorded handle back into its list. An empty handle is refused first, so it can't match
// a side whose own handle is empty too.
CKesFilesView* ListOfWindow(CKestrinApp& app, platform::WindowHandle window) {
    if (window && window == app.LeftListWnd) {
        return app.LeftFilesView;
    }
    if (window && window == app.RightListWnd) {
        return app.RightFilesView;
    }
    return nullptr;
}

// The four numbers that LaunchProgramCommand accepts. A new launch command needs a case here,
// otherwise it is reported as unknown.
std::optional<ExternalProgram> ProgramOfCommand(int id) {
    switch (id) {
    case res::cmd::CompareUsing1:
        return ExternalProgram::Comparator1;
    case res::cmd::CompareUsing2:
        return ExternalProgram::Comparator2;
    case res::kRunProgram1:
        return ExternalProgram::Run1;
    case res::kRunProgram2:
        return ExternalProgram::Run2;
    default:
        return std::nullopt;
    }
}

constexpr const char* kRelayName = "LaunchRowBusyRelay";

} // namespace

std::vector<MenuItem> ContextMenuItems(const AppState& app, Side side, bool markedHere,
                                       const ContextItemRecord* item) {
    const std::string sideWord = side == Side::Right ? "on Right" : "on Left";
    std::vector<MenuItem> menu{
        MiscPopup(),
        Separator(),
        Command(res::cmd::LoadSnapshot, "&Load a SnapShot..."),
        Command(res::cmd::SaveSnapshot, "&Save a SnapShot..."),
        Separator(),
        Popup("Mar&k all " + sideWord, MarkPopupItems(kMarkAllFamily, "All")),
        Command(op::ClearMenuSide, "Cl&ear all " + sideWord),
        Popup("Mark &Newer " + sideWord, MarkPopupItems(kMarkNewerFamily, "Newer")),
        Popup("Mark &Unique " + sideWord, MarkPopupItems(kMarkUniqueFamily, "Unique")),
        Command(op::InvertMenuSide, "&Invert all " + sideWord),
    };
    const bool rowWithPath = item != nullptr && !item->path.empty();
    // Marked rows take precedence: the menu then offers the commands for the marked set, and those
    // for the single row are left out even when a row was hit.
    if (markedHere) {
        menu.push_back(Separator());
        menu.push_back(Command(op::CopyMarked, "&Copy all selected"));
        menu.push_back(Command(op::MoveMarked, "&Move all selected"));
        menu.push_back(Command(op::DeleteMarked, "&Delete all selected"));
    } else if (rowWithPath) {
        menu.push_back(Separator());
        menu.push_back(Command(op::CopyItem, "&Copy it"));
        menu.push_back(Command(op::MoveItem, "&Move it"));
        menu.push_back(Command(op::DeleteItem, "&Delete it"));
        menu.push_back(Command(res::cmd::RenameIt, "&Rename it"));
    }
    std::vector<MenuItem> programs = ProgramGroup(app, item);
    if (!programs.empty()) {
        menu.push_back(Separator());
        for (MenuItem& program : programs) {
            menu.push_back(std::move(program));
        }
    }
    return menu;
}

void ShowFileContextMenu(CKestrinApp& app, CKesFilesView& list, QPoint globalPos, bool fromKeyboard,
                         const FrameCommands& commands) {
    // Recorded even when no row is hit.
    app.TargetListWnd = list.handle();
    const QModelIndex hit = fromKeyboard ? list.currentIndex()
                                         : list.indexAt(list.viewport()->mapFromGlobal(globalPos));
    // Cleared first, so that a click on empty space or during an operation can't leave the row of
    // an earlier menu behind for a later command.
    app.ContextItem.reset();
    if (hit.isValid() && app.BusyCount == 0) {
        app.ContextItem = RecordOf(app, list, hit.row());
    }
    const engine::MarkCounters& marks = list.rows().markCounters();
    const bool markedHere = marks.files > 0 || marks.directories > 0;
    const ContextItemRecord* item = app.ContextItem.get();
    // This must agree with the branch in ContextMenuItems that adds the single-row commands: the
    // frame shows which row "it" means, so it is left off when the menu speaks of the marked rows.
    const bool framed = !markedHere && item != nullptr && !item->path.empty();
    // The index is kept apart from the record, so the frame can be taken off after the menu closes
    // without reading ContextItem again.
    const int framedRow = framed ? item->rowIndex : -1;
    if (framed) {
        SetContextState(list, framedRow, true);
    }

    QMenu menu(&list);
    // The items go in before the position is worked out, because the mouse position depends on the
    // menu's width.
    AddItems(menu, ContextMenuItems(app, list.side(), markedHere, item), commands);
    QPoint topLeft;
    if (fromKeyboard) {
        // The row's rectangle is taken from column 0, whichever column is current. With no current
        // row, or one without a visible rectangle, the menu opens at the viewport's top left
        // corner.
        const QRect rowRect = hit.isValid() ? list.visualRect(hit.siblingAtColumn(0)) : QRect();
        topLeft =
            list.viewport()->mapToGlobal(rowRect.isValid() ? rowRect.bottomLeft() : QPoint(0, 0));
    } else {
        // Puts the menu's right edge at the pointer. With the pointer at (500, 300) and a menu 200
        // wide, the top left corner is (300, 180).
        topLeft =
            QPoint(globalPos.x() - menu.sizeHint().width(), globalPos.y() - kMenuAbovePointer);
    }
    const int chosen = commands.show ? commands.show(menu, topLeft) : ExecMenu(menu, topLeft);

    // The frame comes off before the command runs, since the handler may change the rows and the
    // index could then mean another one.
    if (framed) {
        SetContextState(list, framedRow, false);
    }
    if (chosen != 0 && commands.execute) {
        commands.execute(chosen);
    }
}

bool HandleContextMenuKey(CKestrinApp& app, CKesFilesView& list, const QKeyEvent& event,
                          const FrameCommands& commands) {
    // The modifiers must be exactly Shift; Ctrl+Shift+F10, for instance, is left to other
    // handlers.
    if (event.key() != Qt::Key_F10 || event.modifiers() != Qt::ShiftModifier) {
        return false;
    }
    ShowFileContextMenu(app, list, QPoint(), true, commands);
    return true;
}

std::string OpenedWithDesktopText(const std::string& path) {
    return "Opened " + path + " with the desktop's default application";
}

std::string NothingOpensText(const std::string& path) {
    return "No program is set to open " + path + ": choose one under Settings, Editor";
}

platform::ThreadHandle OpenInEditor(CKestrinApp& app, CKesFilesView& list, QPoint viewportPos,
                                    const FrameCommands& commands) {
    const QModelIndex hit = list.indexAt(viewportPos);
    // A double click below the last row, or while the busy count is up, starts nothing and shows
    // no text.
    if (!hit.isValid() || app.BusyCount != 0) {
        return {};
    }
    const std::optional<engine::Row> row = RowOf(list, hit.row());
    if (!row || row->entry.isBlank()) {
        return {};
    }
    if (app.EditorProgram.empty()) {
        // A double click that does nothing looks broken; the desktop knows a program for
        // most files.
        const std::string path(row->entry.path());
        const std::string said =
            platform::OpenWithDesktop(path) ? OpenedWithDesktopText(path) : NothingOpensText(path);
        // The path is held as bytes, so the text is decoded from the local encoding, with its
        // length given explicitly.
        if (commands.showStatus) {
            commands.showStatus(QString::fromLocal8Bit(said.data(), qsizetype(said.size())));
        }
        return {};
    }
    const workers::ProgramChoice editor = workers::ChooseProgram(app, ExternalProgram::Editor);
    auto request = std::make_unique<workers::LaunchRequest>();
    // Naming the relay and the row lets the launcher's busy message reach the row that was
    // clicked.
    request->list = RowBusyWindow(list);
    request->row = static_cast<std::size_t>(hit.row());
    request->program = editor.program;
    request->options = editor.options;
    request->firstFile = std::string(row->entry.path());
    return workers::LaunchExternal(std::move(request));
}

// Starts the program for a menu or Actions command. Without a recorded row it still starts, with
// no files. An unknown number returns early and leaves ContextItem as it was.
platform::ThreadHandle LaunchProgramCommand(CKestrinApp& app, int id) {
    const std::optional<ExternalProgram> program = ProgramOfCommand(id);
    if (!program) {
        ReportEvent(SeverityError, id, app.MainWnd, "Launch command unknown", "FileContextMenu",
                    __LINE__);
        return {};
    }
    const workers::ProgramChoice choice = workers::ChooseProgram(app, *program);
    auto request = std::make_unique<workers::LaunchRequest>();
    request->program = choice.program;
    request->options = choice.options;
    if (choice.commandFile) {
        // The item names the command file: the file is its only argument, and no row is at work.
        request->firstFile = choice.commandFile;
    } else if (const ContextItemRecord* item = app.ContextItem.get()) {
        // If TargetListWnd matches neither list, the launch goes ahead without a row to show as
        // busy.
        if (CKesFilesView* list = ListOfWindow(app, app.TargetListWnd)) {
            request->list = RowBusyWindow(*list);
            if (item->rowIndex >= 0) {
                request->row = static_cast<std::size_t>(item->rowIndex);
            }
        }
        if (!item->path.empty()) {
            request->firstFile = item->path;
            // The partner is passed only along with the row's own path, so a second file never
            // stands without a first.
            if (!item->partnerPath.empty()) {
                request->secondFile = item->partnerPath;
            }
        }
    }
    // Has to follow the reads above, because `item` points into this record. It is also cleared
    // when a command file was used, so the next launch can't pick up an old row.
    app.ContextItem.reset();
    return workers::LaunchExternal(std::move(request));
}

// Finds the list's relay by object name or creates it on the first call. Later calls rebuild the
// same handle from the stored property, so a list registers one window however many launches it
// sees.
platform::WindowHandle RowBusyWindow(CKesFilesView& list) {
    QObject* relay =
        list.findChild<QObject*>(QLatin1String(kRelayName), Qt::FindDirectChildrenOnly);
    if (relay == nullptr) {
        // Being a child of the list, the relay is destroyed together with it.
        relay = new QObject(&list);
        relay->setObjectName(QLatin1String(kRelayName));
        // The callback holds a QPointer, which turns null when the list is destroyed; a message
        // handled after that changes nothing.
        QPointer<CKesFilesView> target(&list);
        const platform::WindowHandle handle =
            platform::RegisterWindow(relay, [target](const platform::Message& message) {
                // wParam carries the row index and lParam the state: 5 and 1 mark row 5 busy, 5
                // and 0 clear it. Other messages are ignored, and the answer is 0 either way.
                if (message.id == workers::UWM_LAUNCH_ROW_BUSY && target) {
                    target->rows().SetRowStates(
                        {{message.wParam, message.lParam != 0 ? engine::ROWSTATE_BUSY : 0u,
                          engine::ROWSTATE_BUSY}});
                }
                return std::intptr_t{0};
            });
        // Without this property a later call would find the relay but read its number as 0.
        relay->setProperty("windowId", handle.id);
    }
    return platform::WindowHandle{relay->property("windowId").toUInt()};
}

} // namespace contextmenu
