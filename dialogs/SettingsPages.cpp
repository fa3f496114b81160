/*
 * Builds the pages of the settings notebook and moves values between their controls and a
 * SettingsDraft. Most pages are a list of Add calls in their constructor; each such call makes a
 * control and appends a binding, a pair of functions that load it from the draft and save it back.
 * Load and Save run the bindings in the order they were added and then call AfterExchange, where a
 * page brings its dependent controls into line. The colours page works differently: it holds the
 * draft itself and changes it as soon as a colour or font is chosen. Apart from the view mode,
 * which the check page may switch, the application's values are left to the write-back of the
 * draft.
 */
#include "dialogs/SettingsPages.h"

#include "core/OutcomeColors.h"
#include "engine/TimeShift.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

using A = AppState;

// A label and its pattern, separated by a bar; the double bar ends the list.
constexpr const char* kProgramFilter = "All Files (*.*)|*.*||";
// A colour that stands for "not set": its button does nothing.
constexpr platform::ColorRef kNoColor = 0xFFFFFFFF;

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

// Uses the control number in decimal as the object name, so 8687 becomes "8687".
// CFilesColorsPage::Sample finds its labels by that name, so a number must not be used twice on
// that page.
template <typename Widget> Widget* Named(Widget* widget, int control) {
    widget->setObjectName(QString::number(control));
    return widget;
}

// Top alignment keeps the controls together at their natural height when the notebook is taller
// than the page needs.
QVBoxLayout* PageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// Adds the group box to the given layout but returns the new layout inside the box, so that
// further controls land within the frame.
QVBoxLayout* GroupLayout(QBoxLayout* layout, const char* title, QWidget* parent) {
    auto* group = new QGroupBox(Text(title), parent);
    layout->addWidget(group);
    return new QVBoxLayout(group);
}

} // namespace

// The choosers are plain function objects, so a caller can put others in their place; these ones
// open Qt's modal dialogs. An empty optional means the user cancelled, and the page then leaves
// the draft as it was.
SettingsChoosers DefaultSettingsChoosers() {
    SettingsChoosers choosers;
    choosers.color = [](platform::ColorRef initial,
                        QWidget* parent) -> std::optional<platform::ColorRef> {
        const QColor chosen = QColorDialog::getColor(platform::ToQColor(initial), parent);
        // QColorDialog reports a cancel as an invalid colour and has no separate flag, unlike the
        // font dialog below.
        if (!chosen.isValid()) {
            return std::nullopt;
        }
        return platform::FromQColor(chosen);
    };
    choosers.font = [](const platform::LogFont& initial,
                       QWidget* parent) -> std::optional<platform::LogFont> {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, platform::ToQFont(initial), parent);
        if (!ok) {
            return std::nullopt;
        }
        // Starts from the initial font and updates it, so whatever UpdateFromQFont does not set
        // keeps its former value.
        platform::LogFont font = initial;
        platform::UpdateFromQFont(font, chosen);
        return font;
    };
    return choosers;
}

CSettingsPage::CSettingsPage(const char* title, QWidget* parent)
    : QWidget(parent), title_(Text(title)) {}

// Fills the controls first and calls AfterExchange last, because the enable rules of a page read
// the loaded state of several controls.
void CSettingsPage::Load(SettingsDraft& draft) {
    for (const Binding& binding : bindings_) {
        binding.load(draft);
    }
    AfterExchange(draft);
}

// Stops at the first binding that refuses its input. Values saved by earlier bindings are then
// already in the draft, later ones are not, and AfterExchange is skipped; the caller has to keep
// the page open on false and not apply the draft.
bool CSettingsPage::Save(SettingsDraft& draft) {
    for (const Binding& binding : bindings_) {
        if (!binding.save(draft)) {
            return false;
        }
    }
    AfterExchange(draft);
    return true;
}

// A non-zero setting shows as ticked, and saving writes 1 or 0. A stored 5 therefore comes back as
// 1 after a save, which the write-back counts as a change.
QCheckBox* CSettingsPage::AddCheck(QBoxLayout* layout, int control, const char* text,
                                   settings::IntField setting) {
    auto* box = Named(new QCheckBox(Text(text), this), control);
    layout->addWidget(box);
    bindings_.push_back({
        [box, setting](SettingsDraft& draft) { box->setChecked(draft.Int(setting) != 0); },
        [box, setting](SettingsDraft& draft) {
            draft.Int(setting) = box->isChecked() ? 1 : 0;
            return true;
        },
    });
    return box;
}

