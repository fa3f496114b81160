/*
 * Keeps one table that ties each stored name to an AppState field and its default, and does all
 * reading, writing and looking up through it. The field is a pointer to member, so a row belongs
 * to no particular AppState; the object is supplied with each call. A row's kind is a variant, and
 * visiting it with Reader or Writer picks the conversion for that type. Lookups go through the
 * table from the front, by name or by field. A new setting therefore needs a field in AppState and
 * a row here, and no further reading or writing code unless its type is new.
 */
#include "core/Settings.h"

#include "core/FontText.h"
#include "platform/Profile.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace settings {
namespace {

using A = AppState;
using platform::Rgb;
using platform::SysColor;

// These four helpers give each row the right variant alternative, so that the table reads as plain
// columns.
constexpr IntSetting Int(IntField field, int value) {
    return {field, value};
}
// Only the pointer is kept, so the default has to outlive the table; a string literal does.
constexpr StringSetting Str(StringField field, const char* value = "") {
    return {field, value};
}
// Keeps the name of the system colour, not its value: the value is looked up in DefaultColor each
// time, which lets the default follow the palette.
constexpr ColorSetting Sys(ColorField field, SysColor color) {
    return {field, color};
}
// The FixedColor wrapper keeps a plain colour number distinct from a SysColor inside the variant.
constexpr ColorSetting Fixed(ColorField field, platform::ColorRef color) {
    return {field, FixedColor{color}};
}

// In the order in which LoadSettings reads them.
const std::array<SettingDef, 96> kTable = {{
    {11056, "UsageCounter", Int(&A::UsageCounter, 0)},
    {11058, "OperationsCounter", Int(&A::OperationsCounter, 0)},
    {11059, "LeftDir", Str(&A::LeftDir)},
    {11061, "RightDir", Str(&A::RightDir)},
    {11062, "FilterMode", Int(&A::FilterMode, 6016)},
    {11082, "SortMode", Int(&A::SortMode, 8289)},
    {11083, "SortDirection", Int(&A::SortDirection, 0)},

    {15008, "ClrSelectedDriveText", Sys(&A::ClrSelectedDriveText, SysColor::HighlightText)},
    {15009, "ClrSelectedDriveTextBk", Sys(&A::ClrSelectedDriveTextBk, SysColor::Highlight)},
    {15010, "ClrLeftDriveBk", Sys(&A::ClrLeftDriveBk, SysColor::Window)},
    {15011, "ClrLeftDriveText", Sys(&A::ClrLeftDriveText, SysColor::WindowText)},
    {15012, "ClrLeftDriveTextBk", Sys(&A::ClrLeftDriveTextBk, SysColor::Window)},
    {15013, "ClrRightDriveBk", Sys(&A::ClrRightDriveBk, SysColor::Window)},
    {15014, "ClrRightDriveText", Sys(&A::ClrRightDriveText, SysColor::WindowText)},
    {15015, "ClrRightDriveTextBk", Sys(&A::ClrRightDriveTextBk, SysColor::Window)},
    {15024, "ClrSelectedFilesText", Sys(&A::ClrSelectedFilesText, SysColor::HighlightText)},
    {15025, "ClrSelectedFilesTextBk", Sys(&A::ClrSelectedFilesTextBk, SysColor::Highlight)},
    {15026, "ClrLeftFilesBk", Sys(&A::ClrLeftFilesBk, SysColor::Window)},
    {15027, "ClrLeftFilesText", Sys(&A::ClrLeftFilesText, SysColor::WindowText)},
    {15028, "ClrLeftFilesTextBk", Sys(&A::ClrLeftFilesTextBk, SysColor::Window)},
    {15029, "ClrRightFilesBk", Sys(&A::ClrRightFilesBk, SysColor::Window)},
    {15030, "ClrRightFilesText", Sys(&A::ClrRightFilesText, SysColor::WindowText)},
    {15031, "ClrRightFilesTextBk", Sys(&A::ClrRightFilesTextBk, SysColor::Window)},
    {15040, "ClrNewerFilesText", Fixed(&A::ClrNewerFilesText, Rgb(0, 0, 255))},
    {15041, "ClrNewerFilesTextBk", Fixed(&A::ClrNewerFilesTextBk, Rgb(192, 192, 192))},
    {15042, "ClrOlderFilesText", Sys(&A::ClrOlderFilesText, SysColor::WindowText)},
    {15043, "ClrOlderFilesTextBk", Sys(&A::ClrOlderFilesTextBk, SysColor::Window)},
    {15044, "ClrLargerFilesText", Fixed(&A::ClrLargerFilesText, Rgb(0, 255, 0))},
    {15045, "ClrLargerFilesTextBk", Fixed(&A::ClrLargerFilesTextBk, Rgb(192, 192, 192))},
    {15046, "ClrSmallerFilesText", Sys(&A::ClrSmallerFilesText, SysColor::WindowText)},
    {15047, "ClrSmallerFilesTextBk", Sys(&A::ClrSmallerFilesTextBk, SysColor::Window)},
    {15048, "ClrAttrsDiffFilesText", Fixed(&A::ClrAttrsDiffFilesText, Rgb(0, 0, 127))},
    {15049, "ClrAttrsDiffFilesTextBk", Sys(&A::ClrAttrsDiffFilesTextBk, SysColor::Window)},
    {15050, "ClrBytesDiffFilesText", Fixed(&A::ClrBytesDiffFilesText, Rgb(0, 127, 0))},
    {15051, "ClrBytesDiffFilesTextBk", Sys(&A::ClrBytesDiffFilesTextBk, SysColor::Window)},

    {15052, "FntLeftFiles", FontSetting{&A::FntLeftFiles}},
    {15053, "FntRightFiles", FontSetting{&A::FntRightFiles}},

    {14112, "CheckFileAttributes", Int(&A::CheckFileAttributes, 1)},
    {14113, "CheckByteByByte", Int(&A::CheckByteByByte, 0)},
    {14114, "CheckDateTimes", Int(&A::CheckDateTimes, 1)},
    {14119, "CheckDirAttributes", Int(&A::CheckDirAttributes, 0)},
    {14115, "CheckDirDateTimes", Int(&A::CheckDirDateTimes, 0)},
    {14116, "CheckFileSizes", Int(&A::CheckFileSizes, 1)},
    {14117, "CheckIgnoreCtrlZ", Int(&A::CheckIgnoreCtrlZ, 0)},
    {14118, "CheckIgnoreFatNtfs2Sec", Int(&A::CheckIgnoreFatNtfs2Sec, 1)},

    {14208, "ComparitorProgram", Str(&A::ComparitorProgram)},
    {14209, "ComparitorProgramOptions", Str(&A::ComparitorProgramOptions)},
    {14210, "ComparitorProgram2", Str(&A::ComparitorProgram2)},
    {14211, "ComparitorProgram2Options", Str(&A::ComparitorProgram2Options)},

    {14304, "ConfirmCopy", Int(&A::ConfirmCopy, 1)},
    {14305, "ConfirmDelete", Int(&A::ConfirmDelete, 1)},
    {14306, "ConfirmEsc", Int(&A::ConfirmEsc, 1)},
    {14307, "ConfirmExit", Int(&A::ConfirmExit, 1)},
    {14308, "ConfirmMove", Int(&A::ConfirmMove, 1)},
    {14309, "DeleteToTrash", Int(&A::DeleteToTrash, 1)},

    {14400, "EditorProgram", Str(&A::EditorProgram)},
    {14401, "EditorProgramOptions", Str(&A::EditorProgramOptions)},

    {14512, "IncludeMasks", Str(&A::IncludeMasks, "*.*")},
    {14513, "ExcludeMasks", Str(&A::ExcludeMasks)},
    {14514, "IncludeList", Str(&A::IncludeList)},
    {14515, "FollowLinkedFolders", Int(&A::FollowLinkedFolders, 1)},

    {14560, "MarkAllOn", Int(&A::MarkAllOn, 0)},
    {14561, "ClearAllOn", Int(&A::ClearAllOn, 0)},
    {14610, "DisableAutoRefresh", Int(&A::DisableAutoRefresh, 0)},
    {14608, "IgnoreFileAttributes", Int(&A::IgnoreFileAttributes, 1)},
    {14609, "MoveIsCopyDelete", Int(&A::MoveIsCopyDelete, 1)},
    {14800, "HilightIdentical", Int(&A::HilightIdentical, 0)},
    {14801, "IncludeHidSys", Int(&A::IncludeHidSys, 1)},
    {14802, "IndicateArchived", Int(&A::IndicateArchived, 0)},
    {14803, "ShowActivity", Int(&A::ShowActivity, 1)},
    {14804, "ShowProgress", Int(&A::ShowProgress, 1)},
    {14805, "ShowProgressInterval", Int(&A::ShowProgressInterval, 50)},
    {14806, "UseDateTimeType", Int(&A::UseDateTimeType, 2)},

    {14704, "RunProgram", Str(&A::RunProgram)},
    {14705, "RunProgramUseGenCmd", Int(&A::RunProgramUseGenCmd, 0)},
    {14706, "RunProgramOptions", Str(&A::RunProgramOptions)},
    {14707, "RunProgram2", Str(&A::RunProgram2)},
    {14708, "RunProgram2UseGenCmd", Int(&A::RunProgram2UseGenCmd, 0)},
    {14709, "RunProgram2Options", Str(&A::RunProgram2Options)},

    {14912, "DisplayLogo", Int(&A::DisplayLogo, 1)},
    {14913, "IncludeSubdirsAtStart", Int(&A::IncludeSubdirsAtStart, 0)},
    {14914, "IncludeNetworkAtStart", Int(&A::IncludeNetworkAtStart, 0)},

    {11063, "LeftDirHistory", Str(&A::LeftDirHistory)},
    {11064, "RightDirHistory", Str(&A::RightDirHistory)},
    {14310, "KeepReplacedInTrash", Int(&A::KeepReplacedInTrash, 1)},
    {14930, "SnapshotHashes", Int(&A::SnapshotHashes, 0)},
    {14120, "DetectMoves", Int(&A::DetectMoves, 0)},
    {15054, "ClrMovedFilesText", Fixed(&A::ClrMovedFilesText, Rgb(128, 0, 128))},
    {15055, "ClrMovedFilesTextBk", Sys(&A::ClrMovedFilesTextBk, SysColor::Window)},

    {14130, "IgnoreNameSpelling", Int(&A::IgnoreNameSpelling, 0)},
    {15056, "ClrNameDiffFilesText", Fixed(&A::ClrNameDiffFilesText, Rgb(128, 0, 128))},
    {15057, "ClrNameDiffFilesTextBk", Sys(&A::ClrNameDiffFilesTextBk, SysColor::Window)},
    {14931, "HashCacheRows", Int(&A::HashCacheRows, 1000000)},
    {14131, "TimeShiftHours", Str(&A::TimeShiftHours)},
    {14132, "EqualBytesIgnoreDates", Int(&A::EqualBytesIgnoreDates, 0)},
    {14133, "CheckPermissions", Int(&A::CheckPermissions, 0)},
}};

} // namespace

