/*
 * Builds the main window around a 2 x 2 splitter and turns menus, keys, buttons and messages into
 * commands and worker runs. A triggered action goes to Execute, and from there to the handler
 * InstallHandlers gave the dispatcher; the handler changes a value in the shared CKestrinApp,
 * opens a dialog or starts a worker. Messages arrive in OnMessage, where UWM_BUSY moves a count
 * that drives the wait cursor or progress dialog and UWM_LISTS_FILLED completes a refresh. The
 * first show finishes the set-up and leads to the first refresh. The flags ending_ and closing_
 * steer closeEvent, so that the layout is saved before the window goes.
 */
#include "ui/MainFrm.h"

#include "core/KestrinApp.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/ColorLegendDlg.h"
#include "dialogs/SettingsSheet.h"
#include "dialogs/SortDlg.h"
#include "dialogs/StatsDlg.h"
#include "platform/ErrorReport.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Repaint.h"
#include "platform/SessionEnd.h"
#include "resources/Images.h"
#include "resources/OperationCodes.h"
#include "snapshot/SnapshotCommands.h"
#include "state/UserMessages.h"
#include "ui/FileContextMenu.h"
#include "ui/HelpWindow.h"
#include "ui/KesDriveView.h"
#include "ui/KesFilesView.h"
#include "ui/KesSplitterWnd.h"
#include "ui/PathField.h"
#include "ui/ProgressDlg.h"
#include "ui/SideChooser.h"
#include "ui/TreeReady.h"
#include "workers/CmdFile.h"
#include "workers/KesViewOps.h"
#include "workers/RefreshWorker.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QCursor>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <any>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// InstallHandlers gives these ids one common handler, which passes the id on to
// LaunchProgramCommand.
constexpr int kLaunchCommands[] = {res::cmd::CompareUsing1, res::cmd::CompareUsing2,
                                   res::cmd::RunProgram1, res::cmd::RunProgram2};
// How often the end of the session looks whether the workers have stopped.
constexpr int kSessionEndPollMs = 20;

// Placement values as the settings store keeps them.
constexpr int kShowNormal = 1;
// ShowWithStoredPlacement tests for this value and the next one only; any other stored number,
// kShowNormal included, gives a plain show().
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

// The length goes along because a string_view need not end in a zero byte.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A mode outside the list gives an empty word, so the title would read "(view=, ..." rather than
// fail.
const char* ViewWord(int filterMode) {
    switch (filterMode) {
    case view::All:
        return "All";
    case view::Similar:
        return "Similar";
    case view::Identical:
        return "Identical";
    case view::Unique:
        return "Unique";
    case view::Modified:
        return "Modified";
    case view::Different:
        return "Different";
    default:
        return "";
    }
}

// "Ctrl+R;F5" gives two sequences, and an empty string or a stray semicolon adds none.
// PortableText reads the key names the same way whatever the user's language.
QList<QKeySequence> KeysOf(std::string_view keys) {
    QList<QKeySequence> sequences;
    for (const QString& key : Text(keys).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        sequences.append(QKeySequence(key, QKeySequence::PortableText));
    }
    return sequences;
}

// The name part of a program path, for the label of its Run item.
std::string NameOfPath(const std::string& path) {
    // Both kinds of slash count: "/opt/tools/merge" gives "merge", a bare name comes back whole,
    // and a path that ends in a slash gives an empty name.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The counters of the rows the list has applied: asking the list control instead would make
// the user-interface thread apply every request still queued (a whole fill) at once.
int MarkedFiles(const CKesFilesView* list) {
    return list ? list->rows().markCounters().files : 0;
}

// What a file list's context menu offers and runs: this window's commands. The lists are the
// window's children, so the window outlives every menu they open.
contextmenu::FrameCommands ListCommandsOf(CMainFrame& frame) {
    // The braces fill FrameCommands by position, so their order has to follow its members; the
    // fourth is left empty.
    return {[&frame](int id) { return frame.IsCommandEnabled(id); },
            [&frame](int id) { return frame.IsCommandChecked(id); },
            [&frame](int id) { frame.Execute(id); },
            {},
            [&frame](const QString& text) { frame.statusBar()->showMessage(text); }};
}

} // namespace

// The order of the steps counts. CreateActions fills actions_ before the toolbar and the menus
// look ids up with at(), which throws for an id that is not there. CreateClient makes the lists
// and the chooser before UpdateTitle counts the marks and UpdateCommandStates tells the chooser
// whether it is idle.
CMainFrame::CMainFrame(CKestrinApp& app, QWidget* parent)
    : QMainWindow(parent), app_(app),
      dispatcher_(app, [this](int id, res::CheckRule rule) { return CheckState(id, rule); }) {
    setObjectName(QStringLiteral("MainFrame"));
    resize(1000, 700);
    handle_ = platform::RegisterWindow(
        this, [this](const platform::Message& message) { return OnMessage(message); });
    app_.MainWnd = handle_;
    CreateActions();
    ui::ApplyWhatsThisPrompts([this](int id) { return CommandAction(id); });
    CreateToolBar();
    CreateStatusBar();
    CreateMenus();
    CreateClient();
    InstallHandlers();
    UpdateCommandStates();
    UpdateTitle();
    setWindowIcon(ProgramIcon());
    // The last action hands back the answer of FailScriptedRun: true when the program is on its
    // way out, false when nothing was done and the handler has to deal with the directory itself.
    treeReady_ = std::make_unique<TreeReadyHandler>(
        app_, TreeReadyActions{[this] { dispatcher_.Run(res::cmd::Refresh); },
                               [this] { platform::SendMessage(handle_, UWM_BUSY, 1); },
                               [this] { DismissProgressDialog(); },
                               [this](Side, const std::string& directory) {
                                   return FailScriptedRun("the directory '" + directory +
                                                          "' does not exist");
                               }});
}

