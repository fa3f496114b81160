/*
 * Shows the file counters of both lists, the free space of their volumes and the program's usage
 * in a window that does not block the rest of the program. The constructor builds the labels,
 * reads the free space once, restores the window's position and registers a repaint handle with
 * the application. A WM_PAINT message to that handle schedules a paint, and the paint copies into
 * the labels those counters that differ from the values last shown. Closing the window stores its
 * position and deletes it, and the destructor withdraws the handle.
 */
#include "dialogs/StatsDlg.h"

#include "core/KestrinApp.h"
#include "core/Settings.h"
#include "engine/ListControl.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/Locale.h"
#include "platform/Profile.h"
#include "platform/Repaint.h"
#include "platform/Volume.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kModule = "StatsDlg";
// These two numbers go to ReportEvent with kModule to tell the left failure from the right one.
// They are fixed and do not follow the lines of this source.
constexpr int kLeftFreeSpaceLine = 61;
constexpr int kRightFreeSpaceLine = 66;
// Marks a failed query. It has to be tested before formatting, since Number would turn it into -1.
constexpr std::uint64_t kUnknownFreeSpace = ~std::uint64_t{0};

struct RowDef {
    const char* label;
    const char* unit;
    int left;
    int right;
};

// One grid row each, a label and two value fields with their unit. The control numbers become the
// keys of fields_, so a row added here also needs a source for its value in ShowFreeSpace or
// UpdateChangedFields.
constexpr RowDef kRows[] = {
    {"Total Files:", "files", CStatsDlg::kLeftFiles, CStatsDlg::kRightFiles},
    {"Marked Files:", "bytes", CStatsDlg::kLeftMarked, CStatsDlg::kRightMarked},
    {"Directory:", "bytes", CStatsDlg::kLeftDirectory, CStatsDlg::kRightDirectory},
    {"Free disk:", "bytes", CStatsDlg::kLeftFree, CStatsDlg::kRightFree},
    {"Names spelled otherwise:", "rows", CStatsDlg::kLeftNameRows, CStatsDlg::kRightNameRows},
    {"Folders holding differences:", "rows", CStatsDlg::kLeftInsideRows,
     CStatsDlg::kRightInsideRows},
};

QString Number(std::uint64_t value) {
    return QString::fromStdString(platform::FormatNumber(static_cast<std::int64_t>(value)));
}

// The free bytes of the volume that holds a side's directory text. The text may name a
// snapshot file, or a folder that has gone since: the nearest existing folder above it is on
// the same volume as far as anyone can tell.
std::uint64_t FreeSpaceOf(const std::string& directory) {
    std::filesystem::path path(directory);
    std::error_code error;
    // Climbs one folder at a time: "/data/gone/x" becomes "/data/gone", then "/data" if that
    // exists. The test against the root is needed because the root is its own parent and would
    // keep the loop running. A relative name such as "gone" ends as an empty path. With `error`
    // passed, a failing check counts as not existing instead of throwing.
    while (!path.empty() && !std::filesystem::exists(path, error) && path != path.root_path()) {
        path = path.parent_path();
    }
    std::uint64_t freeBytes = 0;
    if (path.empty() || !platform::GetDiskFreeSpace(path.string(), freeBytes)) {
        if (path.empty()) {
            // No system call ran for an empty path, so the error that ShowFreeSpace reports is set
            // here.
            platform::SetLastError(platform::error::PathNotFound);
        }
        return kUnknownFreeSpace;
    }
    return freeBytes;
}

// The casts through 32 unsigned bits keep a negative count from being widened to 64 bits with its
// sign: -1 is formatted as 4294967295.
QString UsageLine(int usage, int operations) {
    return QStringLiteral("You have used Kestrin %1 times to perform %2 operations.")
        .arg(Number(static_cast<std::uint32_t>(usage)),
             Number(static_cast<std::uint32_t>(operations)));
}

} // namespace

