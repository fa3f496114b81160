#pragma once
// The values the settings notebook edits: a copy of every stored general setting, taken from
// the application when the notebook opens, and the write-back that stores in the application,
// writes to the profile and puts into effect every value that differs, in the fixed order of
// the apply table.
//
// Values are named by the settings table's own rows, through the field each row stores
// (settings::SettingOf), so that a setting the table does not hold does not compile.
//
// Error contract: nothing fails; a field without a row in the table is a programming error
// (asserted), and profile writes are not checked. User-interface thread.

#include "core/Settings.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"
#include "state/AppState.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What needs the frame or the lists when values were written. Any may be empty.
struct SettingsEffects {
    // The side's list takes its font and colours from the settings again.
    std::function<void(Side)> applyListLook;
    // Both lists set their date column's title from UseDateTimeType.
    std::function<void()> setDateColumnTitles;
    // Runs the Refresh command once; when empty, UWM_REFRESH is posted to the main window.
    std::function<void()> refresh;
    // The view (FilterMode) was changed by the notebook itself (the Check page's rule).
    std::function<void()> viewChanged;
};

class SettingsDraft {
public:
    using Value = std::variant<int, std::string, platform::ColorRef, platform::LogFont>;

    explicit SettingsDraft(const AppState& app);

    int& Int(settings::IntField field);
    std::string& Text(settings::StringField field);
    platform::ColorRef& Color(settings::ColorField field);
    platform::LogFont& Font(settings::FontField field);

    const Value& Get(const settings::SettingDef& def) const;

private:
    Value& At(const settings::SettingDef& def);
    std::vector<Value> values_; // in the order of settings::SettingsTable()
};

// What the write-back did: the names written, in order, and whether it refreshed.
struct SettingsApplied {
    std::vector<std::string> written;
    bool refreshed = false;
};

// Stores, writes and puts into effect every value of `draft` that differs from `app`:
// numbers compared as 32-bit values, texts exactly, fonts field by field. The refresh runs
// once at the end when any written value changes what the lists show.
SettingsApplied ApplySettingsDraft(AppState& app, const SettingsDraft& draft,
                                   const SettingsEffects& effects);