// With browse set, the field shares a row with a button that fills it from a file dialog. Either
// way the text is taken over as typed: no check is made that the path exists, and an empty text is
// accepted.
QLineEdit* CSettingsPage::AddEdit(QBoxLayout* layout, int control, const char* label,
                                  settings::StringField setting, bool browse) {
    auto* caption = new QLabel(Text(label), this);
    auto* edit = Named(new QLineEdit(this), control);
    caption->setBuddy(edit);
    layout->addWidget(caption);
    if (browse) {
        auto* row = new QHBoxLayout;
        row->addWidget(edit);
        auto* button = new QPushButton(QStringLiteral("Browse..."), this);
        button->setObjectName(QStringLiteral("browse%1").arg(control));
        row->addWidget(button);
        layout->addLayout(row);
        // The button writes to the field alone; the draft learns of the new path when the page is
        // saved. The captured field and caption are children of this page, as is the button, so
        // they are there whenever it can be clicked.
        connect(button, &QPushButton::clicked, this, [edit, caption] {
            platform::FileDialogRequest request;
            request.kind = platform::FileDialogKind::Open;
            // Drops the last character of the caption, which is its colon: "Editor path/file:"
            // gives the title "Editor path/file". A label passed with browse set must therefore
            // end in one.
            request.title = caption->text().chopped(1).toStdString();
            request.filter = kProgramFilter;
            request.initialName = edit->text().toStdString();
            const platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
            if (answer.accepted) {
                edit->setText(QString::fromStdString(answer.path));
            }
        });
    } else {
        layout->addWidget(edit);
    }
    bindings_.push_back({
        [edit, setting](SettingsDraft& draft) {
            edit->setText(QString::fromStdString(draft.Text(setting)));
        },
        [edit, setting](SettingsDraft& draft) {
            draft.Text(setting) = edit->text().toStdString();
            return true;
        },
    });
    return edit;
}

// Numbers the buttons from 0 in the order given, and that number is the value stored in the
// setting. Reordering the list would change the meaning of values already saved; a new choice
// belongs at the end.
QButtonGroup* CSettingsPage::AddRadioGroup(QBoxLayout* layout, const char* title,
                                           std::initializer_list<RadioText> buttons,
                                           settings::IntField setting) {
    QVBoxLayout* box = GroupLayout(layout, title, this);
    auto* group = new QButtonGroup(this);
    int index = 0;
    for (const RadioText& button : buttons) {
        auto* radio = Named(new QRadioButton(Text(button.text), this), button.control);
        group->addButton(radio, index++);
        box->addWidget(radio);
    }
    bindings_.push_back({
        [group, setting](SettingsDraft& draft) {
            // A stored value without a button, such as 7 in a group of three, yields null here and
            // selects nothing.
            if (QAbstractButton* button = group->button(draft.Int(setting))) {
                button->setChecked(true);
            }
        },
        [group, setting](SettingsDraft& draft) {
            // A stored value that names no button stays until one is chosen.
            if (group->checkedId() >= 0) {
                draft.Int(setting) = group->checkedId();
            }
            return true;
        },
    });
    return group;
}

// For controls whose text needs checking or converting on the way. The save function returns false
// to stop the page's Save, and should tell the user why before it does.
void CSettingsPage::AddBinding(std::function<void(SettingsDraft&)> load,
                               std::function<bool(SettingsDraft&)> save) {
    bindings_.push_back({std::move(load), std::move(save)});
}

// Ties a whole-number setting to a field the caller has already placed. The range includes both
// ends. A stored value outside it is still shown as it is, and Save refuses it until it is
// changed.
void CSettingsPage::BindNumber(QLineEdit* edit, settings::IntField setting, int min, int max) {
    // Limits typing to nine digits, so the largest entry, 999999999, fits an int. No sign can be
    // typed, and an empty field passes here, which is why the save function checks again.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), edit));
    bindings_.push_back({
        [edit, setting](SettingsDraft& draft) {
            edit->setText(QString::number(draft.Int(setting)));
        },
        [edit, setting, min, max](SettingsDraft& draft) {
            bool ok = false;
            // An empty field leaves ok false and is refused like a number out of range. Parsing as
            // long long keeps the comparison with min and max ahead of the narrowing to int.
            const long long value = edit->text().trimmed().toLongLong(&ok);
            if (!ok || value < min || value > max) {
                const std::string text = "Enter a whole number from " + std::to_string(min) +
                                         " to " + std::to_string(max) + ".";
                platform::MessageBox(text, "Settings",
                                     platform::mb::Ok | platform::mb::IconExclamation);
                // Puts the user back in the refused field with its text selected, so that typing
                // replaces it.
                edit->setFocus();
                edit->selectAll();
                return false;
            }
            draft.Int(setting) = static_cast<int>(value);
            return true;
        },
    });
}

