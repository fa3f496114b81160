// The drive trees: the roots taken from a mount table, branches read on opening and dropped on
// closing, the locate walk, choosing a directory, and the main window's tree-ready handling
// with its first Refresh.

#include "core/KestrinApp.h"
#include "state/UserMessages.h"
#include "support/EventLoop.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "ui/DriveRoots.h"
#include "ui/KesDriveView.h"
#include "ui/TreeReady.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

using kestrin::test::TempTree;

using testsupport::ProcessEventsUntil;

// One line per case; the comment says what the line is there for.
constexpr const char* kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"             // pseudo
    "28 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"              // the root
    "29 28 8:1 /srv /mnt/bind rw - ext4 /dev/sda1 rw\n"           // bind of the root's fs
    "30 28 8:2 / /home rw - btrfs /dev/sda2 rw\n"                 // fixed
    "31 28 8:2 /@snap /home/.snapshots rw - btrfs /dev/sda2 rw\n" // bind, longer point
    "32 28 11:0 / /mnt/cd ro - iso9660 /dev/sr0 ro\n"             // CD-ROM by type
    "33 28 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n"              // removable by sysfs
    "34 28 8:33 / /run/media/ann/Stick rw - exfat /dev/sdc1 rw\n" // removable by place
    "35 28 0:50 / /net/share rw - nfs4 srv:/export rw\n"          // network
    "36 28 0:51 / /mnt/win rw - cifs //host/c rw\n"               // network
    "37 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"      // snap loop
    "38 28 0:60 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n" // overlay
    "39 28 0:61 / /tmp rw - tmpfs tmpfs rw\n"                                  // memory file system
    "40 28 8:3 / /data\\040disk rw - ext4 /dev/sda3 rw\n"                      // escaped space
    "41 28 8:4 / /Backup rw - xfs /dev/sda4 rw\n"                              // order ignores case
    "42 28 8:5 /hosts /etc/hosts rw - ext4 /dev/sda5 rw\n" // a bind-mounted file
    "43 28 8:6 / /mnt/old rw - ext4 /dev/sda6 rw\n"        // hidden by the next
    "44 43 0:70 / /mnt/old rw - tmpfs tmpfs rw\n";

// Answers the two questions that would otherwise go to the system, so that the result depends on
// the table alone. Only device 8:17, the one at /mnt/usb, is reported as removable; 8:33 is not,
// so the stick under /run/media has to be recognised by its place. /etc/hosts is the one path that
// is not a directory.
DriveRootProbe FixtureProbe() {
    DriveRootProbe probe;
    probe.removableDevice = [](std::uint32_t major, std::uint32_t minor) {
        return major == 8 && minor == 17;
    };
    probe.isDirectory = [](const std::string& path) { return path != "/etc/hosts"; };
    return probe;
}

// Of the 18 mounts in the table 9 become roots. The others drop out as pseudo, memory or overlay
// file systems, second mounts of a device already listed, a snap image, a mounted file, or a mount
// hidden by a later one at the same point.
TEST(DriveRoots, MountTableGivesOneTypedRootPerDriveInCaseInsensitiveOrder) {
    const auto mounts = platform::ParseMountInfo(kMountInfo);
    // The third value is the remote source and is empty for local drives. The table's "\040" has
    // become the space in "/data disk".
    const std::vector<DriveRoot> withNetwork = {
        {"/", DriveKind::Fixed, {}},
        {"/Backup", DriveKind::Fixed, {}},
        {"/data disk", DriveKind::Fixed, {}},
        {"/home", DriveKind::Fixed, {}},
        {"/mnt/cd", DriveKind::CdRom, {}},
        {"/mnt/usb", DriveKind::Removable, {}},
        {"/mnt/win", DriveKind::Network, "//host/c"},
        {"/net/share", DriveKind::Network, "srv:/export"},
        {"/run/media/ann/Stick", DriveKind::Removable, {}},
    };
    EXPECT_EQ(DriveRootsFromMounts(mounts, true, FixtureProbe()), withNetwork);

    // Leaving out network drives must change nothing else: the same list less its two network
    // roots, in the same order.
    std::vector<DriveRoot> local = withNetwork;
    std::erase_if(local, [](const DriveRoot& root) { return root.kind == DriveKind::Network; });
    EXPECT_EQ(DriveRootsFromMounts(mounts, false, FixtureProbe()), local);

    // An empty table still gives "/", so that a tree is never without a root. The last check reads
    // the mounts of the machine it runs on, of which only the first place of "/" can be foretold.
    const std::vector<DriveRoot> rootOnly = {{"/", DriveKind::Fixed, {}}};
    EXPECT_EQ(DriveRootsFromMounts({}, true, FixtureProbe()), rootOnly);
    EXPECT_EQ(ListDriveRoots(false).front().path, "/");
}

