/*
 * Translates between radio buttons and the stored sort mode and direction by arithmetic on control
 * numbers. The constructor builds the controls first, then checks the buttons that match the
 * application state; accept goes the other way, storing each group that differs and posting one
 * refresh if either did. RunSortDialog takes its answer from that state, not from the dialog's
 * result.
 */
#include "dialogs/SortDlg.h"

#include "core/Settings.h"
#include "platform/Profile.h"
#include "state/AppState.h"
#include "state/UserMessages.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

namespace {

struct RadioText {
    int control;
    const char* text;
};

// In the order they stand on screen: "File size" (8291) above "Date/time" (8290). A button's
// stored index is its control number less the group's first number, not its place here.
constexpr std::array<RadioText, 4> kModeButtons = {{
    {sortmode::FullPath, "Full &path/file"},
    {sortmode::FilesFirst, "&Files first"},
    {sortmode::FileSize, "File &size"},
    {sortmode::DateTime, "&Date/time"},
}};
// The direction is stored as the index itself, 0 or 1 (Descending is 8293 - 8292 = 1), while the
// mode is stored as its control number.
constexpr int kFirstDirection = 8292;
constexpr std::array<RadioText, 2> kDirectionButtons = {{
    {kFirstDirection, "&Ascending"},
    {kFirstDirection + 1, "&Descending"},
}};

// Puts radio buttons in a titled box and enters them in `group`, which keeps the choice exclusive
// and knows each button by its control number less `base`. With base 8288, "File size" gets 8291 -
// 8288 = 3 although it stands third. No number may lie below `base`: the group uses -1 for "none
// checked".
QGroupBox* RadioGroup(const char* title, const RadioText* first, std::size_t count, int base,
                      QButtonGroup* group, QWidget* parent) {
    auto* box = new QGroupBox(QString::fromLatin1(title), parent);
    auto* layout = new QVBoxLayout(box);
    for (std::size_t i = 0; i < count; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(first[i].text), box);
        radio->setObjectName(QString::number(first[i].control));
        group->addButton(radio, first[i].control - base);
        layout->addWidget(radio);
    }
    layout->addStretch();
    return box;
}

// Leaves the group as it is when no button has this index, as happens with a stored mode out of
// range.
void CheckIndex(QButtonGroup* group, int index) {
    if (QAbstractButton* button = group->button(index)) {
        button->setChecked(true);
    }
}

// Stores the chosen index when a button is chosen and it differs; answers whether it did.
bool StoreIfChanged(QButtonGroup* group, int& field, int base, const char* name) {
    // The index is -1 when nothing is checked, and the field then keeps its value. For the mode,
    // index 2 with base 8288 is compared and stored as 8290.
    const int index = group->checkedId();
    if (index < 0 || index + base == field) {
        return false;
    }
    field = index + base;
    platform::WriteProfileInt(settings::Section, name, field);
    return true;
}

} // namespace

CSortDlg::CSortDlg(AppState& app, std::function<void(int)> showHelp, QWidget* parent)
    : QDialog(parent), app_(app), showHelp_(std::move(showHelp)) {
    setWindowTitle(QString::fromLatin1(kCaption));
    BuildControls();
    CheckIndex(mode_, app_.SortMode - sortmode::FullPath);
    CheckIndex(direction_, app_.SortDirection);
}

void CSortDlg::BuildControls() {
    mode_ = new QButtonGroup(this);
    direction_ = new QButtonGroup(this);
    auto* layout = new QGridLayout(this);
    layout->addWidget(RadioGroup("Mode", kModeButtons.data(), kModeButtons.size(),
                                 sortmode::FullPath, mode_, this),
                      0, 0);
    layout->addWidget(RadioGroup("Direction", kDirectionButtons.data(), kDirectionButtons.size(),
                                 kFirstDirection, direction_, this),
                      0, 1);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    auto* ok = buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    auto* help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    // Button() looks controls up by these names, the same way as the radio buttons.
    ok->setObjectName(QStringLiteral("1"));
    cancel->setObjectName(QStringLiteral("2"));
    help->setObjectName(QString::number(kHelpButton));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSortDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSortDlg::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
        if (showHelp_) {
            showHelp_(kHelpContext);
        }
    });
    layout->addWidget(buttons, 0, 2);
}

QAbstractButton* CSortDlg::Button(int control) const {
    return findChild<QAbstractButton*>(QString::number(control));
}

void CSortDlg::accept() {
    // Both calls run before the test; joined directly by ||, a changed mode would leave a changed
    // direction unstored.
    const bool modeWritten = StoreIfChanged(mode_, app_.SortMode, sortmode::FullPath, "SortMode");
    const bool directionWritten =
        StoreIfChanged(direction_, app_.SortDirection, 0, "SortDirection");
    if (modeWritten || directionWritten) {
        (void)platform::PostMessage(app_.MainWnd, UWM_REFRESH); // no frame, nothing to refresh
    }
    QDialog::accept();
}

bool RunSortDialog(AppState& app, QWidget* parent, std::function<void(int)> showHelp) {
    CSortDlg dialog(app, std::move(showHelp), parent);
    // Comparing with these copies makes OK without a new choice answer false, just as Cancel does.
    const int sortMode = app.SortMode;
    const int sortDirection = app.SortDirection;
    dialog.exec();
    return app.SortMode != sortMode || app.SortDirection != sortDirection;
}
