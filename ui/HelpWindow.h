#pragma once
// The help window: the program's user manual (HTML built from docs/manual.md) in a
// QTextBrowser window of its own, which needs no web browser, with Back and Forward through
// the places visited and a find bar (Ctrl+F, F3, Shift+F3). There is one window for the
// run; closing it (its close box, Esc, Ctrl+W) only hides it, so the next help command finds
// it where the user left it. It closes with the main window and never keeps the program
// running by itself.
//
// The manual is looked for beside the program first (a build tree holds it there), then in
// the installed documentation folder (relative to the program, then the configured one).
//
// Error contract: ShowContents, ShowIndex and ShowSection answer false, with the last error
// set to FileNotFound, when no manual is found; the window then shows where it looked. An
// unknown section shows the contents. Nothing throws.
// Threads: user-interface thread only.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QAction;
class QDialogButtonBox;
class QKeySequence;
class QLabel;
class QLineEdit;
class QTextBrowser;
class QToolButton;

namespace ui {

// The application ID that names the desktop file, the AppStream metainfo and the icon.
inline constexpr const char* kApplicationId = "com.brenvale.Kestrin";

// The manual's file name in every folder it is looked for in.
inline constexpr const char* kManualFileName = "kestrin-manual.html";

// Anchors of the manual's sections (each heading's text, lower case, words joined by '-').
namespace help {
inline constexpr const char* kContents = "contents";
inline constexpr const char* kIndex = "index";
inline constexpr const char* kFileLists = "the-file-lists";
inline constexpr const char* kDriveTrees = "the-drive-trees";
inline constexpr const char* kSettings = "settings";
inline constexpr const char* kStatistics = "statistics";
inline constexpr const char* kSortOrder = "sort-order";
inline constexpr const char* kAbout = "about-kestrin";
} // namespace help

// The folders searched for the manual, in order: the program's folder, its "doc" subfolder,
// <program>/../share/doc/kestrin, and the documentation folder chosen at configure time.
QStringList ManualSearchFolders();

// The first folder of `folders` holding the manual, as the manual's full path; empty if none.
QString FindManual(const QStringList& folders = ManualSearchFolders());

// Tags a widget (a dialog, a pane) with the manual section that F1 and its Help button show.
void SetHelpSection(QWidget* widget, const QString& anchor);

// The section for F1: the nearest section tag of `widget` or its parents; a file list or a
// drive tree gives its own section; the contents when nothing matches (also for null).
QString HelpSectionFor(const QWidget* widget);

// The widget F1 speaks of: the open modal dialog if any, else the focused widget.
QWidget* HelpSubject();

// Sets every command action's What's This text to its status prompt from the command table;
// `actionOf` gives the action of a command number (null for none).
void ApplyWhatsThisPrompts(const std::function<QAction*(int id)>& actionOf);

// Shift+F1 and the toolbar's help button: Qt's What's This mode.
void EnterWhatsThisMode();

// The section of a dialog's help context (0x20000 + the dialog's template number, as the
// dialogs' Help buttons pass it): the sort dialog, the statistics window, the About box and
// every page of the settings notebook; the contents for any other number.
QString HelpSectionForContext(int context);

// Opens the shared help window at HelpSectionForContext(context): the callback that the
// dialogs' Help buttons take.
void ShowHelpContext(int context);

// F1 inside a dialog (the frame's own F1 does not reach a modal dialog): opens the dialog's
// section, HelpSectionFor(dialog). Tag the dialog with SetHelpSection or AddHelpButton.
void InstallHelpKey(QWidget* dialog);

// Adds a Help button to a dialog's button box that opens `anchor`; the dialog is tagged and
// gets the F1 key too.
void AddHelpButton(QDialogButtonBox* buttons, const QString& anchor);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Kestrin Help";

    // `manualPath` empty: the window looks for the manual with FindManual() on first use.
    explicit HelpWindow(QString manualPath = {}, QWidget* parent = nullptr);

    // The run's one help window, created on first use (top-level, deleted at quit).
    static HelpWindow& Shared();
    // Closes the shared window if there is one (the main window closes): never creates it.
    static void CloseShared();

    // 57667, 57671: the contents. 57666 (F11): the index. F1, 57670, a Help button: a section.
    bool ShowContents();
    bool ShowIndex();
    bool ShowSection(const QString& anchor);

    // The manual's path, empty until one was found.
    QString ManualPath() const { return manualPath_; }
    QTextBrowser* Browser() const { return browser_; }
    QLineEdit* FindField() const { return findField_; }
    QToolButton* BackButton() const { return back_; }
    QToolButton* ForwardButton() const { return forward_; }

    // F3 (Shift+F3 backwards), Enter in the find field: the next place of the find field's
    // text from the cursor on, round past the end; answers whether there is one (the bar says
    // "Not found" otherwise).
    bool FindNext(bool backwards = false);

private:
    QWidget* CreateBar();
    void AddShortcut(const QKeySequence& key, const std::function<void()>& run);
    bool Load();
    void ShowMissing();
    void FollowModalDialog();
    void Present();

    QString manualPath_;
    QTextBrowser* browser_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findResult_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    bool loaded_ = false;
};

} // namespace ui
