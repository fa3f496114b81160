#pragma once
// The settings notebook: a modal "Settings" dialog with one tab per page, OK and Cancel. It
// edits a copy of the settings (SettingsDraft); OK stores, writes and puts into effect every
// value that changed (ApplySettingsDraft) and refreshes both sides once when a change affects
// what the lists show. Cancel changes nothing, except that the Check page turns the Modified
// view into Different at once when the date check is off.
//
// A page is exchanged with the draft when the notebook opens and when it is left; a page whose
// field is refused keeps the notebook on it (Save, SettingsPages.h).
//
// Error contract: nothing fails; profile writes are not checked. User-interface thread only.

#include "dialogs/SettingsDraft.h"
#include "dialogs/SettingsPages.h"

#include <QDialog>
#include <vector>

class CKestrinApp;
class QTabWidget;

class CSettingsSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Settings";

    CSettingsSheet(CKestrinApp& app, SettingsEffects effects,
                   SettingsChoosers choosers = DefaultSettingsChoosers(),
                   QWidget* parent = nullptr);
    ~CSettingsSheet() override;

    QTabWidget* Tabs() const { return tabs_; }
    // A control of any page by its number.
    template <typename Widget> Widget* Control(int control) const {
        return findChild<Widget*>(QString::number(control));
    }
    // A screen narrower than the eleven tabs side by side gets a tab row that scrolls, and a
    // notebook no wider than the screen; a wider one shows every tab at once.
    void FitTabsTo(int screenWidth);
    // What the last OK wrote (empty before one).
    const SettingsApplied& Applied() const { return applied_; }

    void accept() override;

private:
    void OnTabChanged(int index);

    CKestrinApp& app_;
    SettingsEffects effects_;
    SettingsDraft draft_;
    QTabWidget* tabs_ = nullptr;
    std::vector<CSettingsPage*> pages_;
    int currentPage_ = 0;
    SettingsApplied applied_;
};

// Command 2202: runs the notebook modally over `parent`; answers whether OK was pressed.
bool RunSettingsSheet(CKestrinApp& app, QWidget* parent, SettingsEffects effects);