platform::ColorRef DefaultColor(const ColorSetting& setting) {
    // The variant has just two alternatives, so once FixedColor is ruled out the std::get below
    // finds a SysColor and does not throw.
    if (const auto* fixed = std::get_if<FixedColor>(&setting.defaultValue)) {
        return fixed->value;
    }
    return platform::GetSysColor(std::get<SysColor>(setting.defaultValue));
}

platform::ColorRef DefaultColorOf(ColorField field) {
    // The std::get cannot meet another kind, because the ColorField overload of SettingOf matches
    // only ColorSetting rows. For ClrNewerFilesTextBk this gives the fixed Rgb(192, 192, 192); for
    // ClrOlderFilesTextBk it gives the current window colour.
    return DefaultColor(std::get<ColorSetting>(SettingOf(field).kind));
}

namespace {

// Visitor that loads one row: the overload is chosen by the row's kind, and each assigns or fills
// just the field that row names. It holds references only, so it is made for a single visit and
// not kept.
struct Reader {
    AppState& app;
    const SettingDef& def;
    void operator()(const IntSetting& s) const {
        // The row's default goes along as the fallback, so for ShowProgressInterval the call
        // carries 50.
        app.*s.field = platform::GetProfileInt(Section, def.name, s.defaultValue);
    }
    void operator()(const StringSetting& s) const {
        app.*s.field = platform::GetProfileString(Section, def.name, s.defaultValue);
    }
    void operator()(const ColorSetting& s) const {
        // A colour is stored as a 32-bit number; its default follows the system scheme
        // at the moment the settings are read.
        const auto fallback = static_cast<int>(DefaultColor(s));
        // The cast back to ColorRef mirrors the cast to int in Writer; the two have to stay a pair
        // for a colour to survive being stored and read again.
        app.*s.field =
            static_cast<platform::ColorRef>(platform::GetProfileInt(Section, def.name, fallback));
    }
    void operator()(const FontSetting& s) const {
        // A font row carries no default, so none is passed. The parser receives the field itself
        // and works on it directly, unlike the other kinds, which assign a result.
        ParseFontText(platform::GetProfileString(Section, def.name), app.*s.field);
    }
};

// Counterpart of Reader, with the same names and section, so that what it stores is found again.
// It writes the field's value even when that equals the default; leaving out unchanged settings is
// up to the caller.
struct Writer {
    const AppState& app;
    const SettingDef& def;
    void operator()(const IntSetting& s) const {
        platform::WriteProfileInt(Section, def.name, app.*s.field);
    }
    void operator()(const StringSetting& s) const {
        platform::WriteProfileString(Section, def.name, app.*s.field);
    }
    void operator()(const ColorSetting& s) const {
        // What is stored is the colour number itself. A colour that came from a system default
        // loses its tie to the palette once it has been written.
        platform::WriteProfileInt(Section, def.name, static_cast<int>(app.*s.field));
    }
    void operator()(const FontSetting& s) const {
        const platform::LogFont& font = app.*s.field;
        // A font without a face name is stored as an empty string instead of being formatted, so
        // an unset font stays recognisable as unset in the stored text.
        platform::WriteProfileString(Section, def.name,
                                     font.faceName.empty() ? std::string() : FormatFontText(font));
    }
};

} // namespace