// Provides a folder in which "Data" and "data" stand side by side, so that the name matching can
// be tested; this needs a file system that tells case apart. Only Data/sub has a folder below it,
// and notes.txt is there to be left out of the tree.
class DriveTreeTest : public testing::Test {
protected:
    DriveTreeTest() {
        app.CreateSyncObjects();
        tree.Dir("Data/sub/deep");
        tree.Dir("data/sub");
        tree.File("data/notes.txt", "x");
        tree.Dir("empty");
    }

    // The fixture's folder as the tree's only root.
    void ShowFixtureRoot(CKesDriveView& view) {
        view.InsertRoots({{{tree.Root(), DriveKind::Fixed, {}}, true}});
    }

    // Finds a direct child by its exact text, case included, as "Data" and "data" are both
    // present. Gives null when there is none.
    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const char* text) {
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0) == text) {
                return parent->child(i);
            }
        }
        return nullptr;
    }

    CKestrinApp app;
    TempTree tree;
};

TEST_F(DriveTreeTest, LocateOpensTheWayAndPrefersTheByteExactName) {
    CKesDriveView view(app, Side::Left);
    ShowFixtureRoot(view);
    QTreeWidgetItem* root = view.topLevelItem(0);

    // No folder has these names byte for byte, so each step falls back to a match without case.
    // "DATA" fits both folders, and the first of them, "Data", is the one that holds sub/deep.
    QTreeWidgetItem* deep = view.LocateDirectory(tree.Root() + "/DATA/SUB/DEEP/");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(CKesDriveView::ItemPath(deep), tree.Root() + "/Data/sub/deep");
    // Starts at the parent: the way to the folder has to be open, while the folder found need not
    // be.
    for (QTreeWidgetItem* open = deep->parent(); open != nullptr; open = open->parent()) {
        EXPECT_TRUE(open->isExpanded()) << CKesDriveView::ItemPath(open);
    }

    // Data/sub comes first case-insensitively; the exact name must win over it.
    QTreeWidgetItem* sub = view.LocateDirectory(tree.Root() + "/data/sub/");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(CKesDriveView::ItemPath(sub), tree.Root() + "/data/sub");
    EXPECT_EQ(view.LocateDirectory(tree.Root() + "/"), root);

    // The walk gives null for a path without its final slash, for a file and for a missing folder
    // alike.
    EXPECT_EQ(view.LocateDirectory(tree.Root() + "/data/sub"), nullptr) << "no final slash";
    EXPECT_EQ(view.LocateDirectory(tree.Root() + "/data/notes.txt/"), nullptr);
    EXPECT_EQ(view.LocateDirectory(tree.Root() + "/missing/"), nullptr);
}

