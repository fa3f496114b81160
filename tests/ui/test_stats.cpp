// The statistics window: the numbers of both sides after marking (64-bit totals), only the
// changed fields rewritten on a repaint, the free space read once, and the stored position.

#include "core/KestrinApp.h"
#include "core/Settings.h"
#include "dialogs/StatsDlg.h"
#include "engine/ListRows.h"
#include "platform/Locale.h"
#include "platform/Profile.h"
#include "platform/Repaint.h"
#include "platform/Volume.h"
#include "support/TempTree.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Checks the statistics dialog against an application object filled by hand: two in-memory lists
// linked as opposite sides, and counters that no scan computes. Tests set this state, create the
// dialog and read back field texts and how often each field was written, after a direct
// UpdateChangedFields or after a repaint run by the event loop. Expected numbers go through
// platform::FormatNumber, so no digit grouping is fixed in the tests. The position test works
// through OpenStatsDialog and the stored profile instead.
QString Number(std::int64_t value) {
    return QString::fromStdString(platform::FormatNumber(value));
}

engine::FileEntry FileOf(const char* name, std::uint64_t size) {
    return engine::FileEntry(name, 0, size, 0, 0);
}

class StatsDialogTest : public testing::Test {
protected:
    // Both directories name an existing folder so that the dialog has a volume to ask for free
    // space. The profile file is removed so that no stored position carries over from another
    // test.
    StatsDialogTest() {
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
        left.SetOther(&right);
        right.SetOther(&left);
        app.LeftList = &left;
        app.RightList = &right;
        app.LeftDir = tree.Root();
        app.RightDir = tree.Root();
        // Sizes beyond 32 bits on purpose: cut to 32 bits, 5ull << 30 would become 1073741824 and
        // 4ull << 30 would become 0, so a narrowed total shows at once.
        left.AppendRows({FileOf("a.bin", 5ull << 30), FileOf("b.txt", 100)});
        right.AppendRows({FileOf("a.bin", 4ull << 30), FileOf("b.txt", 200)});
    }
    // Marks one row in the given list only; the row opposite stays unmarked.
    void Mark(engine::MemoryListControl& list, std::size_t row) {
        list.SetRowStates({{row, engine::rowstate::Selected, engine::rowstate::Selected}});
    }

    kestrin::test::TempTree tree;
    CKestrinApp app;
    engine::MemoryListControl left;
    engine::MemoryListControl right;
};

TEST_F(StatsDialogTest, ShowsTheCountersAndRewritesOnlyWhatChanged) {
    app.LeftSideCounters.files = 2;
    app.LeftSideCounters.bytes = (5ull << 30) + 100;
    app.RightSideCounters.files = 2;
    app.RightSideCounters.bytes = (4ull << 30) + 200;
    app.UsageCounter = 1234;
    app.OperationsCounter = 7;
    app.PairsNotComparedByContent = 3;
    Mark(left, 0);
    CStatsDlg dialog(app);
    EXPECT_EQ(app.StatsDialog, &dialog);
    EXPECT_EQ(app.StatsWnd, dialog.handle());
    dialog.UpdateChangedFields();

    EXPECT_EQ(dialog.FieldText(CStatsDlg::kLeftFiles), Number(2));
    // The marked total comes from the list's rows, here the first one alone, while the directory
    // total comes from the counter and includes the other 100 bytes.
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kLeftMarked), Number(5ll << 30));
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kRightMarked), Number(0));
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kLeftDirectory), Number((5ll << 30) + 100));
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kRightDirectory), Number((4ll << 30) + 200));
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kNotComparedByContent), Number(3));
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kUsageLine), "You have used Kestrin " + Number(1234) +
                                                           " times to perform " + Number(7) +
                                                           " operations.");

    // A mark on the right: only that field is written again, by a repaint asked for through
    // the window handle as the lists and the workers ask for it.
    dialog.show();
    QCoreApplication::processEvents();
    // Taken after the window was shown and its events were processed, so the first painting is not
    // counted as a rewrite.
    std::map<int, int> before;
    const int numbers[] = {CStatsDlg::kLeftFiles,     CStatsDlg::kRightFiles,
                           CStatsDlg::kLeftMarked,    CStatsDlg::kRightMarked,
                           CStatsDlg::kLeftDirectory, CStatsDlg::kRightDirectory,
                           CStatsDlg::kLeftFree,      CStatsDlg::kRightFree,
                           CStatsDlg::kUsageLine,     CStatsDlg::kNotComparedByContent};
    for (int control : numbers) {
        before[control] = dialog.FieldWrites(control);
    }
    Mark(right, 1);
    // This only asks for a repaint; the turns of the event loop below carry it out.
    ASSERT_TRUE(platform::InvalidateWindow(app.StatsWnd));
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kRightMarked), Number(200));
    for (int control : numbers) {
        // Exactly one more write for the field whose value changed and none for the others, so a
        // repaint that rewrites equal text fails too.
        EXPECT_EQ(dialog.FieldWrites(control),
                  before[control] + (control == CStatsDlg::kRightMarked ? 1 : 0))
            << control;
    }
    // The next fill leaves none uncompared: the field is written again.
    app.PairsNotComparedByContent = 0;
    dialog.UpdateChangedFields();
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kNotComparedByContent), Number(0));
}

