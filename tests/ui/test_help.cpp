// The help window: where it finds the manual, the section it shows for each help command and
// for the widget F1 speaks of, the page it shows when the manual is missing, the manual that
// the build makes, and the What's This texts taken from the command table.

#include "core/KestrinApp.h"
#include "platform/LastError.h"
#include "resources/CommandTable.h"
#include "resources/OperationCodes.h"
#include "ui/HelpWindow.h"
#include "ui/KesFilesView.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// A manual of a few sections, each long enough that scrolling to it moves the view.
QString SmallManual() {
    QString html = "<html><body>";
    // The order of the anchors fixes the layout: contents stands at the top, and two full sections
    // lie above settings. The scrolling test relies on settings being well below contents.
    for (const char* anchor :
         {ui::help::kContents, ui::help::kFileLists, ui::help::kSettings, ui::help::kIndex}) {
        // The anchor's name is also the visible heading. The find test searches for "index", which
        // this heading supplies once, since the paragraphs hold nothing but "text".
        html += QString("<h2><a name=\"%1\"></a>%1</h2>").arg(anchor);
        for (int line = 0; line < 80; ++line) {
            html += "<p>text</p>";
        }
    }
    return html + "</body></html>";
}

// An empty text writes 0 bytes and still counts as success, while a failed write gives -1. The
// file object goes out of scope on return, which closes and flushes it, so a caller can read the
// file straight away.
bool WriteFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

TEST(HelpManual, TheFirstFolderHoldingTheManualWins) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char* folder : {"build", "share", "empty", "decoy"}) {
        ASSERT_TRUE(dir.mkpath(folder));
    }
    ASSERT_TRUE(WriteFile(dir.filePath("build/") + ui::kManualFileName, SmallManual()));
    ASSERT_TRUE(WriteFile(dir.filePath("share/") + ui::kManualFileName, SmallManual()));
    // A folder that merely carries the manual's name is no manual.
    ASSERT_TRUE(dir.mkpath(QString("decoy/") + ui::kManualFileName));

    const QString build = dir.filePath("build");
    const QString share = dir.filePath("share");
    const QString empty = dir.filePath("empty");
    const QString decoy = dir.filePath("decoy");
    // Left out of the folders made above, so that the search also meets a path that does not exist
    // at all.
    const QString missing = dir.filePath("missing");
    struct Case {
        QStringList folders;
        QString expectedFolder; // empty: not found
    };
    // The first two cases name the same two folders in opposite order and expect different
    // answers, so the order of the list decides and not the content. The third puts three useless
    // folders in front, which must be passed over without ending the search.
    const Case cases[] = {
        {{build, share}, build},
        {{share, build}, share},
        {{missing, empty, decoy, share}, share},
        {{missing, empty, decoy}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const QString found = ui::FindManual(c.folders);
        // An expected folder that is empty must stay an empty string here. Joined like the others
        // it would become "/" plus the file name, which could never equal the empty result for
        // "not found".
        const QString expected =
            c.expectedFolder.isEmpty() ? QString() : c.expectedFolder + "/" + ui::kManualFileName;
        EXPECT_EQ(found, expected) << c.folders.join(", ").toStdString();
    }
}

TEST(HelpManual, SearchStartsBesideTheProgramAndEndsInTheDocumentationFolder) {
    const QStringList folders = ui::ManualSearchFolders();
    // Fatal, because front() and back() below must not be called on an empty list.
    ASSERT_GE(folders.size(), 3);
    EXPECT_EQ(folders.front(), QCoreApplication::applicationDirPath());
    EXPECT_TRUE(folders.back().endsWith("/share/doc/kestrin")) << folders.back().toStdString();
}

// Gives each test a temporary folder of its own with a fresh small manual in it. The folder is
// deleted with the fixture, so a window under test must not be used after the test body ends.
class HelpWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the
        // manual's presence for granted.
        ASSERT_TRUE(folder.isValid());
        manual = QDir(folder.path()).filePath(ui::kManualFileName);
        ASSERT_TRUE(WriteFile(manual, SmallManual()));
    }

    // The part of the address after "#", which names the section the browser was sent to. It says
    // nothing of how far the view has scrolled; the tests that care read the scroll bar as well.
    QString Fragment(const ui::HelpWindow& window) const {
        return window.Browser()->source().fragment();
    }

    QTemporaryDir folder;
    QString manual;
};

