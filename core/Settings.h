#pragma once
// The stored settings: where they live, their names, types and defaults.
//
// Every general setting is a field of the application (AppState) with the name of its stored value;
// SettingsTable() lists them in the order LoadSettings reads them, so that the settings
// notebook can write back exactly the values that changed. The layout values are read and
// written by the windows they belong to, by the names below.

#include "platform/Colors.h"
#include "platform/Fonts.h"
#include "state/AppState.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace settings {

constexpr const char* Section = "Settings";
constexpr const char* Company = "Brenvale";

// Layout values: -1 (or absent) means that the window computes its own.
constexpr const char* WpFlags = "wp.flags";
constexpr const char* WpShowCmd = "wp.showCmd";
constexpr const char* WpLeft = "wp...left";
constexpr const char* WpTop = "wp...top";
constexpr const char* WpRight = "wp...right";
constexpr const char* WpBottom = "wp...bottom";
constexpr const char* LeftPaneWidth = "LeftPaneWidth";
constexpr const char* DrivePaneHeight = "DrivePaneHeight";
constexpr const char* LeftNameColumnWidth = "LeftNameColumnWidth";
constexpr const char* LeftSizeColumnWidth = "LeftSizeColumnWidth";
constexpr const char* LeftDateTimeColumnWidth = "LeftDateTimeColumnWidth";
constexpr const char* RightNameColumnWidth = "RightNameColumnWidth";
constexpr const char* RightSizeColumnWidth = "RightSizeColumnWidth";
constexpr const char* RightDateTimeColumnWidth = "RightDateTimeColumnWidth";
constexpr const char* StatsX = "StatsX";
constexpr const char* StatsY = "StatsY";
constexpr int Absent = -1;

struct FixedColor {
    platform::ColorRef value;
};

using IntField = int AppState::*;
using StringField = std::string AppState::*;
using ColorField = platform::ColorRef AppState::*;
using FontField = platform::LogFont AppState::*;

struct IntSetting {
    IntField field;
    int defaultValue;
};
struct StringSetting {
    StringField field;
    const char* defaultValue;
};
struct ColorSetting {
    ColorField field;
    std::variant<platform::SysColor, FixedColor> defaultValue;
};
struct FontSetting {
    FontField field;
};

struct SettingDef {
    int number; // the value's number in the string table
    const char* name;
    std::variant<IntSetting, StringSetting, ColorSetting, FontSetting> kind;
};

std::span<const SettingDef> SettingsTable();
const SettingDef* FindSetting(std::string_view name);
// The row of the setting stored in `field`: code names a setting by its field, so that a
// misspelt one does not compile. A field without a row is a programming error (asserted).
const SettingDef& SettingOf(IntField field);
const SettingDef& SettingOf(StringField field);
const SettingDef& SettingOf(ColorField field);
const SettingDef& SettingOf(FontField field);

// A colour setting's default: its fixed value, or the system colour as the palette has it now.
platform::ColorRef DefaultColor(const ColorSetting& setting);
platform::ColorRef DefaultColorOf(ColorField field);

// Reads one setting into its field.
void ReadSetting(AppState& app, const SettingDef& def);
// Writes one setting from its field (fonts in their stored text format).
void WriteSetting(const AppState& app, const SettingDef& def);

} // namespace settings
