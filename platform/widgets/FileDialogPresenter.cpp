/*
 * Runs modal Qt file and folder dialogs and turns the user's choice into a plain answer.
 * PresentFileDialog brings the work to the application's thread, directly or by a blocking call,
 * and ShowHere then parts folder requests from open and save requests. File names pass through
 * QFile::decodeName on the way in and encodeName on the way out, which keeps the file system's
 * encoding. A default-constructed FileDialogAnswer stands for Cancel.
 */
#include "platform/widgets/FileDialogPresenter.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

namespace platform {
namespace {

// Qt reads a filter's patterns from its last parentheses; with the details hidden it shows
// the text before them, which is the label as the program wrote it. "*.*" becomes "*" so that
// "All Files" shows names without a dot too.
QStringList QtNameFilters(const std::string& filter) {
    QStringList filters;
    for (const FileFilter& entry : ParseFileFilter(filter)) {
        QStringList patterns;
        for (const std::string& pattern : entry.patterns) {
            patterns << (pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(pattern));
        }
        // A label with parentheses of its own keeps them: "All Files (*.*)" with the pattern "*.*"
        // becomes "All Files (*.*) (*)", and Qt matches by the last pair.
        filters << QString::fromStdString(entry.label) + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

// A zero or stale handle, or an owner that is no widget, gives a dialog without a parent. The
// isWidgetType test is what makes the static_cast valid.
QWidget* ParentOf(WindowHandle owner) {
    QObject* object = WindowObject(owner);
    return object != nullptr && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
}

bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// The desktop's folder dialog (a portal or the theme's own, where there is one).
FileDialogAnswer ShowFolderDialog(const FileDialogRequest& request) {
    const QString folder = QFileDialog::getExistingDirectory(
        ParentOf(request.owner), QString::fromStdString(request.title),
        QFile::decodeName(request.initialName.c_str()));
    FileDialogAnswer answer;
    if (!folder.isEmpty()) {
        answer.accepted = true;
        answer.path = QFile::encodeName(folder).toStdString();
    }
    return answer;
}

FileDialogAnswer ShowHere(const FileDialogRequest& request) {
    if (request.kind == FileDialogKind::Folder) {
        return ShowFolderDialog(request);
    }
    QFileDialog dialog(ParentOf(request.owner), QString::fromStdString(request.title));
    // The code below adds its own controls to the dialog's layout, which a native dialog would not
    // show.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    dialog.setAcceptMode(request.kind == FileDialogKind::Save ? QFileDialog::AcceptSave
                                                              : QFileDialog::AcceptOpen);
    // Neither kind asks the file to exist: a missing file is the caller's to report.
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = QtNameFilters(request.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    if (!request.defaultSuffix.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    }
    // An initial name such as "*.txt" is a pattern and not a file, so it is not preselected.
    if (!request.initialName.empty() && !HasWildcard(request.initialName)) {
        dialog.selectFile(QFile::decodeName(request.initialName.c_str()));
    }
    if (!request.okText.empty()) {
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.okText));
    }

    // Without a grid layout the extra controls still exist as children of the dialog, but no
    // layout places them; hence the null tests.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    QRadioButton* right = nullptr;
    if (request.sideChoice) {
        auto* box = new QGroupBox(&dialog);
        auto* column = new QVBoxLayout(box);
        auto* left = new QRadioButton(QStringLiteral("Left"), box);
        right = new QRadioButton(QStringLiteral("Right"), box);
        auto* group = new QButtonGroup(box);
        group->addButton(left);
        group->addButton(right);
        column->addWidget(left);
        column->addWidget(right);
        column->addStretch();
        (request.presetSide == 1 ? right : left)->setChecked(true);
        // Columns count from 0, so columnCount() is the first free index: in a grid of three
        // columns the box goes to column 3, beside all the rows.
        if (grid != nullptr) {
            grid->addWidget(box, 0, grid->columnCount(), grid->rowCount(), 1);
        }
    }
    QCheckBox* append = nullptr;
    if (request.appendCheck) {
        append = new QCheckBox(QStringLiteral("Append"), &dialog);
        if (grid != nullptr) {
            // The counts are read after the side box went in: three columns have then become four,
            // and the check box spans them all in a new bottom row.
            grid->addWidget(append, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }

    FileDialogAnswer answer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return answer;
    }
    answer.accepted = true;
    answer.path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    if (right != nullptr) {
        answer.side = right->isChecked() ? 1 : 0;
    }
    answer.append = append != nullptr && append->isChecked();
    return answer;
}

} // namespace

FileDialogAnswer PresentFileDialog(const FileDialogRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr) {
        return {};
    }
    if (QThread::currentThread() == app->thread()) {
        return ShowHere(request);
    }
    FileDialogAnswer answer;
    // Blocking is what lets the lambda hold references to this stack frame. From the application's
    // own thread the same call would deadlock, hence the test above.
    QMetaObject::invokeMethod(
        app, [&answer, &request] { answer = ShowHere(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace platform