TEST_F(HelpWindowTest, EachHelpCommandShowsItsSection) {
    ui::HelpWindow window(manual);
    struct Case {
        const char* name;
        std::function<bool()> show;
        QString fragment;
    };
    // One window goes through all the cases in turn, so their order matters. The unknown section
    // comes after settings, so falling back to contents is a real move and not just the page that
    // was already there.
    const Case cases[] = {
        {"index", [&] { return window.ShowIndex(); }, ui::help::kIndex},
        {"contents", [&] { return window.ShowContents(); }, ui::help::kContents},
        {"section", [&] { return window.ShowSection(ui::help::kSettings); }, ui::help::kSettings},
        {"unknown section", [&] { return window.ShowSection("no-such-section"); },
         ui::help::kContents},
    };
    for (const Case& c : cases) {
        // True is expected for the unknown section too: showing the contents in its place counts
        // as success, and false is kept for a manual that cannot be found.
        EXPECT_TRUE(c.show()) << c.name;
        EXPECT_EQ(Fragment(window), c.fragment) << c.name;
        EXPECT_EQ(window.Browser()->source().toLocalFile(), manual) << c.name;
        EXPECT_TRUE(window.isVisible()) << c.name;
    }
}

TEST_F(HelpWindowTest, ASectionFurtherDownScrollsAndClosingKeepsTheWindow) {
    ui::HelpWindow window(manual);
    ASSERT_TRUE(window.ShowContents());
    const int top = window.Browser()->verticalScrollBar()->value();
    ASSERT_TRUE(window.ShowSection(ui::help::kSettings));
    const int settings = window.Browser()->verticalScrollBar()->value();
    // Compared with the contents' position and not with a number, since the exact scroll value
    // depends on the font and the window's size.
    EXPECT_GT(settings, top);

    // Closed and opened again on the same section, the window is where the user left it.
    window.close();
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(window.ShowSection(ui::help::kSettings));
    EXPECT_EQ(window.Browser()->verticalScrollBar()->value(), settings);
}

// Esc and Ctrl+W close the window (Ctrl+W, a command of the main window, stays here), and the
// window never keeps the program running once the main window has gone.
TEST_F(HelpWindowTest, EscAndCtrlWCloseItAndItNeverHoldsTheProgram) {
    ui::HelpWindow window(manual);
    // Qt ends the program when the last window with this attribute closes. Without it, an open
    // help window does not count.
    EXPECT_FALSE(window.testAttribute(Qt::WA_QuitOnClose));
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // Opens the window again for the second key, since the first one has closed it.
        ASSERT_TRUE(window.ShowContents());
        // Shortcuts are matched in the active window, so a key sent before the window is active
        // could be lost and the test would fail by timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Sent to the browser and not to the window itself, so the keys must work while the text
        // has the focus, as it has for someone reading.
        QTest::keySequence(window.Browser(), key);
        EXPECT_FALSE(window.isVisible()) << key.toString().toStdString();
    }
}