// Check differences in

CCheckPage::CCheckPage(AppState& app, std::function<void()> viewChanged, QWidget* parent)
    : CSettingsPage("Check differences in", parent), app_(app),
      viewChanged_(std::move(viewChanged)) {
    // The check boxes kept in members are those the enable rules read or set, or beside which
    // AddDifferenceRules places its own controls. The others need no handle, as their bindings
    // hold them.
    QVBoxLayout* page = PageLayout(this);
    QVBoxLayout* file = GroupLayout(page, "File", this);
    AddCheck(file, 8060, "Attributes", &A::CheckFileAttributes);
    byteByByte_ = AddCheck(file, 8061, "Byte-by-byte", &A::CheckByteByByte);
    sizes_ = AddCheck(file, 8062, "Sizes", &A::CheckFileSizes);
    ignoreCtrlZ_ = AddCheck(file, 8063, "Ignore Ctrl-Z", &A::CheckIgnoreCtrlZ);
    dateTimes_ = AddCheck(file, 8064, "Date/times", &A::CheckDateTimes);
    ignore2Sec_ = AddCheck(file, 8065, "Ignore FAT-CD/NTFS 2 sec.", &A::CheckIgnoreFatNtfs2Sec);
    ignoreCtrlZ_->setContentsMargins(20, 0, 0, 0);
    ignore2Sec_->setContentsMargins(20, 0, 0, 0);
    QVBoxLayout* directory = GroupLayout(page, "Directory", this);
    dirDateTimes_ = AddCheck(directory, 8066, "Date/times", &A::CheckDirDateTimes);
    AddCheck(directory, 8067, "Attributes", &A::CheckDirAttributes);
    // Has to come after the File checks are made, because it looks up two of them in the layout to
    // find where its own controls go.
    AddDifferenceRules(page, file);
    QVBoxLayout* moves = GroupLayout(page, "Moved files", this);
    AddCheck(moves, 8068, "Find files moved or renamed (same content)", &A::DetectMoves);
    // A name spelled otherwise on the other side (case, Unicode normalisation) is drawn in the
    // Name colour either way; this only decides whether it counts as a difference.
    QVBoxLayout* names = GroupLayout(page, "Names", this);
    AddCheck(names, 8079, "Ignore names spelled differently", &A::IgnoreNameSpelling);
    // These four boxes are the ones ApplyEnableRules reads. They are connected after
    // AddDifferenceRules has made the shift field and the equal-bytes box, which the rules also
    // touch.
    connect(sizes_, &QCheckBox::toggled, this, &CCheckPage::ApplyEnableRules);
    connect(dateTimes_, &QCheckBox::toggled, this, &CCheckPage::ApplyEnableRules);
    connect(byteByByte_, &QCheckBox::toggled, this, &CCheckPage::ApplyEnableRules);
    connect(dirDateTimes_, &QCheckBox::toggled, this, &CCheckPage::ApplyEnableRules);
}

