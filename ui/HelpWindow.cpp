/*
 * Maps widgets, commands and dialog context numbers to sections of the HTML manual and shows them
 * in one shared window. A request is first turned into an anchor, by climbing the widget tree or
 * by a table lookup, and then reaches ShowSection, which loads the manual on demand, checks the
 * anchor, scrolls to it and brings the window to the front. Presenting the window may move it
 * under the running modal dialog, and that dialog's end makes it a top-level window again. The
 * shared window is held through a QPointer, so its destruction is noticed and the next request
 * builds a new one.
 */
#include "ui/HelpWindow.h"

#include "platform/LastError.h"
#include "resources/CommandTable.h"
#include "ui/KesDriveView.h"
#include "ui/KesFilesView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <map>

#ifndef KESTRIN_DOC_DIR
#define KESTRIN_DOC_DIR "/usr/local/share/doc/kestrin"
#endif

namespace ui {

namespace {

// A dynamic property, so that a widget of any class can carry a tag. SetHelpSection writes it and
// HelpSectionFor reads it.
constexpr const char* kSectionProperty = "kestrinHelpSection";

// Qt keeps anchor names in the character format of text fragments, so this walks the fragments of
// each block until one carries the name. The cost grows with the manual's length, and ShowSection
// pays it on each call that finds the manual.
bool HasAnchor(const QTextDocument& document, const QString& name) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorNames().contains(name)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The order is the priority, because FindManual stops at the first hit. cleanPath resolves the
// ".." in the text alone: a program in /opt/kestrin/bin gives /opt/kestrin/share/doc/kestrin,
// which is also how ShowMissing prints it.
QStringList ManualSearchFolders() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {programFolder, programFolder + "/doc",
            QDir::cleanPath(programFolder + "/../share/doc/kestrin"),
            QStringLiteral(KESTRIN_DOC_DIR)};
}

QString FindManual(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QFileInfo manual(QDir(folder), kManualFileName);
        // A folder that happens to bear the manual's name does not count.
        if (manual.isFile()) {
            return manual.absoluteFilePath();
        }
    }
    return {};
}

// A null widget is ignored. Setting an empty anchor takes the tag away in effect, since
// HelpSectionFor skips empty ones.
void SetHelpSection(QWidget* widget, const QString& anchor) {
    if (widget != nullptr) {
        widget->setProperty(kSectionProperty, anchor);
    }
}

QString HelpSectionFor(const QWidget* widget) {
    // The nearest match wins, and at each widget the tag is asked before the class, so a tagged
    // file list shows its tag's section. parentWidget() also crosses window borders: a dialog
    // without a tag takes the section of the window it belongs to.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant tagged = w->property(kSectionProperty);
        if (tagged.isValid() && !tagged.toString().isEmpty()) {
            return tagged.toString();
        }
        if (dynamic_cast<const CKesFilesView*>(w) != nullptr) {
            return help::kFileLists;
        }
        if (dynamic_cast<const CKesDriveView*>(w) != nullptr) {
            return help::kDriveTrees;
        }
    }
    return help::kContents;
}

// A modal dialog comes before the focused widget, even when the focus is inside it, so the
// dialog's own tag decides. Without a focus only an active dialog counts; any other window gives
// null, which HelpSectionFor turns into the contents.
QWidget* HelpSubject() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* focus = QApplication::focusWidget()) {
        return focus;
    }
    QWidget* active = QApplication::activeWindow();
    return qobject_cast<QDialog*>(active) != nullptr ? active : nullptr;
}

void ApplyWhatsThisPrompts(const std::function<QAction*(int id)>& actionOf) {
    for (const res::CommandRow& row : res::Commands()) {
        QAction* action = actionOf(row.id);
        const std::string_view prompt = res::StatusPromptOf(row);
        // A command without a prompt keeps the What's This text its action already has.
        if (action != nullptr && !prompt.empty()) {
            action->setWhatsThis(QString::fromUtf8(prompt.data(), qsizetype(prompt.size())));
        }
    }
}

// The guard makes a second request while the mode is on do nothing.
void EnterWhatsThisMode() {
    if (!QWhatsThis::inWhatsThisMode()) {
        QWhatsThis::enterWhatsThisMode();
    }
}

QString HelpSectionForContext(int context) {
    constexpr int kDialogContextBase = 0x20000;
    // Dialog template numbers.
    static const std::map<int, const char*> kSections = {
        {100, help::kAbout},      {12020, help::kStatistics}, {12110, help::kSortOrder},
        {12010, help::kSettings}, {12030, help::kSettings},   {12040, help::kSettings},
        {12050, help::kSettings}, {12100, help::kSettings},   {12130, help::kSettings},
        {12140, help::kSettings}, {12160, help::kSettings},   {12170, help::kSettings},
        {12180, help::kSettings}, {12220, help::kSettings},
    };
    // For example, context 143182 less the base 131072 is 12110, the sort order section. A context
    // below the base gives a negative key, which is not in the table and so falls back to the
    // contents.
    const auto it = kSections.find(context - kDialogContextBase);
    return it == kSections.end() ? QString(help::kContents) : QString(it->second);
}