TEST_F(HelpWindowTest, FindsTextWithCtrlFAndF3AndGoesBackAndForward) {
    ui::HelpWindow window(manual);
    ASSERT_TRUE(window.ShowContents());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(window.Browser(), QKeySequence::Find);
    ASSERT_TRUE(window.FindField()->hasFocus());
    QTest::keyClicks(window.FindField(), QStringLiteral("text"));
    QTest::keyClick(window.FindField(), Qt::Key_Return);
    // textCursor() returns a copy, so this one stays on the first match while the browser's own
    // cursor moves on.
    const QTextCursor first = window.Browser()->textCursor();
    EXPECT_EQ(first.selectedText(), "text");
    QTest::keyClick(window.FindField(), Qt::Key_F3);
    const int second = window.Browser()->textCursor().position();
    EXPECT_GT(second, first.position()) << "F3 finds the next place";
    QTest::keyClick(window.FindField(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(window.Browser()->textCursor().position(), first.position()) << "Shift+F3 goes back";

    // A new word in the field starts from the current place. The word occurs once, in the last
    // heading, so the first call finds it going down, and the second has to run past the end and
    // come round to the same place.
    window.FindField()->setText(QStringLiteral("index"));
    EXPECT_TRUE(window.FindNext());
    EXPECT_TRUE(window.FindNext()) << "round past the end to its one place";
    EXPECT_EQ(window.Browser()->textCursor().selectedText(), "index");
    window.FindField()->setText(QStringLiteral("zebra"));
    EXPECT_FALSE(window.FindNext());
    EXPECT_EQ(window.Browser()->textCursor().selectedText(), "index") << "the place is kept";

    // Searching has moved the cursor but opened no page, so the history still holds contents alone
    // and there is nothing to go forward to.
    EXPECT_FALSE(window.ForwardButton()->isEnabled());
    // Adds a second entry to the history. Back then leads to contents and forward to settings, and
    // each button must be enabled before it is clicked, since a click on a disabled button does
    // nothing.
    ASSERT_TRUE(window.ShowSection(ui::help::kSettings));
    ASSERT_TRUE(window.BackButton()->isEnabled());
    window.BackButton()->click();
    EXPECT_EQ(Fragment(window), ui::help::kContents);
    ASSERT_TRUE(window.ForwardButton()->isEnabled());
    window.ForwardButton()->click();
    EXPECT_EQ(Fragment(window), ui::help::kSettings);
}

TEST_F(HelpWindowTest, OpenedFromAModalDialogItStaysUsableAndOutlivesTheDialog) {
    ui::HelpWindow window(manual);
    // On the heap, so that the dialog can be destroyed in the middle of the test while the window
    // lives on.
    auto dialog = std::make_unique<QDialog>();
    bool parentedWhileOpen = false;
    // Runs once exec() below has started its event loop, which is when the dialog is modal. A
    // modal dialog blocks input to other windows but not to its own children, so the help window
    // has to become its child to stay usable.
    QTimer::singleShot(0, dialog.get(), [&] {
        window.ShowSection(ui::help::kSettings);
        parentedWhileOpen = window.parentWidget() == dialog.get() && window.isVisible();
        // Ends exec(). Without it the test would wait in the dialog for ever.
        dialog->accept();
    });
    dialog->exec();
    EXPECT_TRUE(parentedWhileOpen);
    // Still the dialog's child, the window would go down with it.
    ASSERT_EQ(window.parentWidget(), nullptr);
    // Reached only when the check above holds. A parent deletes its children, and this window
    // lives on the stack, so it must have been let go before the dialog is destroyed.
    dialog.reset();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Browser()->source().fragment(), ui::help::kSettings);
}

TEST(HelpWindowMissing, NoManualShowsWhereItLookedAndFails) {
    QTemporaryDir folder;
    // The temporary folder is empty, so this path names a file that is not there.
    ui::HelpWindow window(QDir(folder.path()).filePath(ui::kManualFileName));
    // The window falls back to the default search, which must come up empty as well.
    if (!ui::FindManual().isEmpty()) {
        GTEST_SKIP() << "a manual is installed where the search looks";
    }
    // Cleared first, so that the error read below must have been set by ShowContents and cannot be
    // left over from earlier work.
    platform::SetLastError(0);
    EXPECT_FALSE(window.ShowContents());
    EXPECT_EQ(platform::LastError(), platform::error::FileNotFound);
    const QString text = window.Browser()->toPlainText();
    EXPECT_TRUE(text.contains("The manual was not found"));
    // The page names the folders that were searched, and the program's own folder is the first of
    // them.
    EXPECT_TRUE(text.contains(QCoreApplication::applicationDirPath()));
    EXPECT_TRUE(window.isVisible());
}

// The manual the build makes beside the program: every section the program can ask for is
// there, so that no help command lands on the contents by a renamed heading.
TEST(BuiltManual, HoldsEverySectionTheProgramAsksFor) {
    // The test program runs one folder below the place where the manual is built, hence the step
    // up.
    const QString built =
        QDir(QCoreApplication::applicationDirPath() + "/..").absoluteFilePath(ui::kManualFileName);
    ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
    ui::HelpWindow window(built);
    for (const char* anchor :
         {ui::help::kContents, ui::help::kIndex, ui::help::kFileLists, ui::help::kDriveTrees,
          ui::help::kSettings, ui::help::kStatistics, ui::help::kSortOrder, ui::help::kAbout}) {
        ASSERT_TRUE(window.ShowSection(anchor));
        // An anchor the window does not know would leave "contents" here, so a section that has
        // gone from the manual shows up as a difference.
        EXPECT_EQ(window.Browser()->source().fragment(), anchor);
        // The contents may begin at the very top, where the scroll value is 0, so they are left
        // out of the check that the view has moved.
        if (QString(anchor) != ui::help::kContents) {
            EXPECT_GT(window.Browser()->verticalScrollBar()->value(), 0) << anchor;
        }
    }
    EXPECT_TRUE(window.Browser()->toPlainText().contains("kestrin [options]"));
}

// The pictures the built manual shows lie beside it, where the help window finds them.
TEST(BuiltManual, ShowsEveryPictureItNames) {
    const QString built =
        QDir(QCoreApplication::applicationDirPath() + "/..").absoluteFilePath(ui::kManualFileName);
    ui::HelpWindow window(built);
    ASSERT_TRUE(window.ShowContents());
    QStringList pictures;
    // Walks the laid-out document instead of its HTML: blocks are paragraphs, and a picture is a
    // fragment of a block whose format is an image format. The name is the path as the manual
    // gives it.
    for (QTextBlock block = window.Browser()->document()->begin(); block.isValid();
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                pictures << it.fragment().charFormat().toImageFormat().name();
            }
        }
    }
    EXPECT_GE(pictures.size(), 7);
    EXPECT_TRUE(pictures.contains("walk-marked.png"));
    for (const QString& picture : pictures) {
        // The names are relative, and the browser resolves them against the page it is showing,
        // which is why ShowContents had to succeed first. A missing or unreadable picture gives no
        // usable bytes, and the image made from them is null.
        const QVariant data =
            window.Browser()->loadResource(QTextDocument::ImageResource, QUrl(picture));
        EXPECT_FALSE(QImage::fromData(data.toByteArray()).isNull()) << picture.toStdString();
    }
}

