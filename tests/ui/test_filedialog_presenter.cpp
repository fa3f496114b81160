// The Qt presenter of the file-dialog service, driven on the offscreen platform: the extra
// controls are there and answer, the OK text is the request's, and the chosen name comes back
// absolute with the default suffix.

#include "platform/widgets/FileDialogPresenter.h"
#include "support/TempTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs `act` on the dialog once it is shown (the presenter's exec() blocks until then).
void WhenShown(std::function<void(QFileDialog&)> act) {
    // On the heap because WhenShown returns before the dialog exists. The timer fires inside the
    // event loop that the dialog's exec() runs, and deletes itself after its one use.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped before act runs: act may handle events, and a second timeout would then run
            // it again. deleteLater is used because this code runs in the timer's own signal.
            poll->stop();
            poll->deleteLater();
            act(*dialog);
        }
    });
    poll->start(10);
}

// Finds a button by its label; null when the dialog has none. The findChildren search works
// because the dialog is made of Qt widgets rather than the system's.
QRadioButton* RadioNamed(QFileDialog& dialog, const char* text) {
    for (QRadioButton* button : dialog.findChildren<QRadioButton*>()) {
        if (button->text() == QLatin1String(text)) {
            return button;
        }
    }
    return nullptr;
}

// One Save dialog with all that a snapshot needs: the title, the filters, the OK text, the side
// buttons and the suffix. The name goes in as week1 and must come back as week1.kst.
TEST(FileDialogPresenter, SnapshotDialogAnswersAbsolutePathAndSide) {
    kestrin::test::TempTree folder;
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::Save;
    request.title = "Save Snapshot";
    request.okText = "Save";
    request.filter = "NT Snapshot Files (*.kst)|*.kst|All Files (*.*)|*.*||";
    request.initialName = folder.Path("week1");
    request.defaultSuffix = "kst";
    request.sideChoice = true;
    // Side 1 is Right and 0 is Left. The test starts on Right and clicks Left, so the answer of 0
    // cannot be the preset handed back.
    request.presetSide = 1;

    // The checks run inside the callback; without this flag the test could pass though they never
    // ran.
    bool seen = false;
    WhenShown([&seen](QFileDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), "Save Snapshot");
        // The labels are shown as the program wrote them; "All Files" matches every name.
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        ASSERT_EQ(types->count(), 2);
        EXPECT_EQ(types->itemText(0), "NT Snapshot Files (*.kst)");
        EXPECT_EQ(types->itemText(1), "All Files (*.*)");
        // The second filter is written *.* but must reach the model as *, since *.* would hide
        // names without a dot, such as README.
        dialog.selectNameFilter(dialog.nameFilters().at(1));
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->nameFilters(), QStringList{"*"});
        auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        if (ok == nullptr) {
            // The dialog's accept button can be the Save or the Open one, so both are tried.
            ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        }
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "Save");
        QRadioButton* left = RadioNamed(dialog, "Left");
        QRadioButton* right = RadioNamed(dialog, "Right");
        ASSERT_TRUE(left != nullptr && right != nullptr);
        EXPECT_TRUE(right->isChecked());
        left->click();
        // appendCheck was not set, so no check box may appear.
        EXPECT_EQ(dialog.findChild<QCheckBox*>(), nullptr);
        // QFileDialog's own accept() is protected, so it is called through QDialog. It is virtual,
        // and the file dialog's version still runs.
        static_cast<QDialog&>(dialog).accept();
    });
    // Blocks until the dialog closes, so WhenShown has to be called first.
    const platform::FileDialogAnswer answer = platform::PresentFileDialog(request);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(answer.path, folder.Path("week1.kst"));
    EXPECT_EQ(answer.side, 0);
}

TEST(FileDialogPresenter, AppendCheckBoxAndCancel) {
    kestrin::test::TempTree folder;
    platform::FileDialogRequest request;
    request.initialName = folder.Path("actions.cmd");
    request.appendCheck = true;
    WhenShown([](QFileDialog& dialog) {
        auto* append = dialog.findChild<QCheckBox*>();
        ASSERT_NE(append, nullptr);
        EXPECT_EQ(append->text(), "Append");
        append->setChecked(true);
        static_cast<QDialog&>(dialog).accept();
    });
    const platform::FileDialogAnswer checked = platform::PresentFileDialog(request);
    EXPECT_TRUE(checked.accepted);
    EXPECT_TRUE(checked.append);
    // Without sideChoice there is no side to report, and the answer is -1.
    EXPECT_EQ(checked.side, -1);

    // Each WhenShown serves one dialog, so the second showing of the same request needs its own.
    WhenShown([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(platform::PresentFileDialog(request).accepted);
}

// The final slash on initialName opens the dialog inside that folder. The folder chosen there
// comes back as an absolute path without a slash.
TEST(FileDialogPresenter, FolderDialogShowsFoldersAndAnswersTheChosenOne) {
    kestrin::test::TempTree folder;
    folder.Dir("inner");
    folder.File("plain.txt");
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::Folder;
    request.title = "Left Alternate Directory";
    request.initialName = folder.Root() + "/";
    WhenShown([&folder](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Left Alternate Directory");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), folder.Root());
        dialog.selectFile(QString::fromStdString(folder.Path("inner")));
        static_cast<QDialog&>(dialog).accept();
    });
    const platform::FileDialogAnswer chosen = platform::PresentFileDialog(request);
    EXPECT_TRUE(chosen.accepted);
    EXPECT_EQ(chosen.path, folder.Path("inner"));

    WhenShown([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(platform::PresentFileDialog(request).accepted);
}

} // namespace
