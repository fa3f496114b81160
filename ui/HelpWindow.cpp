/*
 * Help requests are turned into a section anchor, taken from a tag on a widget, from the widget's
 * type or from a context number, and the shared window shows that anchor. ShowSection is where
 * they meet: it loads the manual on first need, falls back to the contents when the document lacks
 * the anchor, and brings the window to the front. The window is created lazily and reused after
 * closing. While a modal dialog runs, the window becomes its child, because it could not be used
 * otherwise.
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
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <map>

#ifndef KESTRIN_DOC_DIR
#define KESTRIN_DOC_DIR "/usr/local/share/doc/kestrin"
#endif

namespace ui {

namespace {

// Written by SetHelpSection and read by HelpSectionFor. As a dynamic property it works on any
// widget without a change to its class.
constexpr const char* kSectionProperty = "kestrinHelpSection";

// Walks the text fragments of every block until the name turns up, so an unknown name costs a pass
// over the whole document. The match is exact, case included.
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

QStringList ManualSearchFolders() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {programFolder, programFolder + "/doc",
            QDir::cleanPath(programFolder + "/../share/doc/kestrin"),
            QStringLiteral(KESTRIN_DOC_DIR)};
}

QString FindManual(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QFileInfo manual(QDir(folder), kManualFileName);
        // A folder that happens to bear the manual's name is passed over.
        if (manual.isFile()) {
            return manual.absoluteFilePath();
        }
    }
    return {};
}

void SetHelpSection(QWidget* widget, const QString& anchor) {
    if (widget != nullptr) {
        widget->setProperty(kSectionProperty, anchor);
    }
}

// At each level the tag is tested before the type, so a tag on a file list overrides the list's
// own section, and a nearer widget beats its parents. An empty tag counts as none and the climb
// goes on.
QString HelpSectionFor(const QWidget* widget) {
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

QWidget* HelpSubject() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* focus = QApplication::focusWidget()) {
        return focus;
    }
    QWidget* active = QApplication::activeWindow();
    // With neither a modal widget nor a focused one, only an active dialog is worth asking. Null
    // otherwise, which HelpSectionFor turns into the contents.
    return qobject_cast<QDialog*>(active) != nullptr ? active : nullptr;
}

void ApplyWhatsThisPrompts(const std::function<QAction*(int id)>& actionOf) {
    for (const res::CommandRow& row : res::Commands()) {
        QAction* action = actionOf(row.id);
        const std::string_view prompt = res::StatusPromptOf(row);
        if (action != nullptr && !prompt.empty()) {
            // The length is passed along because a string_view need not end in a null character.
            action->setWhatsThis(QString::fromUtf8(prompt.data(), qsizetype(prompt.size())));
        }
    }
}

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
    // Context 143182 less 131072 (0x20000) is 12110, the sort dialog. A number below the base
    // gives a negative key, which is not in the map and so ends at the contents.
    const auto it = kSections.find(context - kDialogContextBase);
    return it == kSections.end() ? QString(help::kContents) : QString(it->second);
}

void ShowHelpContext(int context) {
    HelpWindow::Shared().ShowSection(HelpSectionForContext(context));
}

// The shortcut belongs to the dialog and goes with it. The section is looked up when the key is
// pressed, not here, so a tag set after this call still counts.
void InstallHelpKey(QWidget* dialog) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, dialog,
                     [dialog] { HelpWindow::Shared().ShowSection(HelpSectionFor(dialog)); });
}

void AddHelpButton(QDialogButtonBox* buttons, const QString& anchor) {
    // The button box must already sit inside its dialog: until then window() is the box itself,
    // and the tag and the F1 key would land there. The button keeps the anchor given here, while
    // F1 follows the tag, so tagging the dialog again later changes F1 only.
    SetHelpSection(buttons->window(), anchor);
    InstallHelpKey(buttons->window());
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    QObject::connect(help, &QPushButton::clicked, help,
                     [anchor] { HelpWindow::Shared().ShowSection(anchor); });
}

// Builds the window only. The manual is not read until the first section is asked for.
HelpWindow::HelpWindow(QString manualPath, QWidget* parent)
    : QWidget(parent, Qt::Window), manualPath_(std::move(manualPath)) {
    setWindowTitle(kTitle);
    setObjectName("HelpWindow");
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    browser_->document()->setDocumentMargin(12);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(760, 640);
    // The main window's end is the program's end: the manual never keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Esc and Ctrl+W close this window; as its own shortcuts they never reach the main
    // window, where Ctrl+W is a command.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

// The QPointer turns null when the window is destroyed, for instance along with a dialog that was
// its parent, and Shared() then makes a new one instead of using a dangling pointer.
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
        // The window has no parent that would delete it, so its deletion is tied to the program's
        // end.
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
        // Set after the window work, so that nothing done to show the window can overwrite the
        // error the caller reads.
        platform::SetLastError(platform::error::FileNotFound);
        return false;
    }
    // The anchors are searched in the loaded document, so this must follow Load().
    const bool known = HasAnchor(*browser_->document(), anchor);
    QUrl target = QUrl::fromLocalFile(manualPath_);
    target.setFragment(known ? anchor : QString(help::kContents));
    // The same file with a fragment only scrolls: the history and the place are kept.
    browser_->setSource(target);
    Present();
    return true;
}

bool HelpWindow::Load() {
    // Once loaded, the file is not read again in this run. A failed attempt leaves the flag false,
    // so the next help command searches anew and finds a manual installed meanwhile.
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
    // An empty document counts as no manual, and ShowSection then reports it as missing.
    loaded_ = !browser_->document()->isEmpty();
    return loaded_;
}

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
    // The second test also keeps the finished handler below from being connected again each time
    // help is asked for in the same dialog.
    if (dialog == nullptr || parentWidget() == dialog) {
        return;
    }
    // A modal dialog blocks every window outside its own family, so while it runs the help
    // window lives as its child; when it ends, before it can take the window down with it,
    // the help window is on its own again, where it was.
    const QRect place = geometry();
    // setParent() hides a window and may move it, hence the saved geometry. Present() shows it
    // again afterwards.
    setParent(dialog, Qt::Window);
    setGeometry(place);
    connect(
        dialog, &QDialog::finished, this,
        [this] {
            const QRect where = geometry();
            // Read before setParent() hides the window, so that a help window the user has closed
            // meanwhile does not reappear when the dialog ends.
            const bool visible = isVisible();
            setParent(nullptr, Qt::Window);
            setGeometry(where);
            setVisible(visible);
        },
        Qt::SingleShotConnection);
}

void HelpWindow::Present() {
    // Must come before show(), since changing the parent hides the window.
    FollowModalDialog();
    show();
    raise();
    activateWindow();
}

} // namespace ui