void ShowHelpContext(int context) {
    HelpWindow::Shared().ShowSection(HelpSectionForContext(context));
}

// The section is worked out when the key is pressed, so a tag set or changed after this call still
// counts. The search starts at the dialog itself, so tags on widgets inside it have no say here.
// The shortcut is the dialog's child and ends with it.
void InstallHelpKey(QWidget* dialog) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, dialog,
                     [dialog] { HelpWindow::Shared().ShowSection(HelpSectionFor(dialog)); });
}

// The button box must already sit in its dialog, because window() is asked at once; a box without
// a parent would tag itself. The button keeps the anchor given here, while F1 reads the tag and
// follows later changes to it.
void AddHelpButton(QDialogButtonBox* buttons, const QString& anchor) {
    SetHelpSection(buttons->window(), anchor);
    InstallHelpKey(buttons->window());
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    QObject::connect(help, &QPushButton::clicked, help,
                     [anchor] { HelpWindow::Shared().ShowSection(anchor); });
}

HelpWindow::HelpWindow(QString manualPath, QWidget* parent)
    : QWidget(parent, Qt::Window), manualPath_(std::move(manualPath)) {
    setWindowTitle(kTitle);
    setObjectName("HelpWindow");
    // Must exist before CreateBar runs, which connects the Back and Forward buttons to it.
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    browser_->document()->setDocumentMargin(12);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateBar());
    layout->addWidget(browser_);
    resize(760, 640);
    // The main window's end is the program's end: the manual never keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The window's own shortcuts never reach the main window, where Ctrl+W and F3 are
    // commands. Esc and Ctrl+W close this window.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        AddShortcut(key, [this] { close(); });
    }
    AddShortcut(QKeySequence::Find, [this] {
        findField_->setFocus();
        // Selects the old search text so that typing replaces it.
        findField_->selectAll();
    });
    AddShortcut(QKeySequence(Qt::Key_F3), [this] { FindNext(); });
    AddShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(true); });
}

// The callback is stored for as long as the shortcut lives, so what it captures must last as long
// as this window.
void HelpWindow::AddShortcut(const QKeySequence& key, const std::function<void()>& run) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, run);
}

// Builds the bar and sets the find and history members. The widgets belong to the bar, and the bar
// to this window.
QWidget* HelpWindow::CreateBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    const auto button = [&](QStyle::StandardPixmap icon, const QString& text, const QString& tip) {
        auto* tool = new QToolButton(bar);
        tool->setIcon(style()->standardIcon(icon));
        tool->setText(text);
        tool->setToolTip(tip);
        tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // There is no history yet. The browser's backwardAvailable and forwardAvailable signals
        // switch the buttons from here on.
        tool->setEnabled(false);
        row->addWidget(tool);
        return tool;
    };
    back_ = button(QStyle::SP_ArrowBack, tr("Back"), tr("Back to the place before (Alt+Left)"));
    forward_ = button(QStyle::SP_ArrowForward, tr("Forward"), tr("Forward again (Alt+Right)"));
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    row->addStretch(1);
    findField_ = new QLineEdit(bar);
    findField_->setPlaceholderText(tr("Find (Ctrl+F)"));
    findField_->setClearButtonEnabled(true);
    findField_->setMinimumWidth(220);
    connect(findField_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    // textEdited fires for the user's typing only, not for setText. The label is created further
    // down, which is fine because the member is read when the signal comes.
    connect(findField_, &QLineEdit::textEdited, this, [this] { findResult_->clear(); });
    row->addWidget(findField_);
    auto* next = new QToolButton(bar);
    next->setText(tr("Find next"));
    next->setToolTip(tr("The next place of the text (F3; Shift+F3 goes back)"));
    connect(next, &QToolButton::clicked, this, [this] { FindNext(); });
    row->addWidget(next);
    findResult_ = new QLabel(bar);
    // Reserves the room of the message, so that the bar does not shift when it appears.
    findResult_->setMinimumWidth(findResult_->fontMetrics().horizontalAdvance(tr("Not found")));
    row->addWidget(findResult_);
    return bar;
}