CStatsDlg::CStatsDlg(CKestrinApp& app, QWidget* parent) : QDialog(parent), app_(app) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setAttribute(Qt::WA_DeleteOnClose);
    // Has to come before ShowFreeSpace, because SetField writes only to labels already entered in
    // fields_.
    BuildControls();
    ShowFreeSpace();
    // No ordinary count is -1, so the first paint replaces the placeholder texts.
    shown_.fill(-1);
    MoveToStoredPosition();
    handle_ = platform::RegisterWindow(this, [this](const platform::Message& message) {
        if (message.id == platform::WM_PAINT) {
            update();
        }
        return std::intptr_t{0};
    });
    app_.StatsDialog = this;
    app_.StatsWnd = handle_;
}

CStatsDlg::~CStatsDlg() {
    // The registered handler captures `this`, so it is withdrawn before the object goes.
    platform::UnregisterWindow(handle_);
    // Another window opened later may be the one the program repaints now; it stays so.
    if (app_.StatsDialog == this) {
        app_.StatsDialog = nullptr;
        app_.StatsWnd = {};
    }
}

void CStatsDlg::BuildControls() {
    auto* grid = new QGridLayout(this);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setDefault(true);
    close->setAutoDefault(true);
    connect(close, &QPushButton::clicked, this, &CStatsDlg::reject);
    grid->addWidget(close, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    int headerColumn = 1;
    for (const char* side : {"Left", "Right"}) {
        auto* header = new QLabel(QString::fromLatin1(side), this);
        header->setAlignment(Qt::AlignRight | Qt::AlignBottom);
        grid->addWidget(header, 0, headerColumn);
        // Each side takes two columns, value and unit: Left stands in column 1, Right in column 3,
        // which is also why the usage line spans five.
        headerColumn += 2;
    }

    const QString placeholder = QStringLiteral("1,000,000,000");
    int row = 1;
    for (const RowDef& def : kRows) {
        auto* label = new QLabel(QString::fromLatin1(def.label), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        int column = 1;
        for (const int control : {def.left, def.right}) {
            auto* field = new QLabel(placeholder, this);
            field->setObjectName(QString::number(control));
            field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            field->setMinimumWidth(
                field->fontMetrics().horizontalAdvance(QStringLiteral("9,999,999,999,999")));
            fields_[control] = field;
            grid->addWidget(field, row, column);
            grid->addWidget(new QLabel(QString::fromLatin1(def.unit), this), row, column + 1);
            column += 2;
        }
        ++row;
    }
    // Never left for the user to take as equal in bytes.
    auto* uncomparedLabel = new QLabel(QStringLiteral("Not compared by content:"), this);
    uncomparedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(uncomparedLabel, row, 0);
    auto* uncompared = new QLabel(placeholder, this);
    uncompared->setObjectName(QString::number(kNotComparedByContent));
    uncompared->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields_[kNotComparedByContent] = uncompared;
    grid->addWidget(uncompared, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("file pairs"), this), row, 2);
    ++row;
    auto* usage = new QLabel(
        QStringLiteral("You have used Kestrin 999,999 times to perform 999,999 operations"), this);
    usage->setObjectName(QString::number(kUsageLine));
    fields_[kUsageLine] = usage;
    grid->addWidget(usage, row, 0, 1, 5);
    // The window keeps to the size its layout asks for, so the user can't resize it and a longer
    // text makes it grow.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void CStatsDlg::ShowFreeSpace() {
    struct Side {
        const std::string& directory;
        int control;
        const char* failure;
        int line;
    };
    const Side sides[] = {
        {app_.LeftDir, kLeftFree, "Can't get left free space", kLeftFreeSpaceLine},
        {app_.RightDir, kRightFree, "Can't get right free space", kRightFreeSpaceLine},
    };
    for (const Side& side : sides) {
        const std::uint64_t freeBytes = FreeSpaceOf(side.directory);
        if (freeBytes == kUnknownFreeSpace) {
            // LastError is read before anything else can replace the code left by FreeSpaceOf.
            ReportEvent(SeverityWarning, static_cast<std::int32_t>(platform::LastError()),
                        app_.MainWnd, side.failure, kModule, side.line);
            SetField(side.control, QStringLiteral("Unknown"));
        } else {
            SetField(side.control, Number(freeBytes));
        }
    }
}

// A coordinate at or beyond the primary screen's size falls back to 0: on a screen 1920 wide, 1920
// becomes 0 and 1919 is kept. Each axis is judged by itself.
void CStatsDlg::MoveToStoredPosition() {
    int x = platform::GetProfileInt(settings::Section, settings::StatsX, 0);
    int y = platform::GetProfileInt(settings::Section, settings::StatsY, 0);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->geometry().size();
        x = x >= size.width() ? 0 : x;
        y = y >= size.height() ? 0 : y;
    }
    move(x, y);
    raise();
}