// The clock shifts beside the two-second rule, equal bytes over dates after the byte check,
// and the permission bits, which belong to files and directories alike.
void CCheckPage::AddDifferenceRules(QVBoxLayout* page, QVBoxLayout* file) {
    auto* shiftRow = new QHBoxLayout;
    shiftRow->setContentsMargins(20, 0, 0, 0);
    auto* shiftLabel = new QLabel(QStringLiteral("Equal when whole hours apart:"), this);
    timeShift_ = Named(new QLineEdit(this), 8090);
    timeShift_->setPlaceholderText(QStringLiteral("1h,2h"));
    shiftLabel->setBuddy(timeShift_);
    shiftRow->addWidget(shiftLabel);
    shiftRow->addWidget(timeShift_);
    // The position is looked up and not counted: if the two-second box is the sixth item, at index
    // 5, the row goes in at index 6. Checks added above it later do not disturb this.
    file->insertLayout(file->indexOf(ignore2Sec_) + 1, shiftRow);
    // A binding of its own, because the text has to parse before it may enter the draft. On a
    // refusal the message carries the parser's reason and the draft keeps its former text.
    AddBinding(
        [this](SettingsDraft& draft) {
            timeShift_->setText(QString::fromStdString(draft.Text(&A::TimeShiftHours)));
        },
        [this](SettingsDraft& draft) {
            engine::TimeShiftHours hours = 0;
            std::string reason;
            if (!engine::ParseTimeShiftHours(timeShift_->text().toStdString(), hours, reason)) {
                platform::MessageBox(
                    "Enter the clock shifts as whole hours, for example 1h,2h: " + reason + ".",
                    "Settings", platform::mb::Ok | platform::mb::IconExclamation);
                timeShift_->setFocus();
                timeShift_->selectAll();
                return false;
            }
            // Stores the text made from the parsed hours and not the one typed, so that different
            // spellings of the same shifts do not count as a change to the setting.
            draft.Text(&A::TimeShiftHours) = engine::TimeShiftText(hours);
            return true;
        });

    bytesWin_ = AddCheck(file, 8091, "Equal bytes win over dates", &A::EqualBytesIgnoreDates);
    // AddCheck appends to the end of the group, so the box is taken out of the layout and put back
    // right below the byte check. Removing it from the layout leaves its parent and its binding
    // alone.
    file->removeWidget(bytesWin_);
    file->insertWidget(file->indexOf(byteByByte_) + 1, bytesWin_);
    bytesWin_->setContentsMargins(20, 0, 0, 0);
    auto* bytesWinNote =
        Named(new QLabel(QStringLiteral("Does nothing without Byte-by-byte, nor against a snapshot "
                                        "without content hashes, whose contents are not known."),
                         this),
              8093);
    bytesWinNote->setWordWrap(true);
    bytesWinNote->setContentsMargins(40, 0, 0, 0);
    // Looks up the box after its move; the note would otherwise land below whatever stood at the
    // old place.
    file->insertWidget(file->indexOf(bytesWin_) + 1, bytesWinNote);

    QVBoxLayout* both = GroupLayout(page, "Files and directories", this);
    AddCheck(both, 8092, "Permissions", &A::CheckPermissions);
    auto* permissionsNote = Named(
        new QLabel(QStringLiteral("Not compared against a snapshot, which keeps no permission "
                                  "bits."),
                   this),
        8094);
    permissionsNote->setWordWrap(true);
    permissionsNote->setContentsMargins(20, 0, 0, 0);
    both->addWidget(permissionsNote);
}

// Greys out refinements whose main check is off. The shift field serves file and directory dates
// and stays open while either is ticked. A greyed box keeps its tick, and Save still stores it, so
// the choice is there again when the main check returns.
void CCheckPage::ApplyEnableRules() {
    ignoreCtrlZ_->setEnabled(sizes_->isChecked());
    ignore2Sec_->setEnabled(dateTimes_->isChecked());
    bytesWin_->setEnabled(byteByByte_->isChecked());
    timeShift_->setEnabled(dateTimes_->isChecked() || dirDateTimes_->isChecked());
}

// Runs after a load as well as after a successful save. The first run sets the enabled states for
// the loaded values, since toggled is not emitted for a box whose state stays the same.
void CCheckPage::AfterExchange(SettingsDraft& draft) {
    ApplyEnableRules();
    // Without the date check there is no Modified view to show.
    if (draft.Int(&A::CheckDateTimes) == 0 && app_.FilterMode == view::Modified) {
        // Goes straight to the application and not through the draft, so it takes effect without
        // the write-back. The callback tells the owner of the notebook, and may be empty.
        app_.FilterMode = view::Different;
        if (viewChanged_) {
            viewChanged_();
        }
    }
}

// Comparitors, Confirmations, Editor

CComparitorPage::CComparitorPage(QWidget* parent) : CSettingsPage("Comparitors", parent) {
    // Browse is asked for on the two path fields only; the options are free text passed along with
    // the program.
    QVBoxLayout* page = PageLayout(this);
    AddEdit(page, 8150, "Compare program 1 path/file:", &A::ComparitorProgram, true);
    AddEdit(page, 8152, "Compare program 1 options:", &A::ComparitorProgramOptions);
    page->addSpacing(12);
    AddEdit(page, 8154, "Compare program 2 path/file:", &A::ComparitorProgram2, true);
    AddEdit(page, 8156, "Compare program 2 options:", &A::ComparitorProgram2Options);
}

