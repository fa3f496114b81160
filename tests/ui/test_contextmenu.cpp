// The file lists' context menu (its items for each state, what it records, where it opens),
// the editor on a double click, and the launch commands with the files they pass.

#include "core/KestrinApp.h"
#include "engine/CompareFlags.h"
#include "engine/ListControl.h"
#include "platform/Desktop.h"
#include "resources/CommandTable.h"
#include "resources/OperationCodes.h"
#include "support/TempTree.h"
#include "ui/FileContextMenu.h"
#include "ui/KesFilesView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using contextmenu::ItemKind;
using contextmenu::MenuItem;
using engine::FileEntry;
using kestrin::test::TempTree;
namespace attr = platform::attr;

// The menu's top level as texts, "-" for a separator.
std::vector<std::string> Texts(const std::vector<MenuItem>& items) {
    std::vector<std::string> texts;
    for (const MenuItem& item : items) {
        texts.push_back(item.kind == ItemKind::Separator ? "-" : item.text);
    }
    return texts;
}

// Reads a real QMenu into the same form as the item model above, so that both can be held against
// one kind of expected list. Only the top level is read: a popup counts as one entry, under its
// title.
std::vector<std::string> Texts(const QMenu& menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions()) {
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return texts;
}

// Builds the record that a right click leaves behind, with the row fixed at 0 and no partner path
// set. In these tests flags of 0 stand for a paired entry.
ContextItemRecord Row(std::string path, std::uint32_t flags = 0) {
    ContextItemRecord record;
    record.rowIndex = 0;
    record.path = std::move(path);
    record.flags = flags;
    return record;
}

// The entries expected first in each left-hand menu; the right-hand head is made from them by
// exchanging the side's name. An "&" marks the letter that chooses the entry from the keyboard.
// Several of these texts are titles of popups, whose contents ProgramGroupAndPopups checks.
const std::vector<std::string> kLeftHead = {"&Misc",
                                            "-",
                                            "&Load a SnapShot...",
                                            "&Save a SnapShot...",
                                            "-",
                                            "Mar&k all on Left",
                                            "Cl&ear all on Left",
                                            "Mark &Newer on Left",
                                            "Mark &Unique on Left",
                                            "&Invert all on Left"};

