#pragma once
// The pages of the settings notebook. Each page shows the controls of its tab and exchanges
// them with the notebook's draft (SettingsDraft): Load when the notebook opens, Save when the
// page is left or the notebook confirmed. A page's rules (what a check box enables, the
// interval's range) run at the end of every exchange. Controls are named by their numbers
// (objectName "8062"), so that the frame's help and the tests find them.
//
// Error contract: Save answers false, after telling the user with a message box and putting
// the focus on the field, when a field holds a value the setting cannot take; the draft then
// keeps its earlier value for that field. Nothing else fails. User-interface thread only.

#include "dialogs/SettingsDraft.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The colour and font choosers of the colours page. The defaults are Qt's own dialogs; tests
// put in their answers.
struct SettingsChoosers {
    // The chosen colour, or nothing when the user cancelled.
    std::function<std::optional<platform::ColorRef>(platform::ColorRef initial, QWidget* parent)>
        color;
    // The chosen font description (a copy of `initial` with what the user changed).
    std::function<std::optional<platform::LogFont>(const platform::LogFont& initial,
                                                   QWidget* parent)>
        font;
};
SettingsChoosers DefaultSettingsChoosers();

class CSettingsPage : public QWidget {
    Q_OBJECT
public:
    CSettingsPage(const char* title, QWidget* parent);
    QString title() const { return title_; }

    void Load(SettingsDraft& draft);
    bool Save(SettingsDraft& draft);

protected:
    // Runs at the end of every exchange.
    virtual void AfterExchange(SettingsDraft&) {}

    QCheckBox* AddCheck(QBoxLayout* layout, int control, const char* text,
                        settings::IntField setting);
    // A label over an edit; with `browse`, a button beside it that asks for a program file.
    QLineEdit* AddEdit(QBoxLayout* layout, int control, const char* label,
                       settings::StringField setting, bool browse = false);
    struct RadioText {
        int control;
        const char* text;
    };
    // A group box of radio buttons whose index (template order) is the setting's value.
    QButtonGroup* AddRadioGroup(QBoxLayout* layout, const char* title,
                                std::initializer_list<RadioText> buttons,
                                settings::IntField setting);
    // A whole number from `min` to `max` in `edit`.
    void BindNumber(QLineEdit* edit, settings::IntField setting, int min, int max);
    // A control of the page's own making: `save` answers false to keep the page open.
    void AddBinding(std::function<void(SettingsDraft&)> load,
                    std::function<bool(SettingsDraft&)> save);

private:
    struct Binding {
        std::function<void(SettingsDraft&)> load;
        std::function<bool(SettingsDraft&)> save;
    };
    QString title_;
    std::vector<Binding> bindings_;
};

class CCheckPage : public CSettingsPage {
    Q_OBJECT
public:
    // `app` for the view rule: with Date/times off the Modified view becomes Different at once
    // (also when the notebook is then cancelled); `viewChanged` is told.
    CCheckPage(AppState& app, std::function<void()> viewChanged, QWidget* parent = nullptr);

protected:
    void AfterExchange(SettingsDraft& draft) override;

private:
    void ApplyEnableRules();
    AppState& app_;
    std::function<void()> viewChanged_;
    QCheckBox* sizes_ = nullptr;
    QCheckBox* ignoreCtrlZ_ = nullptr;
    QCheckBox* dateTimes_ = nullptr;
    QCheckBox* ignore2Sec_ = nullptr;
    void AddDifferenceRules(QVBoxLayout* page, QVBoxLayout* file);
    QCheckBox* byteByByte_ = nullptr;
    QCheckBox* bytesWin_ = nullptr;
    QCheckBox* dirDateTimes_ = nullptr;
    QLineEdit* timeShift_ = nullptr;
};

class CComparitorPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CComparitorPage(QWidget* parent = nullptr);
};

class CConfirmPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CConfirmPage(QWidget* parent = nullptr);
};

class CEditorPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CEditorPage(QWidget* parent = nullptr);
};

// Edits the draft's colours and fonts directly when a chooser answers; its samples show them.
class CFilesColorsPage : public CSettingsPage {
    Q_OBJECT
public:
    CFilesColorsPage(SettingsDraft& draft, SettingsChoosers choosers, QWidget* parent = nullptr);
    // The sample of a number (8685 to 8695), or null.
    QLabel* Sample(int control) const;

private:
    struct SampleDef;
    QWidget* AddSample(QGridLayout* grid, int row, const SampleDef& def);
    void ChooseColor(settings::ColorField setting);
    void ChooseFont(Side side);
    void ShowSamples();

    SettingsDraft& draft_;
    SettingsChoosers choosers_;
    // Each colour sample with the settings it shows.
    std::vector<std::pair<QLabel*, const SampleDef*>> samples_;
};

class CFiltersPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CFiltersPage(QWidget* parent = nullptr);
};

class CMarkClearPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CMarkClearPage(QWidget* parent = nullptr);
};

class CMiscPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CMiscPage(QWidget* parent = nullptr);
};

class CRunProgramPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CRunProgramPage(QWidget* parent = nullptr);
};

class CShowPage : public CSettingsPage {
    Q_OBJECT
public:
    static constexpr int kMaxInterval = 10000;
    explicit CShowPage(QWidget* parent = nullptr);

protected:
    void AfterExchange(SettingsDraft& draft) override;

private:
    QCheckBox* showProgress_ = nullptr;
    QLineEdit* interval_ = nullptr;
};

class CStartupPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CStartupPage(QWidget* parent = nullptr);
};

class CSnapshotPage : public CSettingsPage {
    Q_OBJECT
public:
    explicit CSnapshotPage(QWidget* parent = nullptr);
    // What the field takes: nine digits.
    static constexpr int kMaxHashCacheRows = 999999999;
};