CConfirmPage::CConfirmPage(QWidget* parent) : CSettingsPage("Confirmations", parent) {
    // The last two checks choose what happens to files and are not questions to the user, but they
    // share a step of the apply table with the confirmations.
    QVBoxLayout* page = PageLayout(this);
    AddCheck(page, 8620, "Confirm on Copy", &A::ConfirmCopy);
    AddCheck(page, 8622, "Confirm on Move", &A::ConfirmMove);
    AddCheck(page, 8624, "Confirm on Delete", &A::ConfirmDelete);
    AddCheck(page, 8626, "Confirm on 'Esc' cancel/Abort", &A::ConfirmEsc);
    AddCheck(page, 8628, "Confirm on Exit", &A::ConfirmExit);
    AddCheck(page, 8630, "Delete to the trash", &A::DeleteToTrash);
    AddCheck(page, 8632, "Keep files a plan replaces in the trash", &A::KeepReplacedInTrash);
}

CEditorPage::CEditorPage(QWidget* parent) : CSettingsPage("Editor", parent) {
    QVBoxLayout* page = PageLayout(this);
    AddEdit(page, 8140, "Editor path/file:", &A::EditorProgram, true);
    AddEdit(page, 8142, "Editor options:", &A::EditorProgramOptions);
}

// File lists colors/fonts

struct CFilesColorsPage::SampleDef {
    // Object name of the sample, and also what ShowSamples goes by to tell an outcome sample from
    // the others.
    int control;
    const char* text;
    settings::ColorField textSetting;       // null: the sample shows a list background
    settings::ColorField backgroundSetting; // the text background, or the list background
    int textButton;
    int backgroundButton;
    int fontButton; // 0: none
};

namespace {
// Named because code besides the tables uses them: the two Details samples also show the list
// fonts, and samples numbered from kFirstOutcomeSample on are drawn through outcome::Drawn. A new
// sample that is not an outcome needs a number below that one.
constexpr int kLeftListBackground = 8686;
constexpr int kLeftDetails = 8687;
constexpr int kRightListBackground = 8688;
constexpr int kRightDetails = 8689;
constexpr int kFirstOutcomeSample = 8690;
} // namespace

// Keeps a reference to the draft, which must outlive the page. No bindings are added here, so Load
// and Save have nothing to move; a choice enters the draft at once, and giving it up means
// discarding the draft.
CFilesColorsPage::CFilesColorsPage(SettingsDraft& draft, SettingsChoosers choosers, QWidget* parent)
    : CSettingsPage("File lists colors/fonts", parent), draft_(draft),
      choosers_(std::move(choosers)) {
    // The definitions are static because samples_ keeps pointers to them for as long as the page
    // lives; as locals they would be gone once the constructor returned.
    static const SampleDef kSelect = {
        8685, "Select", &A::ClrSelectedFilesText, &A::ClrSelectedFilesTextBk, 8658, 8659, 0};
    // First index is the side, second the row in its group: the list background with the Font
    // button, then the Details sample with the text colours.
    static const SampleDef kSides[2][2] = {
        {{kLeftListBackground, "", nullptr, &A::ClrLeftFilesBk, 0, 8660, 8678},
         {kLeftDetails, "Details", &A::ClrLeftFilesText, &A::ClrLeftFilesTextBk, 8661, 8662, 0}},
        {{kRightListBackground, "", nullptr, &A::ClrRightFilesBk, 0, 8663, 8679},
         {kRightDetails, "Details", &A::ClrRightFilesText, &A::ClrRightFilesTextBk, 8664, 8665, 0}},
    };
    static const SampleDef kOutcomes[] = {
        {8690, "Newer", &A::ClrNewerFilesText, &A::ClrNewerFilesTextBk, 8666, 8667, 0},
        {8691, "Older", &A::ClrOlderFilesText, &A::ClrOlderFilesTextBk, 8668, 8669, 0},
        {8692, "Larger", &A::ClrLargerFilesText, &A::ClrLargerFilesTextBk, 8670, 8671, 0},
        {8693, "Smaller", &A::ClrSmallerFilesText, &A::ClrSmallerFilesTextBk, 8672, 8673, 0},
        {8694, "Attrs", &A::ClrAttrsDiffFilesText, &A::ClrAttrsDiffFilesTextBk, 8674, 8675, 0},
        {8695, "Bytes", &A::ClrBytesDiffFilesText, &A::ClrBytesDiffFilesTextBk, 8676, 8677, 0},
        {8696, "Moved", &A::ClrMovedFilesText, &A::ClrMovedFilesTextBk, 8680, 8681, 0},
        {8698, "Name", &A::ClrNameDiffFilesText, &A::ClrNameDiffFilesTextBk, 8682, 8683, 0},
    };

    auto* columns = new QHBoxLayout(this);
    auto* leftColumn = new QVBoxLayout;
    // In a group without a title, so that its buttons line up with those of the side groups.
    auto* selectGroup = new QGroupBox(this);
    selectGroup->setFlat(true);
    auto* selectGrid = new QGridLayout(selectGroup);
    AddSample(selectGrid, 0, kSelect);
    leftColumn->addWidget(selectGroup);
    const char* sideTitles[2] = {"Left", "Right"};
    for (int side = 0; side < 2; ++side) {
        auto* group = new QGroupBox(Text(sideTitles[side]), this);
        auto* grid = new QGridLayout(group);
        AddSample(grid, 0, kSides[side][0]);
        AddSample(grid, 1, kSides[side][1]);
        leftColumn->addWidget(group);
    }
    leftColumn->addStretch();
    auto* outcomes = new QGridLayout;
    int row = 0;
    for (const SampleDef& def : kOutcomes) {
        AddSample(outcomes, row++, def);
    }
    // After the loop row is one past the last sample, here 8. Giving that empty row the stretch
    // keeps the samples together at the top.
    outcomes->setRowStretch(row, 1);
    columns->addLayout(leftColumn);
    columns->addSpacing(12);
    columns->addLayout(outcomes);
    // Needs every sample in place, as it looks up both Details labels by number.
    ShowSamples();
}