// Takes the head by value, so that kLeftHead stays as it is and calls can be nested to put a menu
// together group by group.
std::vector<std::string> Concat(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Compares the complete list of texts for each state, so that a missing separator or a changed
// order fails as much as a wrong text. The AppState is made anew for each case; programs set for
// one case cannot show up in the next.
TEST(ContextMenuItems, TextsInOrderForEachState) {
    const std::vector<std::string> itGroup = {"-", "&Copy it", "&Move it", "&Delete it",
                                              "&Rename it"};
    // Three commands against the four of the single item: renaming is offered for one entry only,
    // not for a marked set.
    const std::vector<std::string> allSelected = {"-", "&Copy all selected", "&Move all selected",
                                                  "&Delete all selected"};
    std::vector<std::string> rightHead = kLeftHead;
    for (std::string& text : rightHead) {
        // The 7 is the length of "on Left". "Mar&k all on Left" becomes "Mar&k all on Right",
        // while "&Misc", the separators and the snapshot entries do not contain the words and stay
        // as they are.
        if (const auto at = text.find("on Left"); at != std::string::npos) {
            text.replace(at, 7, "on Right");
        }
    }
    const ContextItemRecord paired = Row("/a/b.txt");
    const ContextItemRecord unique = Row("/a/only.txt", engine::CmpUnique);
    // The row opposite a unique entry of the other list: it has no path, so there is nothing to
    // copy, rename or compare.
    const ContextItemRecord blank = Row("", engine::CmpUnique);

    struct Case {
        const char* what;
        Side side;
        bool configured;
        bool markedHere;
        const ContextItemRecord* item;
        std::vector<std::string> texts;
    };
    const std::vector<std::string> programs = {"-", "Compare using meld", "Run sync.sh"};
    // Marks on the menu's own side replace the item group by the all-selected group, even when a
    // row was hit. The comparator line needs a row with a path and a partner, so it is absent for
    // no row, a unique entry and a blank row; the run line needs only a configured program. With
    // no program at all, the separator ahead of that group goes too.
    const Case cases[] = {
        {"unmarked paired left file", Side::Left, true, false, &paired,
         Concat(Concat(kLeftHead, itGroup), programs)},
        {"marks on this side, a row hit", Side::Right, true, true, &paired,
         Concat(Concat(rightHead, allSelected), programs)},
        {"marks on this side, no row", Side::Right, true, true, nullptr,
         Concat(Concat(rightHead, allSelected), {"-", "Run sync.sh"})},
        {"marks only on the other side", Side::Right, true, false, &paired,
         Concat(Concat(rightHead, itGroup), programs)},
        {"unique entry: no comparator", Side::Left, true, false, &unique,
         Concat(Concat(kLeftHead, itGroup), {"-", "Run sync.sh"})},
        {"blank row: neither entry nor comparator", Side::Left, true, false, &blank,
         Concat(kLeftHead, {"-", "Run sync.sh"})},
        {"nothing configured", Side::Left, false, false, &paired, Concat(kLeftHead, itGroup)},
        {"nothing configured, empty space", Side::Left, false, false, nullptr, kLeftHead},
    };
    for (const Case& c : cases) {
        AppState app;
        if (c.configured) {
            app.ComparitorProgram = "/usr/bin/meld";
            app.RunProgram = "/opt/tools/sync.sh";
        }
        EXPECT_EQ(Texts(contextmenu::ContextMenuItems(app, c.side, c.markedHere, c.item)), c.texts)
            << c.what;
    }
}

// Fills the second program slots and leaves the first ones unset, to show that an entry's command
// id belongs to its slot and not to its place in the menu.
TEST(ContextMenuItems, ProgramGroupAndPopups) {
    AppState app;
    app.ComparitorProgram2 = "kdiff3";
    app.RunProgram2 = "/bin/true";
    // Lets the generated command file take the first run slot: the entry reads "Run ORVActns.cmd",
    // after the last part of CmdFileName, although no RunProgram was set.
    app.RunProgramUseGenCmd = 1;
    app.CmdFileName = "/tmp/out/ORVActns.cmd";
    const ContextItemRecord paired = Row("/a/b.txt");
    const std::vector<MenuItem> menu =
        contextmenu::ContextMenuItems(app, Side::Left, false, &paired);

    // The program group ends the menu, so its three entries are the last three. CompareUsing2
    // comes first here because the first comparator has no program and therefore no entry.
    const std::vector<MenuItem> tail(menu.end() - 3, menu.end());
    EXPECT_EQ(tail, (std::vector<MenuItem>{
                        {ItemKind::Command, res::cmd::CompareUsing2, "Compare using kdiff3", {}},
                        {ItemKind::Command, res::cmd::RunProgram1, "Run ORVActns.cmd", {}},
                        {ItemKind::Command, res::cmd::RunProgram2, "Run true", {}}}));

    // Children of each popup under the popup's title; a separator shows as id 0 with an empty
    // text. Entries without children add no key, and a title that is not in the menu would read as
    // an empty list and fail its comparison.
    std::map<std::string, std::vector<std::pair<int, std::string>>> popups;
    for (const MenuItem& item : menu) {
        for (const MenuItem& child : item.items) {
            popups[item.text].emplace_back(child.id, child.text);
        }
    }
    using Items = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(popups["&Misc"], (Items{{res::cmd::Settings, "Settin&gs..."},
                                      {0, ""},
                                      {res::cmd::Stats, "S&tats..."},
                                      {0, ""},
                                      {res::cmd::Swap, "S&wap"},
                                      {res::cmd::Refresh, "&Refresh"},
                                      {0, ""},
                                      {res::cmd::IncludeSubdirs, "Incl&ude Subdirectories"}}));
    EXPECT_EQ(popups["Mar&k all on Left"], (Items{{op::AllOnly, "Mark All &Only"},
                                                  {0, ""},
                                                  {op::AllAndCopy, "All and &Copy"},
                                                  {op::AllAndMove, "All and &Move"},
                                                  {op::AllAndDelete, "All and &Delete"}}));
    // One end of the list is enough here and for the Unique popup: it shows that each carries its
    // own operation codes and wording, not those of the Mark All popup.
    EXPECT_EQ(popups["Mark &Newer on Left"].back(),
              (std::pair<int, std::string>{op::NewerAndDelete, "Newer and &Delete"}));
    EXPECT_EQ(popups["Mark &Unique on Left"].front(),
              (std::pair<int, std::string>{op::UniqueOnly, "Mark Unique &Only"}));
}

// A list entry whose other values are the same in each call, so that rows differ only by path and
// flags. The flags are put in afterwards, as the constructor call does not take them.
FileEntry Entry(const std::string& path, std::uint32_t flags = 0) {
    FileEntry entry(path, FileEntry::NameOffsetOf(path), 7, attr::Archive, 0);
    entry.flags = flags;
    return entry;
}

// Two linked lists in a window that is really shown, with substitutes at both ends: a script that
// writes down its arguments takes the place of a launched program, and FrameCommands that note ids
// take the place of the main window. Tests run the menu or editor code against these and then read
// what was noted.
class ContextMenuTest : public testing::Test {
protected:
    void SetUp() override {
        // The host is the parent and deletes both lists, hence the plain pointers.
        left = new CKesFilesView(app, Side::Left, &host);
        right = new CKesFilesView(app, Side::Right, &host);
        auto* layout = new QHBoxLayout(&host);
        layout->addWidget(left);
        layout->addWidget(right);
        // Set on the left list alone; the right-click test below still finds the left partner of a
        // row in the right list.
        left->SetOtherList(right);
        host.resize(900, 300);
        host.show();
        // Row rectangles and global positions are only meaningful once the window is laid out and
        // on screen. A failure here ends SetUp, and googletest then leaves out the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        left->InitialUpdate(450);
        right->InitialUpdate(450);
        // Row 0 paired, row 1 unique on the left (blank on the right).
        left->rows().AppendRows(
            {Entry("/l/it's a \"b\".txt"), Entry("/l/only", engine::CmpUnique)});
        // Entries are paired by row number, so an empty entry has to hold the place opposite
        // "/l/only". The quotes and spaces in the other names are there to show that a path
        // reaches a program as one unchanged argument.
        right->rows().AppendRows({Entry("/r dir/it's a \"b\".txt"), FileEntry()});
        left->rows().Flush();
        right->rows().Flush();

        script = tree.File("rec.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done"
                                     " > \"${0%/*}/args.txt\"\n");
        tree.SetMode("rec.sh", 0755);
        // Two commands are off and the others on, so that a test can tell a menu that asks this
        // function from one that enables everything.
        commands.isEnabled = [](int id) {
            return id != res::cmd::Swap && id != res::cmd::RenameIt;
        };
        commands.execute = [this](int id) { executed.push_back(id); };
    }

    // The middle of the row's first cell in screen coordinates. visualRect answers in viewport
    // coordinates, so the viewport has to do the mapping, not the list.
    QPoint GlobalRowPoint(CKesFilesView* list, int row) {
        return list->viewport()->mapToGlobal(
            list->visualRect(list->model()->index(row, 0)).center());
    }

    // Waits for the launch thread before reading args.txt, which could otherwise be missing or
    // half written. The checks are EXPECT and not ASSERT because a fatal check can only stand in a
    // function that returns void.
    std::vector<std::string> LaunchedWith(const platform::ThreadHandle& thread) {
        EXPECT_TRUE(thread);
        EXPECT_EQ(thread.Wait(20000), platform::WaitResult::Signaled);
        return tree.ReadLines("args.txt");
    }

    // Looks at the row's busy bit until it is off or ten seconds are over. Events are processed
    // between the looks, so that calls queued for this thread can run; a plain sleep would hold
    // them up.
    static bool BusyCleared(CKesFilesView* list, std::size_t row) {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if ((list->rows().RowStates().at(row) & engine::ROWSTATE_BUSY) == 0) {
                return true;
            }
        }
        return false;
    }

    // Declared ahead of the host, and so destroyed after it: the lists inside the host were given
    // a reference to this object.
    CKestrinApp app;
    QWidget host;
    CKesFilesView* left = nullptr;
    CKesFilesView* right = nullptr;
    TempTree tree;
    std::string script;
    contextmenu::FrameCommands commands;
    // Ids in the order in which commands.execute received them. A menu closed with no choice adds
    // nothing.
    std::vector<int> executed;
};