CMainFrame::~CMainFrame() {
    DismissProgressDialog();
    // The override cursor belongs to the whole application, so a wait cursor still up has to be
    // taken back here or it would outlast the window.
    if (waitCursor_) {
        QApplication::restoreOverrideCursor();
    }
    platform::UnregisterWindow(handle_);
    // Cleared only while it still names this window, so a handle set by another one is left alone.
    if (app_.MainWnd == handle_) {
        app_.MainWnd = {};
    }
    // The lists go with the window; nothing may reach them through the application after it.
    app_.LeftList = nullptr;
    app_.RightList = nullptr;
    app_.LeftFilesView = nullptr;
    app_.RightFilesView = nullptr;
    app_.LeftListWnd = {};
    app_.RightListWnd = {};
    app_.StatusPanesReady = 0;
}

// The states are brought up to date even when the command did not run. Qt flips the mark of a
// checkable action before it emits triggered, so a command that is refused or changes nothing
// would otherwise leave a mark that disagrees with app_.
bool CMainFrame::Execute(int id) {
    const bool ran = dispatcher_.Execute(id);
    UpdateCommandStates();
    return ran;
}

bool CMainFrame::IsCommandEnabled(int id) const {
    return dispatcher_.IsEnabled(id);
}

std::optional<bool> CMainFrame::IsCommandChecked(int id) const {
    return dispatcher_.IsChecked(id);
}

// Gives null for an id without a command row, where the menu and toolbar code uses at() and would
// throw.
QAction* CMainFrame::CommandAction(int id) const {
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

CKesFilesView* CMainFrame::FilesView(Side side) const {
    return lists_[side == Side::Right ? 1 : 0];
}

CPathBar* CMainFrame::PathBar(Side side) const {
    return pathBars_[side == Side::Right ? 1 : 0];
}

// Pane 0 shows the left directory and pane 1 the right; at() throws std::out_of_range for an index
// beyond the panes.
QString CMainFrame::StatusPaneText(int pane) const {
    return panes_.at(pane)->text();
}

QRect CMainFrame::StatusPaneGeometry(int pane) const {
    return panes_.at(pane)->geometry();
}

// Makes one QAction for each command row. The menus, the toolbar and the keys all share it, so one
// setEnabled or setChecked in UpdateCommandStates shows everywhere at once.
void CMainFrame::CreateActions() {
    viewGroup_ = new QActionGroup(this);
    // The rows with CheckRule::FilterMode form one radio group: checking a view takes the mark
    // from the view before it.
    viewGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const res::CommandRow& row : res::Commands()) {
        auto* action = new QAction(Text(row.text), this);
        action->setStatusTip(Text(res::StatusPromptOf(row)));
        action->setToolTip(Text(res::ToolTipOf(row)));
        action->setShortcuts(KeysOf(row.keys));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setCheckable(row.check != res::CheckRule::None);
        if (row.check == res::CheckRule::FilterMode) {
            viewGroup_->addAction(action);
        }
        const int id = row.id;
        connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
        // Keys reach the window's actions whether or not a menu or button shows them.
        addAction(action);
        actions_[id] = action;
    }
}