// Puts the sample in column 0, a Font or Text button in column 1 and the background button in
// column 2. Font and Text share a column, so a definition may have one of them but not both. The
// definition is kept by address and must outlive the page.
QWidget* CFilesColorsPage::AddSample(QGridLayout* grid, int row, const SampleDef& def) {
    auto* sample = Named(new QLabel(Text(def.text), this), def.control);
    sample->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A label does not paint its own background by default; without this the Window colour set in
    // ShowSamples would not be seen.
    sample->setAutoFillBackground(true);
    sample->setAlignment(Qt::AlignCenter);
    // Twice the width of "Details" for every sample, so that the columns match and the sample
    // without text does not collapse.
    sample->setMinimumWidth(sample->fontMetrics().horizontalAdvance(QStringLiteral("Details")) * 2);
    samples_.push_back({sample, &def});
    grid->addWidget(sample, row, 0);
    const auto addButton = [&](int control, const char* text, int column) {
        auto* button = Named(new QPushButton(Text(text), this), control);
        grid->addWidget(button, row, column);
        return button;
    };
    if (def.fontButton != 0) {
        // The definition carries no side, so it is told from the number of the left Font button;
        // another font button would count as right.
        const Side side = def.fontButton == 8678 ? Side::Left : Side::Right;
        connect(addButton(def.fontButton, "Font", 1), &QPushButton::clicked, this,
                [this, side] { ChooseFont(side); });
    }
    if (def.textSetting != nullptr) {
        // Copies the member pointer into the handler, which then does not depend on the definition
        // passed in.
        connect(addButton(def.textButton, "Text", 1), &QPushButton::clicked, this,
                [this, setting = def.textSetting] { ChooseColor(setting); });
    }
    connect(addButton(def.backgroundButton, "Backgnd", 2), &QPushButton::clicked, this,
            [this, setting = def.backgroundSetting] { ChooseColor(setting); });
    return sample;
}

// Gives null for a number without a label. ShowSamples uses the result unchecked, so the two
// Details samples must stay on the page.
QLabel* CFilesColorsPage::Sample(int control) const {
    return findChild<QLabel*>(QString::number(control));
}

// The reference leads into the draft, so the assignment below is the whole of the change. After it
// all samples are drawn again, because one colour may appear in more than one place.
void CFilesColorsPage::ChooseColor(settings::ColorField setting) {
    platform::ColorRef& color = draft_.Color(setting);
    if (color == kNoColor || !choosers_.color) {
        return;
    }
    if (const auto chosen = choosers_.color(color, this)) {
        color = *chosen;
        ShowSamples();
    }
}

