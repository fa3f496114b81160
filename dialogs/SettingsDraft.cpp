#include "dialogs/SettingsDraft.h"

#include "core/Settings.h"
#include "core/UserMessages.h"
#include "platform/Profile.h"

#include <array>
#include <cassert>
#include <optional>

namespace {

using settings::SettingDef;

enum class Effect { None, LeftLook, RightLook, HiddenSystemMask, DateColumnTitle };

struct ApplyStep {
    std::vector<const char*> names;
    bool refresh;
    Effect effect;
};

// The order in which changed values are stored, written and put into effect.
const std::vector<ApplyStep>& ApplyOrder() {
    static const std::vector<ApplyStep> steps = {
        {{"CheckFileAttributes", "CheckByteByByte", "CheckDateTimes", "CheckDirAttributes",
          "CheckDirDateTimes", "CheckFileSizes", "CheckIgnoreCtrlZ", "CheckIgnoreFatNtfs2Sec"},
         true,
         Effect::None},
        {{"ComparitorProgram", "ComparitorProgramOptions", "ComparitorProgram2",
          "ComparitorProgram2Options"},
         false,
         Effect::None},
        {{"ConfirmCopy", "ConfirmDelete", "ConfirmEsc", "ConfirmExit", "ConfirmMove"},
         false,
         Effect::None},
        // No page edits the drive colours; they are compared all the same.
        {{"ClrSelectedDriveText", "ClrSelectedDriveTextBk", "ClrLeftDriveBk", "ClrLeftDriveText",
          "ClrLeftDriveTextBk", "ClrRightDriveBk", "ClrRightDriveText", "ClrRightDriveTextBk"},
         true,
         Effect::None},
        {{"EditorProgram", "EditorProgramOptions"}, false, Effect::None},
        {{"ClrSelectedFilesText", "ClrSelectedFilesTextBk"}, true, Effect::None},
        {{"ClrLeftFilesBk"}, true, Effect::LeftLook},
        {{"FntLeftFiles"}, true, Effect::LeftLook},
        {{"ClrLeftFilesText", "ClrLeftFilesTextBk"}, true, Effect::LeftLook},
        {{"ClrRightFilesBk"}, true, Effect::RightLook},
        {{"FntRightFiles"}, true, Effect::RightLook},
        {{"ClrRightFilesText", "ClrRightFilesTextBk"}, true, Effect::RightLook},
        {{"ClrNewerFilesText", "ClrNewerFilesTextBk", "ClrOlderFilesText", "ClrOlderFilesTextBk",
          "ClrLargerFilesText", "ClrLargerFilesTextBk", "ClrSmallerFilesText",
          "ClrSmallerFilesTextBk", "ClrAttrsDiffFilesText", "ClrAttrsDiffFilesTextBk",
          "ClrBytesDiffFilesText", "ClrBytesDiffFilesTextBk"},
         true,
         Effect::None},
        {{"IncludeMasks", "ExcludeMasks", "IncludeList", "FollowLinkedFolders"},
         true,
         Effect::None},
        {{"MarkAllOn", "ClearAllOn"}, false, Effect::None},
        {{"DisableAutoRefresh", "IgnoreFileAttributes", "MoveIsCopyDelete"}, false, Effect::None},
        {{"RunProgram", "RunProgramUseGenCmd", "RunProgramOptions", "RunProgram2",
          "RunProgram2UseGenCmd", "RunProgram2Options"},
         false,
         Effect::None},
        {{"HilightIdentical"}, true, Effect::None},
        {{"IncludeHidSys"}, true, Effect::HiddenSystemMask},
        {{"IndicateArchived"}, true, Effect::None},
        {{"ShowActivity", "ShowProgress", "ShowProgressInterval"}, false, Effect::None},
        {{"UseDateTimeType"}, true, Effect::DateColumnTitle},
        {{"DisplayLogo", "IncludeSubdirsAtStart", "IncludeNetworkAtStart"}, false, Effect::None},
    };
    return steps;
}

constexpr std::uint32_t kHiddenSystemBits = 0x06;

struct Copier {
    const AppState& app;
    SettingsDraft::Value operator()(const settings::IntSetting& s) const { return app.*s.field; }
    SettingsDraft::Value operator()(const settings::StringSetting& s) const { return app.*s.field; }
    SettingsDraft::Value operator()(const settings::ColorSetting& s) const { return app.*s.field; }
    SettingsDraft::Value operator()(const settings::FontSetting& s) const { return app.*s.field; }
};

std::size_t IndexOf(std::string_view name) {
    const SettingDef* def = settings::FindSetting(name);
    assert(def != nullptr);
    return static_cast<std::size_t>(def - settings::SettingsTable().data());
}

} // namespace

