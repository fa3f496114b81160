#pragma once
// The main window: menu, toolbar, status bar and the 2 x 2 splitter with the drive trees on top
// and the two file lists below. Every command runs through one dispatcher by its number; the
// workers talk to the window only by the user messages of core/UserMessages.h, which it
// handles on the user-interface thread: the busy protocol with the progress dialog, the end of
// a list fill, refresh requests, error reports, the title, and close requests.
//
// Threads: user-interface thread only (workers use platform::SendMessage / PostMessage with
// app.MainWnd). Nothing here throws; a command that cannot run now is disabled, and Execute
// answers false for it.

#include "state/AppState.h"
#include "ui/CommandDispatcher.h"
#include "ui/ProgressDlg.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CKestrinApp;
class CKesDriveView;
class CKesFilesView;
class CKesSplitterWnd;
class CPathBar;
class CSideChooser;
class TreeReadyHandler;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QScreen;
class QToolBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Settings value that holds the bars' dock state (Qt's own encoding, Base64).
    static constexpr const char* kToolBarStateName = "ToolBarState";
    static constexpr const char* kExitQuestion = "About to exit...";
    // How long a Shift close of a busy window waits for the workers to stop.
    static constexpr unsigned kWorkerStopWaitMs = 5000;

    // Builds the bars, the menu and the views, and registers the window as app.MainWnd.
    explicit CMainFrame(CKestrinApp& app, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Shows the window with the stored placement when all six of its values are there (pulled
    // wholly onto the screen, PulledOntoScreen), otherwise where the platform puts it.
    void ShowWithStoredPlacement();
    // `stored` cut to the size of the screen it stands on (else `fallback`, else the primary
    // screen) and moved onto it.
    static QRect PulledOntoScreen(QRect stored, const QScreen* fallback);

    // Runs a command by its number if it is enabled now; answers whether it ran.
    bool Execute(int id);
    bool IsCommandEnabled(int id) const;
    // Empty for a command without a check or radio mark.
    std::optional<bool> IsCommandChecked(int id) const;
    // The action that the menu, the toolbar and the keys of a command share (null if none).
    QAction* CommandAction(int id) const;
    QToolBar* ToolBar() const { return toolbar_; }
    CKesSplitterWnd* Splitter() const { return splitter_; }
    CKesFilesView* FilesView(Side side) const;
    CPathBar* PathBar(Side side) const;
    CSideChooser* SideChooser() const { return chooser_; }
    CProgressDlg* ProgressDialog() const { return progress_; }
    QString StatusPaneText(int pane) const;
    QRect StatusPaneGeometry(int pane) const;
    platform::WindowHandle handle() const { return handle_; }
    // How many times the Refresh command has run (tests and the benchmark count them).
    int RefreshCount() const { return refreshCount_; }

    // ExeName + " (view=" + the view's word + ", L/R files marked)".
    void UpdateTitle();
    // The end-of-run values: the application's, then the window's placement, the dock state,
    // the pane sizes and the six column widths.
    void SaveLayout();
    // Re-reads every command's rule into its action (after anything that may change one).
    void UpdateCommandStates();

    // The end of the session (`cause`: the signal's name, or the session manager's end): the
    // end-of-run values are saved once, the running work is cancelled without the cancel
    // question, every open or later box answered with its stopping button, and once the
    // workers have stopped (or after kWorkerStopWaitMs) the window closes without the exit
    // question and the program quits. A save and exit that had not saved its snapshot then
    // fails (exit code 1, one line on the terminal).
    void EndSession(const std::string& cause);
    bool IsEnding() const { return ending_; }

signals:
    // A list fill has ended (UWM_LISTS_FILLED handled).
    void listsFilled();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Whether Shift is held at the moment of a close request (a test may pretend).
    virtual bool ShiftHeld() const;

private:
    std::intptr_t OnMessage(const platform::Message& message);
    void OnBusy(bool ends);
    void OnListsFilled();
    void OnFirstActivation();
    void ShowProgressDialog();
    void DismissProgressDialog();

    void CreateActions();
    void CreateMenus();
    void AddRunItems(QMenu* actions);
    void CreateToolBar();
    void CreateStatusBar();
    void CreateClient();
    QWidget* CreatePathRow();
    void ShowSideDirectories();
    void InstallHandlers();
    bool CheckState(int id, res::CheckRule rule) const;

    void Refresh();
    void RefreshSide(Side side);
    void SetCancelled(bool cancelled);
    void ShowStandingStatus();
    void StartSnapshotSave(Side side);
    void ToggleCommandFile();
    void RunAbout();
    void RunSettings();
    // With no screen and no one to answer, a run that is to save a snapshot and exit ends
    // with exit code 1 instead of asking; false (nothing done) for any other run.
    bool FailScriptedRun(const std::string& reason);
    void SelectView(int view);
    void NextView();
    void ToggleAndRefresh(int& field);
    void RunOperation(int command);
    void ActivateNextPane(int step);
    bool MayClose();
    bool IgnoredWhileEnding(unsigned message) const;
    void FinishSessionEnd();
    void GrabScreenshotIfAsked();
    void RunScreenshotCommands(QStringList commands, const std::function<void()>& done);
    void GrabWindowInto(const QString& file);

    CKestrinApp& app_;
    CommandDispatcher dispatcher_;
    platform::WindowHandle handle_;
    std::map<int, QAction*> actions_;
    QActionGroup* viewGroup_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    std::array<QLabel*, 2> panes_{};
    CKesSplitterWnd* splitter_ = nullptr;
    std::array<CKesFilesView*, 2> lists_{};
    std::array<CKesDriveView*, 2> trees_{};
    std::array<CPathBar*, 2> pathBars_{};
    CSideChooser* chooser_ = nullptr;
    std::unique_ptr<TreeReadyHandler> treeReady_;
    QPointer<CProgressDlg> progress_;
    bool firstActivation_ = true;
    bool waitCursor_ = false;
    bool closing_ = false;
    bool ending_ = false;
    std::string endCause_;
    bool aboutRunning_ = false;
    int refreshCount_ = 0;
    // From a cancelled refresh to the start of the next one.
    bool cancelled_ = false;
};