// Unlike a colour, a font has no "not set" value that blocks the button; the dialog opens with
// whatever the draft holds.
void CFilesColorsPage::ChooseFont(Side side) {
    platform::LogFont& font =
        draft_.Font(side == Side::Left ? &A::FntLeftFiles : &A::FntRightFiles);
    if (!choosers_.font) {
        return;
    }
    if (const auto chosen = choosers_.font(font, this)) {
        font = *chosen;
        ShowSamples();
    }
}

// Draws each sample from the draft and not from the application, so choices not yet applied are
// visible. Any code that changes a colour or font in the draft has to call this.
void CFilesColorsPage::ShowSamples() {
    for (const auto& [sample, def] : samples_) {
        QPalette palette = sample->palette();
        // The 0 for the text is a placeholder; it is replaced when there is a text setting and
        // otherwise not drawn.
        outcome::ColorPair shown{0, draft_.Color(def->backgroundSetting)};
        if (def->textSetting != nullptr) {
            shown.text = draft_.Color(def->textSetting);
        }
        // The outcome samples show what the lists will draw: a default colour made readable.
        if (def->control >= kFirstOutcomeSample) {
            shown = outcome::Drawn(def->textSetting, def->backgroundSetting, shown);
        }
        // A label fills itself with the Window role and writes with WindowText, so these two
        // entries carry the pair. Working on a copy of the sample's own palette leaves its other
        // roles as they were.
        palette.setColor(QPalette::Window, platform::ToQColor(shown.background));
        if (def->textSetting != nullptr) {
            palette.setColor(QPalette::WindowText, platform::ToQColor(shown.text));
        }
        sample->setPalette(palette);
    }
    const std::pair<int, settings::FontField> details[] = {{kLeftDetails, &A::FntLeftFiles},
                                                           {kRightDetails, &A::FntRightFiles}};
    for (const auto& [control, setting] : details) {
        const platform::LogFont& font = draft_.Font(setting);
        // An empty face name means no font was chosen, and the sample then takes the font of the
        // page. Setting it explicitly also undoes a font shown earlier.
        Sample(control)->setFont(font.faceName.empty() ? this->font() : platform::ToQFont(font));
    }
}

// Filters, Mark/Clear, Miscellaneous, Run programs

CFiltersPage::CFiltersPage(QWidget* parent) : CSettingsPage("Filters", parent) {
    QVBoxLayout* page = PageLayout(this);
    AddEdit(page, 8042, "Include masks:", &A::IncludeMasks);
    AddEdit(page, 8044, "Exclude masks:", &A::ExcludeMasks);
    AddCheck(page, 8050, "Follow linked folders", &A::FollowLinkedFolders);
    page->addSpacing(12);
    auto* listRow = new QVBoxLayout;
    // The disabled field keeps its binding, so Save writes back the text that Load put there and
    // the setting does not change.
    QLineEdit* list = AddEdit(listRow, 8048, "Include-list file name:", &A::IncludeList);
    auto* find = Named(new QPushButton(QStringLiteral("Find..."), this), 8046);
    listRow->addWidget(find, 0, Qt::AlignLeft);
    page->addLayout(listRow);
    // Shown so that the user knows it is there; it is set elsewhere, not here.
    list->setEnabled(false);
    find->setEnabled(false);
}

CMarkClearPage::CMarkClearPage(QWidget* parent) : CSettingsPage("Mark/Clear", parent) {
    // The stored values follow from the order of the buttons: 0 is left and 1 is right in both
    // groups, and 2 is both, which the second group alone offers.
    QVBoxLayout* page = PageLayout(this);
    AddRadioGroup(page, "F2/button marks all in:", {{8100, "Left"}, {8101, "Right"}},
                  &A::MarkAllOn);
    AddRadioGroup(page,
                  "F3/button clears all in:", {{8120, "Left"}, {8121, "Right"}, {8122, "Both"}},
                  &A::ClearAllOn);
}

CMiscPage::CMiscPage(QWidget* parent) : CSettingsPage("Miscellaneous", parent) {
    QVBoxLayout* page = PageLayout(this);
    AddCheck(page, 8580, "Ignore target File Attributes", &A::IgnoreFileAttributes);
    AddCheck(page, 8582, "Move does Copy/Delete", &A::MoveIsCopyDelete);
    AddCheck(page, 8584, "Disable automatic Refresh", &A::DisableAutoRefresh);
}