namespace {

// Compares one draft value with its field and stores it there when it differs.
struct SettingsWriteBack {
    AppState& app;
    const SettingsDraft::Value& value;
    bool operator()(const settings::IntSetting& s) const {
        return Store(app.*s.field, std::get<int>(value));
    }
    bool operator()(const settings::StringSetting& s) const {
        return Store(app.*s.field, std::get<std::string>(value));
    }
    bool operator()(const settings::ColorSetting& s) const {
        return Store(app.*s.field, std::get<platform::ColorRef>(value));
    }
    bool operator()(const settings::FontSetting& s) const {
        return Store(app.*s.field, std::get<platform::LogFont>(value));
    }
    template <typename T> static bool Store(T& field, const T& draft) {
        if (field == draft) {
            return false;
        }
        field = draft;
        return true;
    }
};

} // namespace

SettingsDraft::SettingsDraft(const AppState& app) {
    for (const SettingDef& def : settings::SettingsTable()) {
        values_.push_back(std::visit(Copier{app}, def.kind));
    }
}

SettingsDraft::Value& SettingsDraft::At(std::string_view name) {
    return values_[IndexOf(name)];
}
const SettingsDraft::Value& SettingsDraft::Get(std::string_view name) const {
    return values_[IndexOf(name)];
}

int& SettingsDraft::Int(std::string_view name) {
    return std::get<int>(At(name));
}
std::string& SettingsDraft::Text(std::string_view name) {
    return std::get<std::string>(At(name));
}
platform::ColorRef& SettingsDraft::Color(std::string_view name) {
    return std::get<platform::ColorRef>(At(name));
}
platform::LogFont& SettingsDraft::Font(std::string_view name) {
    return std::get<platform::LogFont>(At(name));
}

SettingsApplied ApplySettingsDraft(AppState& app, const SettingsDraft& draft,
                                   const SettingsEffects& effects) {
    SettingsApplied applied;
    // The changed values are written in one rewrite of the settings file.
    std::optional<platform::ProfileBatch> batch(std::in_place);
    bool look[2] = {false, false};
    bool dateTitle = false;
    for (const ApplyStep& step : ApplyOrder()) {
        for (const char* name : step.names) {
            const SettingDef& def = *settings::FindSetting(name);
            if (!std::visit(SettingsWriteBack{app, draft.Get(name)}, def.kind)) {
                continue;
            }
            settings::WriteSetting(app, def);
            applied.written.emplace_back(name);
            applied.refreshed = applied.refreshed || step.refresh;
            switch (step.effect) {
            case Effect::LeftLook:
                look[0] = true;
                break;
            case Effect::RightLook:
                look[1] = true;
                break;
            case Effect::HiddenSystemMask:
                app.ScanAttributeMask = app.IncludeHidSys != 0
                                            ? app.ScanAttributeMask | kHiddenSystemBits
                                            : app.ScanAttributeMask & ~kHiddenSystemBits;
                break;
            case Effect::DateColumnTitle:
                dateTitle = true;
                break;
            case Effect::None:
                break;
            }
        }
    }
    batch.reset();
    if (effects.applyListLook) {
        if (look[0]) {
            effects.applyListLook(Side::Left);
        }
        if (look[1]) {
            effects.applyListLook(Side::Right);
        }
    }
    if (dateTitle && effects.setDateColumnTitles) {
        effects.setDateColumnTitles();
    }
    if (applied.refreshed) {
        if (effects.refresh) {
            effects.refresh();
        } else {
            platform::PostMessage(app.MainWnd, UWM_REFRESH);
        }
    }
    return applied;
}