TEST_F(ContextMenuTest, RightClickRecordsTheRowFramesItAndRunsTheChoiceAfterClosing) {
    app.ComparitorProgram = script;
    const QPoint pointer = GlobalRowPoint(right, 0);
    bool shown = false;
    // Takes the place of the open menu: what is checked inside sees the state while the menu is
    // up, and the returned id is the user's choice.
    commands.show = [&](QMenu& menu, QPoint topLeft) {
        shown = true;
        // Opens up and to the left of the pointer: with a pointer at (500, 400) and a menu 200
        // wide, the corner is at (300, 280).
        EXPECT_EQ(topLeft, QPoint(pointer.x() - menu.sizeHint().width(), pointer.y() - 120));
        // The row's context bit is on only while the menu is open; it is checked to be off again
        // after the call.
        EXPECT_NE(right->rows().RowStates().at(0) & engine::ROWSTATE_CONTEXT, 0u);
        EXPECT_EQ(Texts(menu).back(), "Compare using rec.sh");
        std::map<int, bool> enabled;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator() && action->menu() == nullptr) {
                enabled[action->data().toInt()] = action->isEnabled();
            }
        }
        // at() throws for an id that is not in the map, so a command missing from the menu fails
        // the test and is not mistaken for a disabled one.
        EXPECT_TRUE(enabled.at(op::CopyItem));
        EXPECT_FALSE(enabled.at(res::cmd::RenameIt));
        return res::cmd::CompareUsing1;
    };
    contextmenu::ShowFileContextMenu(app, *right, pointer, false, commands);
    ASSERT_TRUE(shown);
    EXPECT_EQ(executed, std::vector<int>{res::cmd::CompareUsing1});
    EXPECT_EQ(right->rows().RowStates().at(0) & engine::ROWSTATE_CONTEXT, 0u);
    EXPECT_EQ(app.TargetListWnd, right->handle());
    // The record has to outlast the menu, because the launch below takes its files from the
    // application state and not from the list. The check is fatal since the next lines dereference
    // the record.
    ASSERT_TRUE(app.ContextItem);
    EXPECT_EQ(app.ContextItem->rowIndex, 0);
    EXPECT_EQ(app.ContextItem->path, "/r dir/it's a \"b\".txt");
    EXPECT_EQ(app.ContextItem->partnerPath, "/l/it's a \"b\".txt");

    // The comparator gets the clicked entry first, then its partner; the row's hatching goes.
    EXPECT_EQ(LaunchedWith(contextmenu::LaunchProgramCommand(app, res::cmd::CompareUsing1)),
              (std::vector<std::string>{"/r dir/it's a \"b\".txt", "/l/it's a \"b\".txt"}));
    // Launching uses the record up, so a later launch without a new right click does not get these
    // files again.
    EXPECT_FALSE(app.ContextItem);
    EXPECT_TRUE(BusyCleared(right, 0));
}