TEST_F(DriveTreeTest, AListingOvertakenOrWhoseTreeHasGoneHandsOverNothing) {
    {
        CKesDriveView view(app, Side::Left);
        // The first argument tells which rebuild the listing belongs to. A new view accepts 0; the
        // listing numbered 7 is dropped, or its empty list would have taken the root away.
        view.InsertListedRoots(0, {{{tree.Root(), DriveKind::Fixed, {}}, true}});
        ASSERT_EQ(view.topLevelItemCount(), 1);
        view.InsertListedRoots(7, {}); // a listing of another rebuild
        EXPECT_EQ(view.topLevelItemCount(), 1);
    }
    // The tree goes while its listing runs: the listing's call finds no one.
    auto view = std::make_unique<CKesDriveView>(app, Side::Right);
    view->InitialUpdate();
    const platform::ThreadHandle listing = view->ListingThread();
    // Once the worker has ended, its result can only be waiting in the event queue. The view is
    // destroyed before the events are processed, so the delivery has to notice that its receiver
    // is gone.
    ASSERT_EQ(listing.Wait(20000), platform::WaitResult::Signaled);
    view.reset();
    QCoreApplication::processEvents();
}

TEST_F(DriveTreeTest, BranchesAreReadOnOpeningAndDroppedOnClosing) {
    CKesDriveView view(app, Side::Left);
    ShowFixtureRoot(view);
    QTreeWidgetItem* root = view.topLevelItem(0);
    // A closed branch holds one placeholder child, which gives it a button to open it by before
    // its folders have been read.
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_TRUE(CKesDriveView::IsPlaceholder(root->child(0)));

    ASSERT_TRUE(view.OpenItem(root));
    ASSERT_EQ(root->childCount(), 3); // Data, data, empty: files are not listed
    EXPECT_EQ(root->child(0)->text(0), "Data");
    EXPECT_EQ(root->child(1)->text(0), "data");
    QTreeWidgetItem* data = Child(root, "data");
    QTreeWidgetItem* empty = Child(root, "empty");
    EXPECT_EQ(empty->childCount(), 0) << "a folder without folders has no button";
    ASSERT_EQ(data->childCount(), 1);
    EXPECT_TRUE(CKesDriveView::IsPlaceholder(data->child(0)));

    // Its only folder goes before it is opened: the opening is refused, the button goes.
    std::filesystem::remove(tree.Path("data/sub"));
    EXPECT_FALSE(view.OpenItem(data));
    EXPECT_FALSE(data->isExpanded());
    EXPECT_EQ(data->childCount(), 0);

    // Closing throws the children away; the disk is read again at the next opening.
    tree.Dir("Data/later");
    view.CloseItem(root);
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_TRUE(CKesDriveView::IsPlaceholder(root->child(0)));
    ASSERT_TRUE(view.OpenItem(root));
    ASSERT_TRUE(view.OpenItem(Child(root, "Data")));
    // "sub" and the new "later": the second folder can only be there because the branch was read
    // from the disk again.
    EXPECT_EQ(Child(root, "Data")->childCount(), 2);

    // A root that cannot be read keeps its button, to be tried again.
    view.CloseItem(root);
    std::filesystem::remove_all(tree.Root());
    EXPECT_FALSE(view.OpenItem(root));
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_TRUE(CKesDriveView::IsPlaceholder(root->child(0)));
    std::filesystem::create_directory(tree.Root());
}

// setCurrentItem plays the user's choice and SelectDirectoryItem the program's own. The handler
// notes each rescan, and the list is checked at the end, where a choice that started nothing would
// show as an extra entry.
TEST_F(DriveTreeTest, ChoosingAFolderRescansItsSideOrBothAfterACancel) {
    CKesDriveView view(app, Side::Right);
    std::vector<Side> rescans;
    view.SetRescanHandler([&](Side side) { rescans.push_back(side); });
    ShowFixtureRoot(view);
    QTreeWidgetItem* deep = view.LocateDirectory(tree.Root() + "/Data/sub/deep/");
    QTreeWidgetItem* sub = deep->parent();

    view.SelectDirectoryItem(deep);
    EXPECT_TRUE(rescans.empty()) << "the frame's own selection starts nothing";

    app.RightSnapshotFile = "old.kst";
    // A choice writes the folder with its final slash into the directory of the view's side and
    // clears that side's snapshot file.
    view.setCurrentItem(sub);
    EXPECT_EQ(app.RightDir, tree.Root() + "/Data/sub/");
    EXPECT_EQ(app.RightSnapshotFile, "");

    // A cancel is pending: the next choice clears it and rescans both sides, not only its own.
    app.CancelRequested = 1;
    view.setCurrentItem(deep);
    EXPECT_EQ(app.CancelRequested, 0);

    app.BusyCount = 1;
    view.setCurrentItem(sub);
    EXPECT_EQ(app.RightDir, tree.Root() + "/Data/sub/deep/") << "nothing starts while busy";
    app.BusyCount = 0;

    // Two entries from four selections: the program's own one and the one made while busy add
    // nothing.
    EXPECT_EQ(rescans, (std::vector<Side>{Side::Right, Side::Both}));
}