// The popups are kept by path, and a submenu is made when the first row that needs it comes up.
// The parent has to be there by then, as a menu bar popup or from an earlier row. The items appear
// in the order of the command rows.
void CMainFrame::CreateMenus() {
    std::map<std::string_view, QMenu*> popups;
    for (std::string_view name : res::MenuBarPopups()) {
        QMenu* popup = menuBar()->addMenu(Text(name));
        popups[name] = popup;
        // Connected for the menu bar's own popups only: a submenu opens out of one of them, so its
        // items are already up to date.
        connect(popup, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    }
    auto popupOf = [&](std::string_view path) {
        // A reference into the map, so that the assignment below also stores the new menu for the
        // next row with this path.
        QMenu*& popup = popups[path];
        if (popup == nullptr) {
            // "&Actions/&Plan" has its slash at 8: the parent is "&Actions" and the new submenu's
            // title is "&Plan".
            const auto slash = path.rfind('/');
            QMenu* parentMenu = popups.at(path.substr(0, slash));
            popup = parentMenu->addMenu(Text(path.substr(slash + 1)));
        }
        return popup;
    };
    for (const res::CommandRow& row : res::Commands()) {
        if (row.menuPath.empty()) {
            continue;
        }
        QMenu* popup = popupOf(row.menuPath);
        if (row.separatorBefore) {
            popup->addSeparator();
        }
        popup->addAction(actions_.at(row.id));
    }
    AddRunItems(popups.at("&Actions"));
}

void CMainFrame::AddRunItems(QMenu* actionsMenu) {
    struct RunProgram {
        const std::string& path;
        int useCmdFile;
        int id;
    };
    const RunProgram programs[] = {
        {app_.RunProgram, app_.RunProgramUseGenCmd, res::kRunProgram1},
        {app_.RunProgram2, app_.RunProgram2UseGenCmd, res::kRunProgram2}};
    // Added before it is known whether an item follows; taken out again at the end if none did, so
    // that the menu does not close with a bare line.
    QAction* separator = actionsMenu->addSeparator();
    bool anyItem = false;
    for (const RunProgram& program : programs) {
        if (program.path.empty() && program.useCmdFile == 0) {
            continue;
        }
        // With the path "/opt/tools/merge" and no use of the command file the item reads "Run
        // merge". With use of the command file and CmdFileName "/tmp/kes.sh" it reads "Run
        // kes.sh". While CmdFileName is empty the program's path serves instead, and if that is
        // empty too there is no item.
        const std::string& label =
            program.useCmdFile != 0 && !app_.CmdFileName.empty() ? app_.CmdFileName : program.path;
        if (label.empty()) {
            continue;
        }
        QAction* action = actions_.at(program.id);
        action->setText(QStringLiteral("Run ") + QString::fromStdString(NameOfPath(label)));
        actionsMenu->addAction(action);
        anyItem = true;
    }
    if (!anyItem) {
        actionsMenu->removeAction(separator);
        delete separator;
    }
}

void CMainFrame::CreateToolBar() {
    toolbar_ = new QToolBar(tr("Toolbar"), this);
    // saveState and restoreState know a toolbar by its object name; under another name the stored
    // position would no longer be found.
    toolbar_->setObjectName(QStringLiteral("ToolBar128"));
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
    toolbar_->setMovable(true);
    // One set for every button: the theme's only when it has them all.
    const res::IconSet icons = res::ToolbarIconSet();
    for (int id : res::ToolbarButtons()) {
        // An id of 0 in the button table stands for a separator and has no action.
        if (id == 0) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* action = actions_.at(id);
        action->setIcon(res::ToolbarIcon(id, icons));
        // A checked item with an icon shows the icon in a faint frame instead of its mark: the
        // views' radio marks stay plain in the menu.
        action->setIconVisibleInMenu(!action->isCheckable());
        toolbar_->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, toolbar_);
    // The toolbar can also be hidden without the command, for instance from the context menu
    // QMainWindow offers; the signal keeps the menu's mark in step.
    connect(toolbar_, &QToolBar::visibilityChanged, this, &CMainFrame::UpdateCommandStates);
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    for (std::size_t pane = 0; pane < panes_.size(); ++pane) {
        panes_[pane] = new QLabel(bar);
        // With automatic detection QLabel could take a directory name that contains tags for rich
        // text and show something other than the name.
        panes_[pane]->setTextFormat(Qt::PlainText);
        panes_[pane]->setMinimumWidth(1);
        panes_[pane]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Pane 0 keeps the width of splitter column 0; pane 1 takes the rest. Neither grows with
    // a long directory name.
    panes_[0]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    panes_[0]->setObjectName(QStringLiteral("Pane6030"));
    panes_[1]->setObjectName(QStringLiteral("Pane6032"));
    bar->addWidget(panes_[0], 0);
    bar->addWidget(panes_[1], 1);
}

void CMainFrame::CreateClient() {
    splitter_ = new CKesSplitterWnd(this);
    chooser_ = new CSideChooser(
        app_, [this](Side side) { RefreshSide(side); }, this);
    auto* client = new QWidget(this);
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Needs splitter_ and chooser_ already made: the row takes its spacing and width signal from
    // the one and attaches its bars to the other.
    rows->addWidget(CreatePathRow());
    rows->addWidget(splitter_, 1);
    setCentralWidget(client);
    // The splitter only keeps these numbers until its next layout, so they can be given before it
    // has any panes.
    splitter_->SetInitialSizes(
        platform::GetProfileInt(settings::Section, settings::LeftPaneWidth, settings::Absent),
        platform::GetProfileInt(settings::Section, settings::DrivePaneHeight, settings::Absent));
    for (Side side : {Side::Left, Side::Right}) {
        const int column = side == Side::Right ? 1 : 0;
        auto* tree = new CKesDriveView(app_, side, splitter_);
        tree->setObjectName(column == 0 ? QStringLiteral("LeftDrivePane")
                                        : QStringLiteral("RightDrivePane"));
        tree->SetRescanHandler([this](Side chosen) { RefreshSide(chosen); });
        trees_[column] = tree;
        splitter_->SetPane(0, column, tree);
        lists_[column] = new CKesFilesView(app_, side, splitter_);
        splitter_->SetPane(1, column, lists_[column]);
        // A scroll area gets its drag and drop events on the viewport, not on the view itself, so
        // that is the widget to watch.
        chooser_->TakeDropsOn(tree->viewport(), side);
        chooser_->TakeDropsOn(lists_[column]->viewport(), side);
        lists_[column]->SetFrameCommands(ListCommandsOf(*this));
        connect(lists_[column], &CKesFilesView::marksChanged, this, &CMainFrame::UpdateTitle);
    }
    // Done after the loop because both lists must exist before either can be told of the other.
    lists_[0]->SetOtherList(lists_[1]);
    lists_[1]->SetOtherList(lists_[0]);
    // Two folders dropped anywhere else on the window.
    chooser_->TakeDropsOn(this, std::nullopt);
    connect(splitter_, &CKesSplitterWnd::keyboardMoveChanged, this, [this](bool moving) {
        if (moving) {
            statusBar()->showMessage(
                tr("Move the splitter bars with the arrow keys; Enter keeps them, Esc puts "
                   "them back"));
        } else {
            ShowStandingStatus();
        }
    });
    // Until OnFirstActivation sets StatusPanesReady, width changes from the splitter's early
    // layouts are passed over here; that method then sets the pane's width itself.
    connect(splitter_, &CKesSplitterWnd::column0WidthChanged, this, [this](int width) {
        if (app_.StatusPanesReady) {
            panes_[0]->setFixedWidth(width);
        }
    });
}

// A path bar above each column, the left one as wide as splitter column 0.
QWidget* CMainFrame::CreatePathRow() {
    auto* row = new QWidget(this);
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    // The gap equals the splitter's handle, so the right bar begins exactly where column 1 does.
    columns->setSpacing(splitter_->handleWidth());
    for (Side side : {Side::Left, Side::Right}) {
        const int column = side == Side::Right ? 1 : 0;
        auto* bar = new CPathBar(row);
        bar->setObjectName(column == 0 ? QStringLiteral("LeftPathBar")
                                       : QStringLiteral("RightPathBar"));
        pathBars_[column] = bar;
        // The column number doubles as the stretch factor: 0 for the left bar, whose width the
        // signal below fixes, and 1 for the right bar, which takes the rest.
        columns->addWidget(bar, column);
        chooser_->AttachBar(side, bar);
    }
    // The bar is the context object, so the connection ends when the bar is destroyed.
    connect(splitter_, &CKesSplitterWnd::column0WidthChanged, pathBars_[0],
            [this](int width) { pathBars_[0]->setFixedWidth(width); });
    return row;
}

void CMainFrame::ShowSideDirectories() {
    panes_[0]->setText(QString::fromStdString(app_.LeftDir));
    panes_[1]->setText(QString::fromStdString(app_.RightDir));
    chooser_->ShowDirectories();
}

void CMainFrame::InstallHandlers() {
    dispatcher_.SetHandler(res::cmd::Exit, [this] { close(); });
    dispatcher_.SetHandler(res::cmd::Refresh, [this] { Refresh(); });
    // A view's filter mode is also its command id, which CheckState relies on too, so the modes
    // from All to Different have to stay a run of numbers without gaps.
    for (int view = view::All; view <= view::Different; ++view) {
        dispatcher_.SetHandler(view, [this, view] { SelectView(view); });
    }
    dispatcher_.SetHandler(res::cmd::NextView, [this] { NextView(); });
    dispatcher_.SetHandler(res::cmd::IncludeSubdirs,
                           [this] { ToggleAndRefresh(app_.IncludeSubdirs); });
    dispatcher_.SetHandler(res::cmd::ExcludeLeftUnique,
                           [this] { ToggleAndRefresh(app_.ExcludeLeftUnique); });
    dispatcher_.SetHandler(res::cmd::ExcludeRightUnique,
                           [this] { ToggleAndRefresh(app_.ExcludeRightUnique); });
    dispatcher_.SetHandler(res::cmd::ToggleToolbar,
                           [this] { toolbar_->setVisible(!toolbar_->isVisible()); });
    dispatcher_.SetHandler(res::cmd::ToggleStatusBar,
                           [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    dispatcher_.SetHandler(res::cmd::NextPane, [this] { ActivateNextPane(1); });
    dispatcher_.SetHandler(res::cmd::Split, [this] { splitter_->StartKeyboardMove(); });
    dispatcher_.SetHandler(res::cmd::LeftAlternate, [this] { chooser_->Browse(Side::Left); });
    dispatcher_.SetHandler(res::cmd::RightAlternate, [this] { chooser_->Browse(Side::Right); });
    dispatcher_.SetHandler(res::cmd::PreviousPane, [this] { ActivateNextPane(-1); });
    for (int command = op::FirstCommand; command <= op::LastCommand; ++command) {
        // Asked only to learn whether the number names an operation. RunOperation asks again at
        // run time with the current ClearAllOn and MarkAllOn, which can lead to another code.
        if (OperationOf(command, 0, 0)) {
            dispatcher_.SetHandler(command, [this, command] { RunOperation(command); });
        }
    }
    for (int command = op::PlanMirrorToRight; command <= op::RunPlan; ++command) {
        dispatcher_.SetHandler(command, [this, command] {
            // A plan command is started without a target list, so the handle an earlier operation
            // left behind is cleared first.
            app_.TargetListWnd = {};
            app_.ViewOps->Start(app_, command, app_.TargetListWnd);
        });
    }
    dispatcher_.SetHandler(res::cmd::LoadSnapshot, [this] { snapshot::LoadSnapshotCommand(app_); });
    dispatcher_.SetHandler(res::cmd::SaveSnapshot, [this] {
        snapshot::SaveSnapshotCommand(app_, [this](Side side) { StartSnapshotSave(side); });
    });
    dispatcher_.SetHandler(res::cmd::IncludeNetworkDrives, [this] { ToggleNetworkDrives(app_); });
    dispatcher_.SetHandler(res::cmd::GenerateCmdFile, [this] { ToggleCommandFile(); });
    dispatcher_.SetHandler(res::cmd::About, [this] { RunAbout(); });
    dispatcher_.SetHandler(res::cmd::Settings, [this] { RunSettings(); });
    dispatcher_.SetHandler(res::cmd::Stats, [this] { OpenStatsDialog(app_, this); });
    dispatcher_.SetHandler(res::cmd::Sort,
                           [this] { RunSortDialog(app_, this, ui::ShowHelpContext); });
    for (int id : {res::cmd::HelpTopics, res::cmd::DefaultHelp}) {
        dispatcher_.SetHandler(id, [] { ui::HelpWindow::Shared().ShowContents(); });
    }
    dispatcher_.SetHandler(res::cmd::HelpIndex, [] { ui::HelpWindow::Shared().ShowIndex(); });
    dispatcher_.SetHandler(res::cmd::ColorLegend, [this] { OpenColorLegend(app_, this); });
    dispatcher_.SetHandler(res::cmd::Help, [] {
        ui::HelpWindow::Shared().ShowSection(ui::HelpSectionFor(ui::HelpSubject()));
    });
    dispatcher_.SetHandler(res::cmd::ContextHelp, [] { ui::EnterWhatsThisMode(); });
    for (int id : kLaunchCommands) {
        dispatcher_.SetHandler(id, [this, id] { contextmenu::LaunchProgramCommand(app_, id); });
    }
}

// Both refresh methods call this with false before their worker starts, and OnListsFilled calls it
// with true after a cancelled run. The lists are told each time, the status bar only on a change.
void CMainFrame::SetCancelled(bool cancelled) {
    const bool changed = cancelled != cancelled_;
    cancelled_ = cancelled;
    for (CKesFilesView* list : lists_) {
        list->SetCancelled(cancelled);
    }
    // Only the note itself comes and goes here: what an operation said before the refresh
    // it started (what a copy did) stays in the status bar.
    if (changed) {
        ShowStandingStatus();
    }
}

// What the status bar says when no command prompt or passing message is shown.
void CMainFrame::ShowStandingStatus() {
    if (cancelled_) {
        statusBar()->showMessage(QString::fromUtf8(CKesFilesView::kCancelledNote));
    } else {
        statusBar()->clearMessage();
    }
}

bool CMainFrame::event(QEvent* event) {
    // A command's prompt ends with an empty tip; the standing text then comes back.
    if (event->type() == QEvent::StatusTip &&
        static_cast<QStatusTipEvent*>(event)->tip().isEmpty() && cancelled_) {
        ShowStandingStatus();
        // Passed on to QMainWindow, the empty tip would clear the status bar and the note with it.
        return true;
    }
    return QMainWindow::event(event);
}

// Scans the one side again and leaves refreshCount_ alone, unlike Refresh, which scans both sides
// and counts.
void CMainFrame::RefreshSide(Side side) {
    SetCancelled(false);
    chooser_->RememberDirectories();
    ShowSideDirectories();
    workers::StartRefreshWorker(app_, workers::MakeScanRequest(app_, side));
}

void CMainFrame::StartSnapshotSave(Side side) {
    app_.TargetListWnd = side == Side::Right ? app_.RightListWnd : app_.LeftListWnd;
    app_.ViewOps->Start(app_, op::SaveSnapshot, app_.TargetListWnd);
}

// The flag is only read here; changing it is left to the two worker functions.
void CMainFrame::ToggleCommandFile() {
    if (app_.GenerateCmdFile == 0) {
        workers::StartCmdFile(app_, workers::CmdFileStarter::Menu);
    } else {
        workers::StopCmdFile(app_);
    }
}

QRect CMainFrame::PulledOntoScreen(QRect stored, const QScreen* fallback) {
    // A placement from another screen, or from one at another scale, is pulled wholly onto
    // the screen it stood on (or this window's): cut to the screen's size, then moved in.
    const QScreen* onScreen = QGuiApplication::screenAt(stored.center());
    // screenAt gives null when the centre lies on no screen, as after a monitor was unplugged. The
    // fallback comes next, then the primary screen, and with no screen at all a fixed area of 1024
    // x 768.
    if (onScreen == nullptr) {
        onScreen = fallback != nullptr ? fallback : QGuiApplication::primaryScreen();
    }
    const QRect area = onScreen != nullptr ? onScreen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int width = std::clamp(stored.width(), 1, area.width());
    const int height = std::clamp(stored.height(), 1, area.height());
    // QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a stored left
    // of 1800 with width 1000 has 1919 + 1 - 1000 = 920 as its upper limit and becomes 920. The
    // width was cut to the area first, so the lower limit cannot exceed the upper one, which
    // std::clamp requires.
    const int left = std::clamp(stored.left(), area.left(), area.right() + 1 - width);
    const int top = std::clamp(stored.top(), area.top(), area.bottom() + 1 - height);
    return {left, top, width, height};
}

void CMainFrame::ShowWithStoredPlacement() {
    using namespace settings;
    // Later code reads this array by index: 1 is the show state, 2 to 5 are left, top, right and
    // bottom. The flags at 0 only have to be present. If one of the six is absent, the window
    // keeps the size from the constructor.
    const int stored[] = {platform::GetProfileInt(Section, WpFlags, Absent),
                          platform::GetProfileInt(Section, WpShowCmd, Absent),
                          platform::GetProfileInt(Section, WpLeft, Absent),
                          platform::GetProfileInt(Section, WpTop, Absent),
                          platform::GetProfileInt(Section, WpRight, Absent),
                          platform::GetProfileInt(Section, WpBottom, Absent)};
    const bool complete =
        std::none_of(std::begin(stored), std::end(stored), [](int v) { return v == Absent; });
    if (!complete) {
        show();
        return;
    }
    // The normal geometry is what SaveLayout stored, so the window never creeps by its frame.
    setGeometry(PulledOntoScreen(
        QRect(QPoint(stored[2], stored[3]), QPoint(stored[4] - 1, stored[5] - 1)), screen()));
    // The normal geometry is set before this, so a window that comes up maximized or minimized has
    // it to go back to.
    switch (stored[1]) {
    case kShowMaximized:
        showMaximized();
        break;
    case kShowMinimized:
        showMinimized();
        break;
    default:
        show();
        break;
    }
}

void CMainFrame::RunSettings() {
    // The settings sheet gets callbacks instead of the window's parts: a new look for one side,
    // new date column titles, a full refresh, or just the title and the command marks.
    SettingsEffects effects;
    effects.applyListLook = [this](Side side) {
        FilesView(side)->ApplyFontAndColors();
        trees_[side == Side::Right ? 1 : 0]->ApplyColors();
    };
    effects.setDateColumnTitles = [this] {
        for (CKesFilesView* list : lists_) {
            list->SetDateColumnTitle();
        }
    };
    effects.refresh = [this] { dispatcher_.Run(res::cmd::Refresh); };
    effects.viewChanged = [this] {
        UpdateTitle();
        UpdateCommandStates();
    };
    RunSettingsSheet(app_, this, effects);
}

void CMainFrame::RunAbout() {
    if (auto* sink = app_.ProgressDialog.load()) {
        sink->Hide();
    }
    aboutRunning_ = true;
    RunAboutBox(
        app_, [this](int index) -> const QImage& { return LogoFrame(app_, index); }, this);
    aboutRunning_ = false;
    // Loaded afresh, not kept from above: the box runs an event loop, so a refresh may have ended
    // and taken its dialog away meanwhile, or a new one may have come up.
    if (auto* sink = app_.ProgressDialog.load()) {
        sink->Show();
    }
}

// Acts only in a run that was started to save a snapshot and has nobody at the screen; otherwise
// it returns false with nothing changed, and the caller goes its normal way. On true the program
// is already ending, so the caller must start nothing more.
bool CMainFrame::FailScriptedRun(const std::string& reason) {
    const bool scripted = app_.SaveLeftSnapshotAndExit != 0 || app_.SaveRightSnapshotAndExit != 0;
    if (!scripted || !platform::IsUnattended()) {
        return false;
    }
    // Nobody is there to answer a question: the script learns of the failure by the exit
    // code and one line on its standard error.
    ReportToTerminal(app_.ExeName + ": " + reason + "; no snapshot saved");
    app_.ScriptExitCode = 1;
    // The workers are told to stop and given up to kWorkerStopWaitMs before the event loop ends.
    app_.CancelEvent->Set();
    workers::WaitForWorkers(kWorkerStopWaitMs);
    // With this set, closeEvent accepts a close at once, without a question and without saving the
    // layout, and EndSession returns without doing anything.
    closing_ = true;
    QCoreApplication::exit(1);
    return true;
}

bool CMainFrame::CheckState(int id, res::CheckRule rule) const {
    switch (rule) {
    case res::CheckRule::None:
        return false;
    case res::CheckRule::IncludeNetworkDrives:
        return app_.IncludeNetworkDrives != 0;
    case res::CheckRule::IncludeSubdirs:
        return app_.IncludeSubdirs != 0;
    case res::CheckRule::ExcludeLeftUnique:
        return app_.ExcludeLeftUnique != 0;
    case res::CheckRule::ExcludeRightUnique:
        return app_.ExcludeRightUnique != 0;
    case res::CheckRule::GenerateCmdFile:
        return app_.GenerateCmdFile != 0;
    case res::CheckRule::FilterMode:
        return app_.FilterMode == id;
    case res::CheckRule::ToolbarVisible:
        // isVisible also asks that the window itself is shown, so before the first show both bars
        // count as off. The visibilityChanged signal and the opening of a menu bring the marks up
        // to date later.
        return toolbar_ != nullptr && toolbar_->isVisible();
    case res::CheckRule::StatusBarVisible:
        return statusBar()->isVisible();
    }
    // Reached only for a value outside the enumeration. As the switch has no default, the compiler
    // can warn of a new rule without a case.
    return false;
}

void CMainFrame::UpdateCommandStates() {
    for (const auto& [id, action] : actions_) {
        action->setEnabled(dispatcher_.IsEnabled(id));
        if (const auto checked = dispatcher_.IsChecked(id)) {
            // setChecked emits toggled but not triggered, so this does not run the command again
            // through Execute.
            action->setChecked(*checked);
        }
    }
    // The toolbar's visibility signal is connected before CreateClient makes the chooser, so a
    // call may come while there is none.
    if (chooser_ != nullptr) {
        chooser_->SetIdle(dispatcher_.IsEnabled(res::cmd::LeftAlternate));
    }
}

// With ExeName "kestrin", the Modified view and 3 and 0 marked files, the title is "kestrin
// (view=Modified, 3/0 files marked)". The arg calls bind to the last literal only, so a percent
// sign in the program's name is left as it is.
void CMainFrame::UpdateTitle() {
    setWindowTitle(QString::fromStdString(app_.ExeName) + QStringLiteral(" (view=") +
                   QString::fromLatin1(ViewWord(app_.FilterMode)) +
                   QStringLiteral(", %1/%2 files marked)")
                       .arg(MarkedFiles(lists_[0]))
                       .arg(MarkedFiles(lists_[1])));
}

bool CMainFrame::IgnoredWhileEnding(unsigned message) const {
    // Nothing new may start while the work winds down, and only the session's end closes.
    switch (message) {
    case UWM_LISTS_FILLED:
    case UWM_REFRESH:
    case UWM_SHOW_LOGO:
    case UWM_TREE_READY:
    case platform::WM_CLOSE:
        // FinishSessionEnd calls close() directly, so dropping WM_CLOSE here does not hold up the
        // session's own end.
        return ending_;
    default:
        return false;
    }
}

std::intptr_t CMainFrame::OnMessage(const platform::Message& message) {
    if (IgnoredWhileEnding(message.id)) {
        return 0;
    }
    switch (message.id) {
    case UWM_BUSY:
        // A wParam of 0 begins a busy stretch; any other value ends one.
        OnBusy(message.wParam != 0);
        return 0;
    case UWM_LISTS_FILLED:
        OnListsFilled();
        return 0;
    case UWM_REFRESH:
        dispatcher_.Run(res::cmd::Refresh);
        UpdateCommandStates();
        return 0;
    case UWM_DISPLAY_EVENT:
        ShowDisplayEvent(message, app_.ExeName, handle_);
        return 0;
    case UWM_UPDATE_TITLE:
        UpdateTitle();
        return 0;
    case UWM_STATUS_TEXT:
        // Stays until another message takes its place, past the refresh that follows.
        if (const auto* text = std::any_cast<std::string>(&message.payload)) {
            // Asked through a pointer, any_cast gives null for a payload of another type instead
            // of throwing, and such a message changes nothing.
            statusBar()->showMessage(QString::fromStdString(*text));
        }
        return 0;
    case UWM_SHOW_LOGO:
        // Only the start-up logo: the message comes once, after the first show. Nobody would
        // see it in a run from a script, which it would only hold up.
        if (app_.LogoTimeLeft > 0 && !platform::IsUnattended()) {
            HandleShowLogo(app_, [this] { dispatcher_.Run(res::cmd::About); });
        }
        // Set when the logo was passed over as well, so that another such message finds no time
        // left.
        app_.LogoTimeLeft = -1;
        return 0;
    case UWM_TREE_READY:
        treeReady_->OnTreeReady(static_cast<Side>(message.wParam));
        return 0;
    case UWM_TREE_DESELECT:
        DeselectDriveTree(app_, static_cast<Side>(message.wParam));
        return 0;
    case platform::WM_CLOSE:
        close();
        return 0;
    default:
        return 0;
    }
}

// Busy stretches can overlap, so they are counted. Begin, begin, end, end takes BusyCount through
// 1, 2, 1, 0: the cursor or dialog comes up with the first begin and goes with the last end. An
// end is not counted while the cancel event is set; OnListsFilled settles the count in that case.
void CMainFrame::OnBusy(bool ends) {
    if (!ends) {
        if (app_.BusyCount == 0 && !app_.WithoutDisplay) {
            if (app_.ShowProgress == 0) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                // This flag, not ShowProgress, decides at the end whether a cursor is taken back,
                // because the setting may have changed in between.
                waitCursor_ = true;
            } else if (!progress_) {
                ShowProgressDialog();
            }
        }
        ++app_.BusyCount;
    } else if (app_.BusyCount != 0 && !app_.CancelEvent->IsSignaled()) {
        if (--app_.BusyCount == 0) {
            if (waitCursor_) {
                QApplication::restoreOverrideCursor();
                waitCursor_ = false;
            }
            DismissProgressDialog();
        }
    }
    UpdateCommandStates();
}

void CMainFrame::ShowProgressDialog() {
    progress_ = new CProgressDlg(app_, this);
    // The relay gets its dialog before app_ makes the relay known, so whoever picks up the pointer
    // finds a dialog behind it.
    TheProgressRelay().Attach(progress_);
    app_.ProgressDialog = &TheProgressRelay();
    progress_->show();
}

void CMainFrame::DismissProgressDialog() {
    if (!progress_) {
        return;
    }
    // Withdrawn before the dialog goes, so that whoever loads the pointer from here on gets null.
    app_.ProgressDialog = nullptr;
    // The dialog took the activation when it came up; the keys go back to the window with it
    // (but not when the user has gone to another program meanwhile).
    const bool hadActivation = progress_->isActiveWindow();
    progress_->Dismiss();
    progress_ = nullptr;
    if (hadActivation && isVisible()) {
        activateWindow();
    }
}

// A refresh ends here in one of three ways. One that ran through may go on to the save asked for
// on the command line. A cancelled one in an unattended script run ends the program, and nothing
// below is done. Any other cancelled one clears the cancel state and puts up the note.
void CMainFrame::OnListsFilled() {
    if (!app_.CancelEvent->IsSignaled()) {
        snapshot::RunCommandLineSave(app_, [this](Side side) { StartSnapshotSave(side); });
    } else if (FailScriptedRun("the refresh was cancelled")) {
        return;
    } else {
        // Ends that arrived while the cancel event was set were not counted, so the count may
        // stand too high. From 1 the UWM_BUSY sent below brings it to 0, but only because the
        // event has been reset by then.
        app_.BusyCount = 1;
        DismissProgressDialog();
        app_.CancelEvent->Reset();
        SetCancelled(true);
    }
    if (app_.StatsWnd) {
        (void)platform::InvalidateWindow(app_.StatsWnd); // a closed window has nothing to repaint
    }
    UpdateTitle();
    // A side loaded from a snapshot shows its display form now.
    ShowSideDirectories();
    platform::SendMessage(handle_, UWM_BUSY, 1);
    emit listsFilled();
    GrabScreenshotIfAsked();
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (firstActivation_) {
        // Cleared before the call, so that a further show event, even one that comes during the
        // set-up, does not run it again.
        firstActivation_ = false;
        OnFirstActivation();
    }
}

void CMainFrame::OnFirstActivation() {
    const std::string dockState = platform::GetProfileString(settings::Section, kToolBarStateName);
    if (!dockState.empty()) {
        // saveState gives raw bytes, which SaveLayout stores as Base64 text; this is the way back.
        // It comes before the widths are read below.
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(dockState)));
    }
    panes_[0]->setFixedWidth(splitter_->ColumnWidth(0));
    app_.StatusPanesReady = 1;
    ShowSideDirectories();
    // The lists are set up before the trees, because the trees' reports set off the refresh that
    // fills the lists.
    for (std::size_t column = 0; column < lists_.size(); ++column) {
        lists_[column]->InitialUpdate(splitter_->ColumnWidth(static_cast<int>(column)));
    }
    // The first refresh starts when both trees have reported that they are ready.
    for (CKesDriveView* tree : trees_) {
        tree->InitialUpdate();
    }
    UpdateTitle();
    (void)platform::PostMessage(handle_, UWM_SHOW_LOGO); // to this window, which exists
}

void CMainFrame::Refresh() {
    ++refreshCount_;
    SetCancelled(false);
    chooser_->RememberDirectories();
    ShowSideDirectories();
    auto request = workers::MakeScanRequest(app_, Side::Both);
    workers::StartRefreshWorker(app_, std::move(request));
}

// Writes the mode to the profile at once, not only at the end of the run, and refreshes even when
// the view is already the current one.
void CMainFrame::SelectView(int view) {
    app_.FilterMode = view;
    UpdateTitle();
    platform::WriteProfileInt(settings::Section, "FilterMode", view);
    Refresh();
}

void CMainFrame::NextView() {
    int view = app_.FilterMode + 1;
    // Without date comparison the step that would land on Modified goes one further. The wrap from
    // past Different to All is tested after this, so it covers the longer step too.
    if (app_.CheckDateTimes == 0 && view == view::Modified) {
        ++view;
    }
    if (view > view::Different) {
        view = view::All;
    }
    SelectView(view);
}

void CMainFrame::ToggleAndRefresh(int& field) {
    // Any non-zero value counts as on and becomes 0; only 0 becomes 1. The field belongs to app_,
    // so it has to change before the refresh is started.
    field = field != 0 ? 0 : 1;
    Refresh();
}

// Translates the command into an operation code and a target list, then starts it. ClearAllOn and
// MarkAllOn are read at this moment, so the same command can give different codes from one call to
// the next.
void CMainFrame::RunOperation(int command) {
    const auto operation = OperationOf(command, app_.ClearAllOn, app_.MarkAllOn);
    if (!operation) {
        return;
    }
    switch (operation->target) {
    case OperationTarget::Left:
        app_.TargetListWnd = app_.LeftListWnd;
        break;
    case OperationTarget::Right:
        app_.TargetListWnd = app_.RightListWnd;
        break;
    case OperationTarget::BothSides:
        app_.TargetListWnd = {};
        break;
    // The operation works on whatever list app_.TargetListWnd already names.
    case OperationTarget::Unchanged:
        break;
    }
    app_.ViewOps->Start(app_, operation->code, app_.TargetListWnd);
}

void CMainFrame::ActivateNextPane(int step) {
    // Panes in the splitter's order: the trees, then the lists, left before right.
    std::array<QWidget*, 4> panes{};
    int current = -1;
    for (int index = 0; index < 4; ++index) {
        // Index 2 is row 1, column 0, the left file list. The focus may sit on a child of the
        // pane, such as an open editor, so descendants count as well.
        panes[static_cast<std::size_t>(index)] = splitter_->Pane(index / 2, index % 2);
        QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && (focus == panes[static_cast<std::size_t>(index)] ||
                                 panes[static_cast<std::size_t>(index)]->isAncestorOf(focus))) {
            current = index;
        }
    }
    for (int tried = 1; tried <= 4; ++tried) {
        // The 8 keeps the sum from going negative, as % would then give a negative index: from
        // pane 0 with step -1 it is (0 - 1 + 8) % 4 = 3. Without a focused pane the walk starts at
        // 0, so a forward step tries pane 1 first. The fourth try comes back to the starting pane.
        const int index = ((current < 0 ? 0 : current) + step * tried + 8) % 4;
        QWidget* pane = panes[static_cast<std::size_t>(index)];
        if (pane->focusPolicy() != Qt::NoFocus) {
            pane->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool CMainFrame::ShiftHeld() const {
    // Asks for the keys held right now; keyboardModifiers() would give the state at the last input
    // event, which may be older than this close.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

// Shift closes without a question, even in the middle of work. Without it a busy window stays open
// unless ExitAfterSnapshot is set, and the question appears only when ConfirmExit is on and no
// snapshot run was asked for.
bool CMainFrame::MayClose() {
    if (ShiftHeld()) {
        if (app_.BusyCount != 0) {
            // The workers use the lists and the sets: they stop before the window frees them.
            app_.CancelEvent->Set();
            workers::WaitForWorkers(kWorkerStopWaitMs);
        }
        return true;
    }
    if (app_.BusyCount != 0 && app_.ExitAfterSnapshot == 0) {
        return false;
    }
    if (app_.ConfirmExit != 0 && app_.SaveLeftSnapshotAndExit == 0 &&
        app_.SaveRightSnapshotAndExit == 0) {
        const int answer =
            platform::MessageBox(kExitQuestion, CKesMiscOps::kCaption,
                                 platform::mb::OkCancel | platform::mb::IconInformation, handle_);
        if (answer != platform::id::Ok) {
            return false;
        }
    }
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (aboutRunning_) {
        // The About box (or the start-up logo) runs its own event loop on this window's
        // stack: the window closes once that loop has ended, never under it.
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->close();
        }
        (void)platform::PostMessage(handle_, platform::WM_CLOSE); // to this window, which exists
        event->ignore();
        return;
    }
    // While the session ends, a close has to wait until the workers have stopped; FinishSessionEnd
    // then sets closing_ and closes again.
    if (ending_ && !closing_) {
        event->ignore();
        return;
    }
    // Whoever set closing_ has already dealt with the layout and the workers, so nothing is asked
    // or saved a second time.
    if (closing_) {
        ui::HelpWindow::CloseShared();
        event->accept();
        return;
    }
    if (!MayClose()) {
        event->ignore();
        return;
    }
    // Set before the layout is saved, so that an EndSession from here on returns at once and does
    // not save it again.
    closing_ = true;
    SaveLayout();
    ui::HelpWindow::CloseShared();
    event->accept();
}

void CMainFrame::EndSession(const std::string& cause) {
    if (ending_ || closing_) {
        return; // a close under way has saved the values and ends the program itself
    }
    ending_ = true;
    endCause_ = cause;
    const bool scripted = app_.SaveLeftSnapshotAndExit != 0 || app_.SaveRightSnapshotAndExit != 0;
    // A second signal during the wait then ends a snapshot run with 1, so the script does not take
    // it for a success.
    platform::SetSecondSignalExitCode(scripted ? 1 : 0);
    // Saved before the wait, as the later close finds closing_ set and skips the saving.
    SaveLayout();
    // The cancel goes out first, so that a worker whose question is answered below finds it
    // set and stops instead of asking again.
    app_.CancelEvent->Set();
    platform::EndMessageBoxes();
    // A timer instead of a blocking wait keeps the event loop turning, so messages the workers
    // still send are handled while they wind down.
    auto* wait = new QTimer(this);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    connect(wait, &QTimer::timeout, this, [this, wait, waited] {
        // Kept set: a handler that resets it after a cancelled step must not restart the work.
        app_.CancelEvent->Set();
        // A wait of 0 only asks. The next look comes 20 ms later, until the workers have stopped
        // or kWorkerStopWaitMs has passed.
        if (!workers::WaitForWorkers(0) && waited->elapsed() < kWorkerStopWaitMs) {
            return;
        }
        // Stopped first, so that the end runs once even if closing lets further events through.
        wait->stop();
        FinishSessionEnd();
    });
    wait->start(kSessionEndPollMs);
}

void CMainFrame::FinishSessionEnd() {
    const bool scripted = app_.SaveLeftSnapshotAndExit != 0 || app_.SaveRightSnapshotAndExit != 0;
    const bool saved = app_.ExitAfterSnapshot != 0 && app_.ScriptExitCode == 0;
    // A ScriptExitCode other than 0 means a failure is already on record, so no second line is
    // written for it.
    if (scripted && !saved && app_.ScriptExitCode == 0) {
        app_.ScriptExitCode = 1;
        ReportToTerminal(app_.ExeName + ": " + endCause_ +
                         ": the run was cancelled; no snapshot saved");
    }
    closing_ = true;
    close();
    // Ends the event loop even when closeEvent has put the close off because the About box is
    // still running.
    QCoreApplication::exit(0);
}

void CMainFrame::SaveLayout() {
    using namespace settings;
    // One rewrite of the settings file for all of them: a large stored value would make each
    // write's rewrite cost the end of the run seconds.
    const platform::ProfileBatch batch;
    app_.SaveRunValues();
    // The geometry of a maximized window is that of the whole screen; normalGeometry gives the
    // place it returns to.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    const int showCmd = isMaximized()   ? kShowMaximized
                        : isMinimized() ? kShowMinimized
                                        : kShowNormal;
    // Written although the value is fixed: ShowWithStoredPlacement uses the stored placement only
    // when all six entries are there.
    platform::WriteProfileInt(Section, WpFlags, 0);
    platform::WriteProfileInt(Section, WpShowCmd, showCmd);
    platform::WriteProfileInt(Section, WpLeft, normal.left());
    platform::WriteProfileInt(Section, WpTop, normal.top());
    // The stored right edge lies one past the last pixel. Left 100 with width 800 is stored as
    // 900; loading subtracts 1, and the corners 100 and 899 give a width of 800 again.
    // QRect::right() would be one short and shrink the window by a pixel with each run.
    platform::WriteProfileInt(Section, WpRight, normal.left() + normal.width());
    platform::WriteProfileInt(Section, WpBottom, normal.top() + normal.height());
    platform::WriteProfileString(Section, kToolBarStateName, saveState().toBase64().toStdString());
    platform::WriteProfileInt(Section, LeftPaneWidth, splitter_->ColumnWidth(0));
    platform::WriteProfileInt(Section, DrivePaneHeight, splitter_->RowHeight(0));
    // The rows follow lists_, left before right, and the three names in a row have to follow the
    // order in which ColumnWidths returns its values.
    const std::array<std::array<const char*, 3>, 2> names = {
        {{LeftNameColumnWidth, LeftSizeColumnWidth, LeftDateTimeColumnWidth},
         {RightNameColumnWidth, RightSizeColumnWidth, RightDateTimeColumnWidth}}};
    for (std::size_t side = 0; side < lists_.size(); ++side) {
        // Widths the user never set are not kept: the next run shares the pane out again.
        const bool kept = lists_[side]->UserSetWidths();
        const std::array<int, 3> widths = lists_[side]->ColumnWidths();
        for (std::size_t column = 0; column < widths.size(); ++column) {
            platform::WriteProfileInt(Section, names[side][column],
                                      kept ? widths[column] : settings::Absent);
        }
    }
    platform::FlushProfile();
}