// Works from the browser's text cursor: a hit is left selected, so the next call goes on behind
// it, or before it when searching backwards. If the only hit is already selected, the search comes
// round to it again and still answers true.
bool HelpWindow::FindNext(bool backwards) {
    const QString text = findField_->text();
    if (text.isEmpty()) {
        findField_->setFocus();
        return false;
    }
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = browser_->find(text, flags);
    if (!found) {
        // Round past the end (or the start) once, as a find in a page does.
        QTextCursor restart(browser_->document());
        restart.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        // The second search has to start from the document's edge, so the reader's place is
        // remembered and put back when that search fails too.
        const QTextCursor before = browser_->textCursor();
        browser_->setTextCursor(restart);
        found = browser_->find(text, flags);
        if (!found) {
            browser_->setTextCursor(before);
        }
    }
    findResult_->setText(found ? QString() : tr("Not found"));
    return found;
}

// The QPointer turns null by itself when the window is destroyed, so neither CloseShared nor
// Shared can meet a dangling pointer.
QPointer<HelpWindow>& SharedHelpWindow() {
    static QPointer<HelpWindow> shared;
    return shared;
}

void HelpWindow::CloseShared() {
    if (HelpWindow* shared = SharedHelpWindow()) {
        shared->close();
    }
}

HelpWindow& HelpWindow::Shared() {
    QPointer<HelpWindow>& shared = SharedHelpWindow();
    if (shared.isNull()) {
        shared = new HelpWindow;
        // The window is created without a parent, so its deletion is requested here, as the
        // application quits.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(),
                         &QObject::deleteLater);
    }
    return *shared;
}

bool HelpWindow::ShowContents() {
    return ShowSection(help::kContents);
}

bool HelpWindow::ShowIndex() {
    return ShowSection(help::kIndex);
}

bool HelpWindow::ShowSection(const QString& anchor) {
    if (!Load()) {
        ShowMissing();
        Present();
        // Set after the window calls, so that nothing they do can replace the code the caller
        // reads.
        platform::SetLastError(platform::error::FileNotFound);
        return false;
    }
    // Needs the loaded document, hence after Load().
    const bool known = HasAnchor(*browser_->document(), anchor);
    QUrl target = QUrl::fromLocalFile(manualPath_);
    target.setFragment(known ? anchor : QString(help::kContents));
    // The same file with a fragment only scrolls: the history and the place are kept.
    browser_->setSource(target);
    Present();
    return true;
}

// Once loaded, the manual is not looked for again. Until then each call tries anew, so a manual
// installed while the program runs is found without a restart. A path given to the constructor
// that names no file is replaced by the search result.
bool HelpWindow::Load() {
    if (loaded_) {
        return true;
    }
    if (manualPath_.isEmpty() || !QFileInfo(manualPath_).isFile()) {
        manualPath_ = FindManual();
    }
    if (manualPath_.isEmpty()) {
        return false;
    }
    browser_->setSource(QUrl::fromLocalFile(manualPath_));
    // A file that yields an empty document counts as not loaded and is tried again next time.
    loaded_ = !browser_->document()->isEmpty();
    return loaded_;
}

// Replaces the page while loaded_ stays false, so a later ShowSection still tries the manual
// first. Folder names are escaped because they may hold characters such as & or <.
void HelpWindow::ShowMissing() {
    QString text = "<h2>The manual was not found</h2><p>Kestrin looked for <b>" +
                   QString(kManualFileName).toHtmlEscaped() + "</b> in:</p><ul>";
    for (const QString& folder : ManualSearchFolders()) {
        text += "<li>" + folder.toHtmlEscaped() + "</li>";
    }
    browser_->setHtml(text + "</ul>");
}

void HelpWindow::FollowModalDialog() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Nothing to do without a modal QDialog, or when the window already belongs to it; a second
    // connection to the same dialog is avoided that way.
    if (dialog == nullptr || parentWidget() == dialog) {
        return;
    }
    // A modal dialog blocks every window outside its own family, so while it runs the help
    // window lives as its child; when it ends, before it can take the window down with it,
    // the help window is on its own again, where it was.
    const QRect place = geometry();
    // setParent hides a window, and Present shows it again afterwards.
    setParent(dialog, Qt::Window);
    setGeometry(place);
    // One shot for each adoption: a dialog that is kept and run again must not fire handlers left
    // from earlier runs.
    connect(
        dialog, &QDialog::finished, this,
        [this] {
            const QRect where = geometry();
            // Read before setParent hides the window, so that a help window the user has closed
            // meanwhile stays closed.
            const bool visible = isVisible();
            setParent(nullptr, Qt::Window);
            setGeometry(where);
            setVisible(visible);
        },
        Qt::SingleShotConnection);
}

// The move to the dialog comes first because it hides the window. Raising and activating bring
// forward a window that is already open behind others.
void HelpWindow::Present() {
    FollowModalDialog();
    show();
    raise();
    activateWindow();
}

} // namespace ui