// The main window's part: a registered window that hands UWM_TREE_READY to the handler and
// counts the busy messages.
class TreeFrameTest : public DriveTreeTest {
protected:
    // The handler gets callbacks that only count. They may run only after construction, since the
    // counters are declared after the handler and receive their zeros later.
    TreeFrameTest()
        : handler(app,
                  {[this] { ++refreshes; }, [this] { ++busyEnds; }, [this] { ++dismissals; }, {}}) {
        app.MainWnd = platform::RegisterWindow(&frame, [this](const platform::Message& message) {
            if (message.id == UWM_TREE_READY) {
                handler.OnTreeReady(static_cast<Side>(message.wParam));
                ++ready;
            } else if (message.id == UWM_BUSY) {
                // A wParam of 0 begins a busy state, another value ends one. busyEnds is fed from
                // two sides, by these messages and by the handler's own callback, and neither
                // changes app.BusyCount.
                ++(message.wParam == 0 ? busyStarts : busyEnds);
            }
            return std::intptr_t{1};
        });
    }
    // Runs before the members are destroyed, so that no message can reach the registered function
    // after the handler and the counters it uses are gone.
    ~TreeFrameTest() override { platform::UnregisterWindow(app.MainWnd); }

    void StartBothTrees() {
        left.emplace(app, Side::Left);
        right.emplace(app, Side::Right);
        left->InitialUpdate();
        right->InitialUpdate();
    }
    // The reports handled and both listing workers ended (their busy ends delivered).
    bool WaitForReports(int count) {
        // `count` is a total since the start of the test, not a number of new reports: after a
        // rebuild of both trees it is 4. Wait(0) only asks whether a worker has ended, so events
        // go on being processed meanwhile.
        return ProcessEventsUntil([&] {
            return ready >= count &&
                   left->ListingThread().Wait(0) == platform::WaitResult::Signaled &&
                   right->ListingThread().Wait(0) == platform::WaitResult::Signaled;
        });
    }
    std::string Selected(const CKesDriveView& view) const {
        return view.currentItem() ? CKesDriveView::ItemPath(view.currentItem()) : "(none)";
    }

    QObject frame;
    TreeReadyHandler handler;
    // Made by each test when it needs them. As they are declared after the handler and the
    // application, they are destroyed before both.
    std::optional<CKesDriveView> left;
    std::optional<CKesDriveView> right;
    int ready = 0;
    int refreshes = 0;
    int busyStarts = 0;
    int busyEnds = 0;
    int dismissals = 0;
};