CRunProgramPage::CRunProgramPage(QWidget* parent) : CSettingsPage("Run programs", parent) {
    // The two programs have the same three settings each, kept apart by field; the check between
    // path and options applies to its own program.
    QVBoxLayout* page = PageLayout(this);
    AddEdit(page, 8260, "Run program 1 path/file:", &A::RunProgram, true);
    AddCheck(page, 8262, "Use current generating .cmd", &A::RunProgramUseGenCmd);
    AddEdit(page, 8264, "Run program 1 options:", &A::RunProgramOptions);
    page->addSpacing(12);
    AddEdit(page, 8266, "Run program 2 path/file:", &A::RunProgram2, true);
    AddCheck(page, 8268, "Use current generating .cmd", &A::RunProgram2UseGenCmd);
    AddEdit(page, 8270, "Run program 2 options:", &A::RunProgram2Options);
}

// Show, Startup

CShowPage::CShowPage(QWidget* parent) : CSettingsPage("Show", parent) {
    QVBoxLayout* page = PageLayout(this);
    auto* progressRow = new QHBoxLayout;
    // The box goes into a row of its own with the interval field, so that its text reads on into
    // the number.
    showProgress_ =
        AddCheck(progressRow, 8442, "Show Progress dialog; update interval: ", &A::ShowProgress);
    interval_ = Named(new QLineEdit(this), 8443);
    interval_->setMaximumWidth(interval_->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 8);
    interval_->setAlignment(Qt::AlignRight);
    progressRow->addWidget(interval_);
    progressRow->addStretch();
    page->addLayout(progressRow);
    BindNumber(interval_, &A::ShowProgressInterval, 0, kMaxInterval);
    AddCheck(page, 8444, "Show file list activity", &A::ShowActivity);
    AddCheck(page, 8446, "Highlight 'identical' files", &A::HilightIdentical);
    AddCheck(page, 8448, "Indicate {a}rchived files", &A::IndicateArchived);
    AddCheck(page, 8040, "Include Hidden/&System files", &A::IncludeHidSys);
    // Stored as 0 for accessed, 1 for created and 2 for modified. A change here also makes the
    // write-back set the titles of the date columns.
    AddRadioGroup(page, "Use Date/times last",
                  {{8070, "Accessed"}, {8071, "Created"}, {8072, "Modified"}}, &A::UseDateTimeType);
    // Follows clicks while the page is open; the state after a load is set by AfterExchange.
    connect(showProgress_, &QCheckBox::toggled, interval_, &QLineEdit::setEnabled);
}

// Needed beside the connection above: when the box is already clear and the stored value is 0,
// loading emits no toggled signal and the field would stay enabled.
void CShowPage::AfterExchange(SettingsDraft&) {
    interval_->setEnabled(showProgress_->isChecked());
}

CStartupPage::CStartupPage(QWidget* parent) : CSettingsPage("Startup", parent) {
    // None of these three asks for a refresh or another effect when written, as they concern the
    // start of the program.
    QVBoxLayout* page = PageLayout(this);
    AddCheck(page, 8420, "Display Logo at start", &A::DisplayLogo);
    AddCheck(page, 8424, "Include Subdirectories at start", &A::IncludeSubdirsAtStart);
    AddCheck(page, 8426, "Include Network Drives at start", &A::IncludeNetworkAtStart);
}

CSnapshotPage::CSnapshotPage(QWidget* parent) : CSettingsPage("Snapshots", parent) {
    QVBoxLayout* page = PageLayout(this);
    AddCheck(page, 8600, "Save content hashes (SHA-256) in snapshots", &A::SnapshotHashes);
    // The cache is opened once, at start, with its bound: a new bound waits for the next start.
    auto* caption =
        new QLabel(QStringLiteral("Most hashes kept in the cache (0: no cache; from the next "
                                  "start):"),
                   this);
    auto* rows = Named(new QLineEdit(this), 8602);
    caption->setBuddy(rows);
    rows->setMaximumWidth(rows->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 12);
    rows->setAlignment(Qt::AlignRight);
    auto* rowsRow = new QHBoxLayout;
    rowsRow->addWidget(caption);
    rowsRow->addWidget(rows);
    rowsRow->addStretch();
    page->addLayout(rowsRow);
    // 0 is inside the allowed range because it has a meaning of its own here, as the caption says.
    // An empty field does not count as 0 and is refused.
    BindNumber(rows, &A::HashCacheRows, 0, kMaxHashCacheRows);
}