TEST(HelpSection, FollowsTheNearestTagOrTheKindOfPane) {
    CKestrinApp app;
    // The dialog carries a tag, but neither page nor field does, so for field the lookup has to
    // climb two parents. taggedPage sits between the dialog and inTaggedPage with a tag of its
    // own, which must win over the one further up.
    QDialog settings;
    ui::SetHelpSection(&settings, ui::help::kSettings);
    auto* page = new QWidget(&settings);
    auto* field = new QWidget(page);
    auto* taggedPage = new QWidget(&settings);
    ui::SetHelpSection(taggedPage, ui::help::kStatistics);
    auto* inTaggedPage = new QWidget(taggedPage);
    // Left untagged on purpose: the list inside it is known by its kind, and the lookup goes from
    // a widget to its parents and not down to its children, so host itself gets the contents.
    QWidget host;
    auto* list = new CKesFilesView(app, Side::Left, &host);
    QWidget plain;

    struct Case {
        const char* name;
        const QWidget* widget;
        QString section;
    };
    const Case cases[] = {
        {"nothing focused", nullptr, ui::help::kContents},
        {"untagged window", &plain, ui::help::kContents},
        {"the dialog itself", &settings, ui::help::kSettings},
        {"a field of the dialog", field, ui::help::kSettings},
        {"the nearest tag wins", inTaggedPage, ui::help::kStatistics},
        {"a file list", list, ui::help::kFileLists},
        {"the list's viewport", list->viewport(), ui::help::kFileLists},
        {"the list's window", &host, ui::help::kContents},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::HelpSectionFor(c.widget), c.section) << c.name;
    }
}

TEST(HelpSection, ADialogsHelpContextNamesItsSection) {
    // A context is the dialog's number plus the base 0x20000, so 12110 becomes 131072 + 12110 =
    // 143182. Several dialogs may share a section, as the two for settings do. A number without
    // the base, or one that no dialog has, gives the contents.
    const struct {
        int context;
        QString section;
    } cases[] = {
        {0x20000 + 12110, ui::help::kSortOrder},
        {0x20000 + 12020, ui::help::kStatistics},
        {0x20000 + 12130, ui::help::kSettings},
        {0x20000 + 12220, ui::help::kSettings},
        {12110, ui::help::kContents}, // a template number without the dialog base
        {0x20000 + 99999, ui::help::kContents},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::HelpSectionForContext(c.context), c.section) << c.context;
    }
}

TEST(HelpButton, IsAddedAndTagsTheDialogWithItsF1Key) {
    QDialog dialog;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // One call does both jobs checked below: it adds the button to the box and tags the dialog
    // that holds the box. The tag is what F1 looks up.
    ui::AddHelpButton(buttons, ui::help::kSortOrder);
    EXPECT_NE(buttons->button(QDialogButtonBox::Help), nullptr);
    EXPECT_EQ(ui::HelpSectionFor(&dialog), ui::help::kSortOrder);

    // F1 inside the dialog opens the help window.
    ui::HelpWindow::Shared().close();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QTest::keyClick(&dialog, Qt::Key_F1);
    EXPECT_TRUE(ui::HelpWindow::Shared().isVisible());
    ui::HelpWindow::Shared().close();
}

TEST(WhatsThis, ActionsGetTheirStatusPromptsOnly) {
    // Parent of the actions, so they are deleted with it at the end of the test. The map holds
    // plain pointers and owns nothing.
    QObject owner;
    std::map<int, QAction*> actions;
    for (int id : {res::cmd::Refresh, res::cmd::HelpTopics, op::MarkLeft, view::All}) {
        actions[id] = new QAction(&owner);
    }
    // The command table holds more commands than the four made here. For the others the lookup
    // returns null, and ApplyWhatsThisPrompts must pass over them.
    ui::ApplyWhatsThisPrompts([&](int id) -> QAction* {
        const auto it = actions.find(id);
        return it == actions.end() ? nullptr : it->second;
    });
    // The numbers are written out to pin the ids. If Refresh were no longer 8038, operator[] would
    // put a null action into the map and this line would fail.
    EXPECT_EQ(actions[8038]->whatsThis(), "Refresh the directories");
    EXPECT_EQ(actions[57667]->whatsThis(), "List Help topics");
    EXPECT_EQ(actions[6016]->whatsThis(), "Show All files");
    // A command without a prompt keeps no text (and the tool tip never leaks in).
    EXPECT_TRUE(actions[op::MarkLeft]->whatsThis().isEmpty());
}

} // namespace