TEST_F(TreeFrameTest, MissingDirectoryDefaultsToRootAndTheFirstRefreshRunsOnce) {
    // The left folder is missing and leads to the question, answered with OK. The right one
    // differs from the disk only in case and is found without asking, as Data/sub.
    app.LeftDir = tree.Root() + "/gone/";
    app.RightDir = tree.Root() + "/DATA/SUB/";
    testsupport::ScriptedResponder responder{platform::id::Ok};
    StartBothTrees();
    ASSERT_TRUE(WaitForReports(2));

    const auto question = responder.ExpectOneQuestion("Path '" + tree.Root() +
                                                      "/gone/' not found; defaulting to '/'");
    EXPECT_EQ(question.style & platform::mb::ButtonMask, platform::mb::OkCancel);
    EXPECT_EQ(app.LeftDir, "/");
    EXPECT_EQ(Selected(*left), "/");
    EXPECT_EQ(Selected(*right), tree.Root() + "/Data/sub");
    // Two trees reported, one Refresh: it waits for the second report, as both directories must be
    // settled first.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(busyStarts, 2);
    EXPECT_EQ(busyEnds, 2) << "each listing worker ends its own busy state";

    // Command 2050 rebuilds both trees; the selection comes back, the Refresh does not.
    ToggleNetworkDrives(app);
    EXPECT_EQ(app.IncludeNetworkDrives, 1);
    EXPECT_EQ(left->topLevelItemCount(), 0);
    ASSERT_TRUE(WaitForReports(4));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(handler.ReadyCount(Side::Left), 2);
    EXPECT_EQ(handler.ReadyCount(Side::Right), 2);
    // The 2 from the start, 1 for the command and 1 for each of the two new listings.
    EXPECT_EQ(busyStarts, 5);
    // The 2 from the start, 2 from the new listing workers and 2 from the handler, one for each
    // tree.
    EXPECT_EQ(busyEnds, 6) << "the handler ends the command's busy state for each tree";
    EXPECT_EQ(Selected(*right), tree.Root() + "/Data/sub");
}

TEST_F(TreeFrameTest, EmptyDirectoriesAskNothingAndStayEmpty) {
    // An empty directory is not a missing one: no question, no default to "/", no selection, and
    // yet the first Refresh runs.
    testsupport::ScriptedResponder responder; // any question fails the test
    StartBothTrees();
    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(app.LeftDir, "");
    EXPECT_EQ(Selected(*left), "(none)");
    EXPECT_EQ(refreshes, 1);
}

TEST_F(TreeFrameTest, CancelConfirmedAtTheQuestionClearsTheBusyStateWithoutRefresh) {
    app.LeftDir = tree.Root() + "/gone/";
    app.RightDir = tree.Root() + "/data/";
    left.emplace(app, Side::Left);
    right.emplace(app, Side::Right);
    // The trees are filled by hand and InitialUpdate is not called, so no worker runs and the
    // handler can be called directly. It finds the trees through these two pointers.
    app.LeftDriveView = &*left;
    app.RightDriveView = &*right;
    ShowFixtureRoot(*left);
    ShowFixtureRoot(*right);
    // Cancel answers the question about the missing left folder, Yes the one that confirms the
    // cancel. The right folder exists and asks nothing, which makes two questions in all.
    testsupport::ScriptedResponder responder{platform::id::Cancel, platform::id::Yes};

    handler.OnTreeReady(Side::Left);
    handler.OnTreeReady(Side::Right);

    EXPECT_EQ(responder.questions().size(), 2u);
    EXPECT_EQ(app.LeftDir, tree.Root() + "/gone/") << "a cancel does not default";
    EXPECT_FALSE(app.CancelEvent->IsSignaled());
    EXPECT_EQ(app.BusyCount, 1) << "left for the handler's busy end to bring to 0";
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(busyEnds, 1);
    EXPECT_EQ(Selected(*right), tree.Root() + "/data");
    EXPECT_EQ(refreshes, 0);
}

TEST_F(TreeFrameTest, DeselectRemovesTheSelection) {
    app.LeftDir = tree.Root() + "/";
    StartBothTrees();
    ASSERT_TRUE(WaitForReports(2));
    // Makes sure that there is a selection to remove; without one the checks below would pass for
    // nothing.
    ASSERT_EQ(Selected(*left), tree.Root());
    DeselectDriveTree(app, Side::Left);
    EXPECT_TRUE(left->selectedItems().isEmpty());
    // Qt keeps the current item apart from the selection, so clearing one does not clear the other
    // and both are checked.
    EXPECT_EQ(left->currentItem(), nullptr);
}

} // namespace