std::span<const SettingDef> SettingsTable() {
    // The span refers to the static table and copies nothing; its rows stay valid for the whole
    // run and keep the reading order.
    return kTable;
}

const SettingDef* FindSetting(std::string_view name) {
    // Compares whole names with case counted: "LeftDir" does not match "LeftDirHistory" or
    // "leftdir". The string_view on the left makes this a comparison of characters, not of
    // pointers.
    auto it = std::find_if(kTable.begin(), kTable.end(),
                           [name](const SettingDef& def) { return name == def.name; });
    // Returns null for an unknown name, so callers must test the result. Otherwise the pointer
    // leads into the static table and is never to be freed.
    return it == kTable.end() ? nullptr : &*it;
}

namespace {

// Finds a row by its member pointer. Kind has to be the setting type whose field has type Field,
// or the comparison does not compile. Should two rows name the same field, the earlier one is
// returned.
template <typename Kind, typename Field> const SettingDef& RowOfField(Field field) {
    // Declared as auto*, which relies on the array's iterator being a plain pointer.
    const auto* row = std::find_if(kTable.begin(), kTable.end(), [field](const SettingDef& def) {
        const auto* kind = std::get_if<Kind>(&def.kind);
        // The kind is tested first: rows of other types yield null from get_if and are passed over
        // without touching their field.
        return kind != nullptr && kind->field == field;
    });
    // A field must have its row in kTable before code asks for it by field. The assert reports a
    // forgotten row in builds that keep asserts; the reference returned below depends on the row
    // being there.
    assert(row != kTable.end());
    return *row;
}

} // namespace

// The type of the member pointer selects the overload at compile time, and with it the one kind of
// row that is searched. Thus &AppState::SortMode looks among the IntSetting rows only.
const SettingDef& SettingOf(IntField field) {
    return RowOfField<IntSetting>(field);
}
const SettingDef& SettingOf(StringField field) {
    return RowOfField<StringSetting>(field);
}
const SettingDef& SettingOf(ColorField field) {
    return RowOfField<ColorSetting>(field);
}
const SettingDef& SettingOf(FontField field) {
    return RowOfField<FontSetting>(field);
}

void ReadSetting(AppState& app, const SettingDef& def) {
    // The visitor is a temporary that lives until the visit ends, which is long enough for the
    // references it holds. A new alternative in SettingDef::kind does not compile until both
    // Reader and Writer can take it.
    std::visit(Reader{app, def}, def.kind);
}

void WriteSetting(const AppState& app, const SettingDef& def) {
    // Takes the application as const: writing a setting leaves every field as it was.
    std::visit(Writer{app, def}, def.kind);
}

} // namespace settings
