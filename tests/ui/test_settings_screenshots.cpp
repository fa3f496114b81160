// Pictures of the dialogs for the documentation, made only when KESTRIN_DIALOG_SCREENSHOTS
// names a folder (docs/make_dialog_screenshots.sh sets it): the settings notebook on two of its
// tabs and the statistics window with a marked side.

#include "core/KestrinApp.h"
#include "dialogs/SettingsSheet.h"
#include "dialogs/StatsDlg.h"
#include "engine/ListRows.h"
#include "platform/CompilerQuirks.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QString ShotsFolder() {
    return QString::fromLocal8Bit(std::getenv("KESTRIN_DIALOG_SCREENSHOTS"));
}

void Save(QWidget& widget, const QString& name) {
    widget.show();
    widget.adjustSize();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    const QString path = QDir(ShotsFolder()).filePath(name);
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

TEST(DialogScreenshots, SettingsTabsAndStatistics) {
    if (ShotsFolder().isEmpty()) {
        GTEST_SKIP() << "KESTRIN_DIALOG_SCREENSHOTS is not set";
    }
    CKestrinApp app;
    app.LoadSettings();
    app.EditorProgram = "/usr/bin/gedit";
    app.ComparitorProgram = "/usr/bin/meld";
    {
        CSettingsSheet sheet(app, {});
        // As on a usual desktop screen (the offscreen one is 800 pixels wide): every tab shown.
        sheet.FitTabsTo(1280);
        const struct {
            int tab;
            const char* file;
        } shots[] = {{4, "settings-colors.png"}, {9, "settings-show.png"}};
        for (const auto& shot : shots) {
            sheet.Tabs()->setCurrentIndex(shot.tab);
            Save(sheet, QString::fromLatin1(shot.file));
        }
        sheet.reject();
    }

    engine::MemoryListControl left;
    engine::MemoryListControl right(&left);
    left.SetOther(&right);
    left.AppendRows({engine::FileEntry("/data/video.mkv", 6, 5ull << 30, 0, 0),
                     engine::FileEntry("/data/notes.txt", 6, 1234, 0, 0)});
    right.AppendRows({engine::FileEntry("/backup/video.mkv", 8, 5ull << 30, 0, 0), {}});
    left.SetRowStates({{0, engine::rowstate::Selected, engine::rowstate::Selected}});
    app.LeftList = &left;
    app.RightList = &right;
    KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
    app.LeftDir = "/";
    KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
    app.RightDir = QDir::tempPath().toStdString();
    app.LeftSideCounters.files = 2;
    app.LeftSideCounters.bytes = (5ull << 30) + 1234;
    app.RightSideCounters.files = 1;
    app.RightSideCounters.bytes = 5ull << 30;
    app.UsageCounter = 42;
    app.OperationsCounter = 1387;
    CStatsDlg stats(app);
    Save(stats, QStringLiteral("statistics.png"));
}

} // namespace