void CStatsDlg::SetField(int control, const QString& text) {
    if (QLabel* field = fields_[control]) {
        field->setText(text);
        // Counts the writes per control, which FieldWrites reports; a field that is not rewritten
        // keeps its count.
        ++writes_[control];
    }
}

QString CStatsDlg::FieldText(int control) const {
    const auto it = fields_.find(control);
    return it == fields_.end() ? QString() : it->second->text();
}

int CStatsDlg::FieldWrites(int control) const {
    const auto it = writes_.find(control);
    return it == writes_.end() ? 0 : it->second;
}

// Slots 0 to 9 of shown_ follow the order of `counters`, 10 and 11 hold the usage line's two
// numbers and 12 the pairs not compared by content. Free space has no slot, as it isn't read again
// after opening.
void CStatsDlg::UpdateChangedFields() {
    const auto marked = [](engine::ListControl* list) {
        return list ? list->Counters().bytes : std::uint64_t{0};
    };
    // Read once for both columns, so that left and right agree even if the count moves meanwhile.
    const std::uint64_t nameRows = app_.NameRowCount.load();
    const std::uint64_t insideRows = app_.InsideRowCount.load();
    const std::array<std::uint64_t, 10> counters = {
        static_cast<std::uint32_t>(app_.LeftSideCounters.files.load()),
        static_cast<std::uint32_t>(app_.RightSideCounters.files.load()),
        marked(app_.LeftList),
        marked(app_.RightList),
        app_.LeftSideCounters.bytes.load(),
        app_.RightSideCounters.bytes.load(),
        nameRows,
        nameRows,
        insideRows,
        insideRows,
    };
    // Parallel to `counters`: entry i names the field for value i, so both arrays must change
    // together.
    const std::array<int, 10> controls = {
        kLeftFiles,      kRightFiles,   kLeftMarked,    kRightMarked,    kLeftDirectory,
        kRightDirectory, kLeftNameRows, kRightNameRows, kLeftInsideRows, kRightInsideRows};
    for (std::size_t i = 0; i < counters.size(); ++i) {
        const auto value = static_cast<std::int64_t>(counters[i]);
        if (value != shown_[i]) {
            shown_[i] = value;
            SetField(controls[i], Number(counters[i]));
        }
    }
    if (const long uncompared = app_.PairsNotComparedByContent.load(); uncompared != shown_[12]) {
        shown_[12] = uncompared;
        SetField(kNotComparedByContent, Number(static_cast<std::uint64_t>(uncompared)));
    }
    // Both numbers share one label, so a change in either rewrites the whole line.
    if (app_.UsageCounter != shown_[10] || app_.OperationsCounter != shown_[11]) {
        shown_[10] = app_.UsageCounter;
        shown_[11] = app_.OperationsCounter;
        SetField(kUsageLine, UsageLine(app_.UsageCounter, app_.OperationsCounter));
    }
}

void CStatsDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    UpdateChangedFields();
}

// Close, Esc and the title bar's close button all arrive here, so each stores the position. The
// frame's corner is saved because move() places the frame too; a window pushed past the left edge,
// say at -8, is stored as 0.
void CStatsDlg::reject() {
    const QRect frame = frameGeometry();
    platform::WriteProfileInt(settings::Section, settings::StatsX, std::max(frame.left(), 0));
    platform::WriteProfileInt(settings::Section, settings::StatsY, std::max(frame.top(), 0));
    QDialog::reject();
}

// The window deletes itself when closed, so the caller must not keep the pointer beyond that.
CStatsDlg* OpenStatsDialog(CKestrinApp& app, QWidget* parent) {
    auto* dialog = new CStatsDlg(app, parent);
    dialog->setModal(false);
    dialog->show();
    return dialog;
}