TEST_F(StatsDialogTest, FreeSpaceIsReadOnceAndUnknownWhenItCannotBeTold) {
    tree.File("-week1.kst", "snapshot");
    app.LeftDir = tree.Path("-week1.kst"); // a side showing a snapshot: its file's volume
    app.RightDir = "";
    std::uint64_t freeBytes = 0;
    ASSERT_TRUE(platform::GetDiskFreeSpace(tree.Root(), freeBytes));
    CStatsDlg dialog(app);
    // Free space moves while other programs write; the figure's leading digits will do.
    const QString shown = dialog.FieldText(CStatsDlg::kLeftFree);
    // Compares only the number of characters, because the two readings are taken at different
    // moments.
    EXPECT_EQ(shown.size(), Number(static_cast<std::int64_t>(freeBytes)).size())
        << shown.toStdString();
    EXPECT_EQ(dialog.FieldText(CStatsDlg::kRightFree), "Unknown");
    dialog.UpdateChangedFields();
    dialog.UpdateChangedFields();
    // The one write dates from the dialog's construction; the two updates add none.
    EXPECT_EQ(dialog.FieldWrites(CStatsDlg::kLeftFree), 1);
    EXPECT_EQ(dialog.FieldWrites(CStatsDlg::kRightFree), 1);
}

TEST_F(StatsDialogTest, PositionIsPulledOntoTheScreenAndStoredOnClose) {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // With columns counted from 0, x = width lies just past the right edge, so the dialog must
    // move it to 0 and leave y = 40 alone.
    platform::WriteProfileInt(settings::Section, settings::StatsX, screen.width());
    platform::WriteProfileInt(settings::Section, settings::StatsY, 40);
    // The pointer turns null when the dialog is destroyed, which lets the test see the deletion
    // without touching a dead object.
    QPointer<CStatsDlg> dialog = OpenStatsDialog(app, nullptr);
    EXPECT_EQ(dialog->pos(), QPoint(0, 40));

    dialog->move(-30, 50);
    dialog->reject();
    // Closing only schedules the deletion, and no event loop is running here to carry it out, so
    // the pending deletion is delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    // The default of -1 tells a missing entry from a stored 0, which is what x = -30 was pulled
    // to.
    EXPECT_EQ(platform::GetProfileInt(settings::Section, settings::StatsX, -1), 0);
    EXPECT_EQ(platform::GetProfileInt(settings::Section, settings::StatsY, -1), 50);
    EXPECT_EQ(app.StatsDialog, nullptr);
    EXPECT_FALSE(app.StatsWnd);
}

} // namespace