TEST_F(ContextMenuTest, NoRowWhileBusyAndTheKeyboardMenuOpensBelowTheCurrentRow) {
    struct Case {
        const char* what;
        int busy;
        bool keyboard;
        bool recorded;
    };
    // The busy case runs first, before a record has been made, so that an empty ContextItem can
    // only mean that the click on row 1 was not recorded.
    const Case cases[] = {{"busy", 1, false, false}, {"keyboard", 0, true, true}};
    left->setCurrentIndex(left->model()->index(1, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.BusyCount = c.busy;
        QPoint opened;
        commands.show = [&](QMenu&, QPoint topLeft) {
            opened = topLeft;
            // 0 means that nothing was chosen, which is why no command may have run at the end.
            return 0;
        };
        contextmenu::ShowFileContextMenu(app, *left, GlobalRowPoint(left, 1), c.keyboard, commands);
        EXPECT_EQ(static_cast<bool>(app.ContextItem), c.recorded);
        if (c.keyboard) {
            EXPECT_EQ(app.ContextItem->path, "/l/only");
            EXPECT_EQ(opened, left->viewport()->mapToGlobal(
                                  left->visualRect(left->model()->index(1, 0)).bottomLeft()));
        }
    }
    EXPECT_TRUE(executed.empty());
}

// The list's own menu events (the menu key, Shift+F10) use the commands it was handed.
TEST_F(ContextMenuTest, AListsOwnMenuUsesTheCommandsItWasHanded) {
    int shown = 0;
    commands.show = [&](QMenu& menu, QPoint) {
        ++shown;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator() && action->menu() == nullptr) {
                // Asks the handed-over function itself for the expected state, so the check holds
                // for each command in the menu, on or off.
                EXPECT_EQ(action->isEnabled(), commands.isEnabled(action->data().toInt()));
            }
        }
        return op::CopyItem;
    };
    left->SetFrameCommands(commands);
    left->setCurrentIndex(left->model()->index(0, 0));
    // The first of two ways in: a menu event marked as coming from the keyboard. sendEvent returns
    // after the event has been handled, so the count is up to date at once. The Shift+F10 press is
    // the second way.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), left->mapToGlobal(QPoint()));
    QCoreApplication::sendEvent(left, &key);
    QTest::keyClick(left, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(executed, (std::vector<int>{op::CopyItem, op::CopyItem}));
}

