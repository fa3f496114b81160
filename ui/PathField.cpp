#include "ui/PathField.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

CPathField::CPathField(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxCount(10);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(tr("The side's folder: type a path and press Enter, or pick a recent one"));

    auto* folders = new QFileSystemModel(this);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    completer_ = new QCompleter(folders, this);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseSensitive);
    // Set on the field itself: the combo box's own completer would complete from its items.
    lineEdit()->setCompleter(completer_);
    lineEdit()->setPlaceholderText(tr("Type a folder and press Enter"));
    // The model reads a folder only when asked to: the folder being typed in is read as the
    // text reaches it, and its names are offered once they are in.
    connect(lineEdit(), &QLineEdit::textEdited, this, &CPathField::ReadFolderOf);
    connect(folders, &QFileSystemModel::directoryLoaded, this,
            [this](const QString& folder) { OnFolderLoaded(folder); });
    // Tab arrives at the pop-up while it is open (it holds the keyboard then).
    completer_->popup()->installEventFilter(this);

    // Enter typed in the field is taken here, ahead of the completer, which would hand the key
    // to the field a second time; Enter on a completion is handed on by the completer's list
    // and arrives as returnPressed.
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::returnPressed, this, &CPathField::Enter);
    connect(this, &QComboBox::textActivated, this, &CPathField::OnTextActivated);
}

// A folder's names arrive some time after it was asked for, by then perhaps after Enter or
// after the field showed a new directory: they are offered only to a user who is still
// typing in that folder, so that no pop-up opens that nobody asked for.
void CPathField::OnFolderLoaded(const QString& folder) {
    const QString text = lineEdit()->text();
    const bool typing = forceCompletion_ || (lineEdit()->hasFocus() && lineEdit()->isModified());
    if (typing && QDir::cleanPath(folder) == QDir::cleanPath(FolderPart(text))) {
        completer_->complete();
    }
}

QStringList CPathField::OfferedPaths() const {
    QStringList paths;
    auto* offered = static_cast<QAbstractProxyModel*>(completer_->completionModel());
    for (int row = 0; row < offered->rowCount(); ++row) {
        paths << completer_->pathFromIndex(offered->mapToSource(offered->index(row, 0)));
    }
    return paths;
}

bool CPathField::CompleteCommonPart() {
    if (!completer_->popup()->isVisible()) {
        return false;
    }
    const QStringList paths = OfferedPaths();
    if (paths.isEmpty()) {
        return false;
    }
    QString common = paths.front();
    for (const QString& path : paths) {
        qsizetype same = 0;
        while (same < common.size() && same < path.size() && common[same] == path[same]) {
            ++same;
        }
        common.truncate(same);
    }
    if (paths.size() == 1 && !common.endsWith(QLatin1Char('/'))) {
        common += QLatin1Char('/'); // one folder left: go into it, as a shell does
    }
    if (common.size() > lineEdit()->text().size()) {
        lineEdit()->setText(common);
        lineEdit()->setModified(true);
        completer_->setCompletionPrefix(common);
        ReadFolderOf(common);
        if (paths.size() == 1) {
            completer_->popup()->hide();
        } else {
            completer_->complete();
        }
    }
    // Tab with a pop-up open never leaves the field: the pop-up's names are still there.
    return true;
}

void CPathField::Enter() {
    popupPick_ = false;
    forceCompletion_ = false;
    completer_->popup()->hide();
    // Entered: no longer an edit that a new directory text must leave alone.
    lineEdit()->setModified(false);
    emit directoryEntered(lineEdit()->text());
}

bool CPathField::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QComboBox::eventFilter(watched, event);
    }
    const auto* press = static_cast<QKeyEvent*>(event);
    const bool plainTab = press->key() == Qt::Key_Tab && press->modifiers() == Qt::NoModifier;
    if ((watched == lineEdit() || watched == completer_->popup()) && plainTab &&
        CompleteCommonPart()) {
        return true;
    }
    if (watched == lineEdit()) {
        const int key = press->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Enter();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CPathField::ShowCompletionsFor(const QString& text) {
    setFocus();
    lineEdit()->setText(text);
    lineEdit()->setModified(true);
    forceCompletion_ = true;
    ReadFolderOf(text);
    completer_->setCompletionPrefix(text);
    completer_->complete();
}

// The folder whose names complete `text`: everything up to its last '/' (empty without one).
QString CPathField::FolderPart(const QString& text) {
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return {};
    }
    return slash == 0 ? QStringLiteral("/") : text.left(slash);
}

void CPathField::ReadFolderOf(const QString& text) {
    const QString folder = FolderPart(text);
    if (folder.isEmpty()) {
        return;
    }
    auto* folders = static_cast<QFileSystemModel*>(completer_->model());
    folders->setRootPath(folder);
}

void CPathField::ShowDirectory(const QString& directory) {
    if (lineEdit()->hasFocus() && lineEdit()->isModified()) {
        return;
    }
    setEditText(directory);
    lineEdit()->setModified(false);
}

void CPathField::SetHistory(const std::vector<std::string>& folders) {
    const QString text = currentText();
    const QSignalBlocker quiet(this);
    clear();
    for (const std::string& folder : folders) {
        addItem(QFile::decodeName(folder.c_str()));
    }
    setCurrentIndex(-1);
    setEditText(text);
}

void CPathField::showPopup() {
    popupPick_ = true;
    QComboBox::showPopup();
}

void CPathField::hidePopup() {
    QComboBox::hidePopup();
    QTimer::singleShot(0, this, [this] { popupPick_ = false; });
}

void CPathField::OnTextActivated(const QString& text) {
    if (!popupPick_) {
        return;
    }
    popupPick_ = false;
    emit directoryEntered(text);
}

CPathBar::CPathBar(QWidget* parent)
    : QWidget(parent), field_(new CPathField(this)), browse_(new QPushButton(tr("Browse"), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    row->addWidget(field_, 1);
    row->addWidget(browse_, 0);
    browse_->setToolTip(tr("Choose the side's folder in the folder dialog"));
    connect(field_, &CPathField::directoryEntered, this, &CPathBar::directoryEntered);
    connect(browse_, &QPushButton::clicked, this, &CPathBar::browseClicked);
}

std::string TypedFolderPath(const QString& text) {
    QString path = text.trimmed();
    if (path.isEmpty()) {
        return {};
    }
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return QFile::encodeName(path).toStdString();
}