// With no editor set, the desktop opens the file; what came of it is in the status bar.
TEST_F(ContextMenuTest, DoubleClickWithoutAnEditorAsksTheDesktop) {
    // Positions within the list's viewport, which is what OpenInEditor takes; ShowFileContextMenu
    // takes screen positions instead.
    const QPoint row0 = left->visualRect(left->model()->index(0, 0)).center();
    const QPoint blankRow = right->visualRect(right->model()->index(1, 0)).center();
    const std::string path = "/l/it's a \"b\".txt";
    std::vector<std::string> opened;
    bool opens = true;
    // Notes each file and answers as `opens` says. It refers to local variables of this test, so
    // it has to be taken out again before the test ends, which the empty opener further down does.
    platform::SetDesktopOpener([&](const std::string& file) {
        opened.push_back(file);
        return opens;
    });
    QString said;
    commands.showStatus = [&](const QString& text) { said = text; };

    EXPECT_FALSE(contextmenu::OpenInEditor(app, *left, row0, commands)) << "no editor started";
    EXPECT_EQ(opened, std::vector<std::string>{path});
    EXPECT_EQ(said.toStdString(), contextmenu::OpenedWithDesktopText(path));
    // The desktop is still asked, which makes two entries in `opened`, but now refuses; the status
    // text then points to the settings.
    opens = false;
    contextmenu::OpenInEditor(app, *left, row0, commands);
    EXPECT_EQ(said.toStdString(),
              "No program is set to open " + path + ": choose one under Settings, Editor");
    // Emptied so that a text left from the refusal cannot pass for a new one. The count stays at
    // 2, from the two calls on row 0 above.
    said.clear();
    contextmenu::OpenInEditor(app, *right, blankRow, commands);
    app.BusyCount = 1;
    contextmenu::OpenInEditor(app, *left, row0, commands);
    app.BusyCount = 0;
    EXPECT_EQ(opened.size(), 2u) << "neither a blank row nor a busy window opens anything";
    EXPECT_TRUE(said.isEmpty());

    // The offscreen platform has no desktop to ask.
    platform::SetDesktopOpener({});
    contextmenu::OpenInEditor(app, *left, row0, commands);
    EXPECT_EQ(said.toStdString(), contextmenu::NothingOpensText(path));
}

TEST_F(ContextMenuTest, DoubleClickStartsTheEditorOnlyOnARowWithAPath) {
    const QPoint row0 = left->visualRect(left->model()->index(0, 0)).center();
    const QPoint blankRow = right->visualRect(right->model()->index(1, 0)).center();
    app.EditorProgram = script;
    // The two refusals come ahead of the real start and are seen by the empty thread handle: first
    // a row without a path, then a good row in a busy window.
    EXPECT_FALSE(contextmenu::OpenInEditor(app, *right, blankRow));
    app.BusyCount = 1;
    EXPECT_FALSE(contextmenu::OpenInEditor(app, *left, row0));
    app.BusyCount = 0;
    // The editor gets the one path of the row, without the partner that a comparator would get.
    EXPECT_EQ(LaunchedWith(contextmenu::OpenInEditor(app, *left, row0)),
              std::vector<std::string>{"/l/it's a \"b\".txt"});
    EXPECT_TRUE(BusyCleared(left, 0));
}

TEST_F(ContextMenuTest, RunProgramWithoutAnEarlierRightClickGetsNoFiles) {
    app.RunProgram = script;
    // The options are split as a shell would do it: the quotes are removed and keep "two words"
    // together. With no recorded row, nothing follows the options.
    app.RunProgramOptions = "--flag 'two words'";
    EXPECT_EQ(LaunchedWith(contextmenu::LaunchProgramCommand(app, res::cmd::RunProgram1)),
              (std::vector<std::string>{"--flag", "two words"}));
}

} // namespace
