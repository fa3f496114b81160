/*
 * Copies the stored general settings out of the application into an editable list and later writes
 * the differences back. The constructor walks the settings table and keeps one variant per row, in
 * table order, so a row's position finds its value. ApplySettingsDraft goes through the steps of
 * ApplyOrder, stores and writes what differs, and gathers the screen work that follows. That work
 * runs after the loop, so a dozen changed colours lead to a single refresh.
 */
#include "dialogs/SettingsDraft.h"

#include "core/Settings.h"
#include "platform/Profile.h"
#include "state/UserMessages.h"

#include <array>
#include <cassert>
#include <optional>

namespace {

using settings::SettingDef;

// Follow-up work a changed row asks for besides the refresh. HiddenSystemMask is carried out
// inside the loop; the looks and the date title raise a flag there and run once after it.
enum class Effect { None, LeftLook, RightLook, HiddenSystemMask, DateColumnTitle };

using A = AppState;

// The rows of a step share its refresh flag and effect, but each is compared by itself: one
// changed colour in a step of twelve writes one row.
struct ApplyStep {
    std::vector<const SettingDef*> rows;
    bool refresh;
    Effect effect;
};

// Turns member pointers into addresses of table rows. They must point into the settings table
// itself, since IndexOf later subtracts the table's start from them.
template <typename... Fields> std::vector<const SettingDef*> Rows(Fields... fields) {
    return {&settings::SettingOf(fields)...};
}

// The order in which changed values are stored, written and put into effect.
const std::vector<ApplyStep>& ApplyOrder() {
    // Built on the first call and kept for the rest of the run. A new setting has to be listed in
    // a step here too: the draft copies it from the table either way, but a row missing here is
    // not compared or written.
    static const std::vector<ApplyStep> steps = {
        {Rows(&A::CheckFileAttributes, &A::CheckByteByByte, &A::CheckDateTimes,
              &A::CheckDirAttributes, &A::CheckDirDateTimes, &A::CheckFileSizes,
              &A::CheckIgnoreCtrlZ, &A::CheckIgnoreFatNtfs2Sec),
         true, Effect::None},
        {Rows(&A::ComparitorProgram, &A::ComparitorProgramOptions, &A::ComparitorProgram2,
              &A::ComparitorProgram2Options),
         false, Effect::None},
        {Rows(&A::ConfirmCopy, &A::ConfirmDelete, &A::ConfirmEsc, &A::ConfirmExit, &A::ConfirmMove,
              &A::DeleteToTrash, &A::KeepReplacedInTrash),
         false, Effect::None},
        // No page edits the drive colours; they are compared all the same.
        {Rows(&A::ClrSelectedDriveText, &A::ClrSelectedDriveTextBk, &A::ClrLeftDriveBk,
              &A::ClrLeftDriveText, &A::ClrLeftDriveTextBk, &A::ClrRightDriveBk,
              &A::ClrRightDriveText, &A::ClrRightDriveTextBk),
         true, Effect::None},
        {Rows(&A::EditorProgram, &A::EditorProgramOptions), false, Effect::None},
        {Rows(&A::ClrSelectedFilesText, &A::ClrSelectedFilesTextBk), true, Effect::None},
        {Rows(&A::ClrLeftFilesBk), true, Effect::LeftLook},
        {Rows(&A::FntLeftFiles), true, Effect::LeftLook},
        {Rows(&A::ClrLeftFilesText, &A::ClrLeftFilesTextBk), true, Effect::LeftLook},
        {Rows(&A::ClrRightFilesBk), true, Effect::RightLook},
        {Rows(&A::FntRightFiles), true, Effect::RightLook},
        {Rows(&A::ClrRightFilesText, &A::ClrRightFilesTextBk), true, Effect::RightLook},
        {Rows(&A::ClrNewerFilesText, &A::ClrNewerFilesTextBk, &A::ClrOlderFilesText,
              &A::ClrOlderFilesTextBk, &A::ClrLargerFilesText, &A::ClrLargerFilesTextBk,
              &A::ClrSmallerFilesText, &A::ClrSmallerFilesTextBk, &A::ClrAttrsDiffFilesText,
              &A::ClrAttrsDiffFilesTextBk, &A::ClrBytesDiffFilesText, &A::ClrBytesDiffFilesTextBk),
         true, Effect::None},
        {Rows(&A::IncludeMasks, &A::ExcludeMasks, &A::IncludeList, &A::FollowLinkedFolders), true,
         Effect::None},
        {Rows(&A::MarkAllOn, &A::ClearAllOn), false, Effect::None},
        {Rows(&A::DisableAutoRefresh, &A::IgnoreFileAttributes, &A::MoveIsCopyDelete), false,
         Effect::None},
        {Rows(&A::RunProgram, &A::RunProgramUseGenCmd, &A::RunProgramOptions, &A::RunProgram2,
              &A::RunProgram2UseGenCmd, &A::RunProgram2Options),
         false, Effect::None},
        {Rows(&A::HilightIdentical), true, Effect::None},
        {Rows(&A::IncludeHidSys), true, Effect::HiddenSystemMask},
        {Rows(&A::IndicateArchived), true, Effect::None},
        {Rows(&A::ShowActivity, &A::ShowProgress, &A::ShowProgressInterval), false, Effect::None},
        {Rows(&A::UseDateTimeType), true, Effect::DateColumnTitle},
        {Rows(&A::DisplayLogo, &A::IncludeSubdirsAtStart, &A::IncludeNetworkAtStart), false,
         Effect::None},
        {Rows(&A::SnapshotHashes), false, Effect::None},
        {Rows(&A::DetectMoves), true, Effect::None},
        {Rows(&A::ClrMovedFilesText, &A::ClrMovedFilesTextBk), true, Effect::None},
        {Rows(&A::IgnoreNameSpelling), true, Effect::None},
        {Rows(&A::ClrNameDiffFilesText, &A::ClrNameDiffFilesTextBk), true, Effect::None},
        {Rows(&A::HashCacheRows), false, Effect::None},
        {Rows(&A::TimeShiftHours, &A::EqualBytesIgnoreDates, &A::CheckPermissions), true,
         Effect::None},
    };
    return steps;
}

constexpr std::uint32_t kHiddenSystemBits = 0x06;

// Visitor that reads the field a row points to. The row's kind fixes which variant alternative
// comes out, which is what lets the accessors and the write-back use std::get.
struct Copier {
    const AppState& app;
    SettingsDraft::Value operator()(const settings::IntSetting& s) const { return app.*s.field; }
    SettingsDraft::Value operator()(const settings::StringSetting& s) const { return app.*s.field; }
    SettingsDraft::Value operator()(const settings::ColorSetting& s) const { return app.*s.field; }
    SettingsDraft::Value operator()(const settings::FontSetting& s) const { return app.*s.field; }
};

// Pointer subtraction gives the row number, so def must be an element of the table; a copy of a
// row would yield a meaningless index.
std::size_t IndexOf(const SettingDef& def) {
    return static_cast<std::size_t>(&def - settings::SettingsTable().data());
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
    // Returns true only after a change, and that result decides whether the row is written and its
    // effect raised. Equal values leave the field and the profile alone.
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
    // IndexOf relies on this order: the value of the row at index 5 ends up in values_[5].
    for (const SettingDef& def : settings::SettingsTable()) {
        values_.push_back(std::visit(Copier{app}, def.kind));
    }
}

SettingsDraft::Value& SettingsDraft::At(const SettingDef& def) {
    return values_[IndexOf(def)];
}
const SettingsDraft::Value& SettingsDraft::Get(const SettingDef& def) const {
    return values_[IndexOf(def)];
}

// The reference points into values_, which does not grow after the constructor, so a caller may
// hold it while the draft lives.
int& SettingsDraft::Int(settings::IntField field) {
    return std::get<int>(At(settings::SettingOf(field)));
}
std::string& SettingsDraft::Text(settings::StringField field) {
    return std::get<std::string>(At(settings::SettingOf(field)));
}
platform::ColorRef& SettingsDraft::Color(settings::ColorField field) {
    return std::get<platform::ColorRef>(At(settings::SettingOf(field)));
}
platform::LogFont& SettingsDraft::Font(settings::FontField field) {
    return std::get<platform::LogFont>(At(settings::SettingOf(field)));
}

SettingsApplied ApplySettingsDraft(AppState& app, const SettingsDraft& draft,
                                   const SettingsEffects& effects) {
    SettingsApplied applied;
    // The changed values are written in one rewrite of the settings file.
    std::optional<platform::ProfileBatch> batch(std::in_place);
    // Index 0 is left, 1 is right. A side's background, font and text colours sit in separate
    // steps; the flag folds their changes into one call.
    bool look[2] = {false, false};
    bool dateTitle = false;
    for (const ApplyStep& step : ApplyOrder()) {
        for (const SettingDef* row : step.rows) {
            const SettingDef& def = *row;
            if (!std::visit(SettingsWriteBack{app, draft.Get(def)}, def.kind)) {
                continue;
            }
            // Must follow the store above, since WriteSetting is handed the application and not
            // the draft.
            settings::WriteSetting(app, def);
            applied.written.emplace_back(def.name);
            applied.refreshed = applied.refreshed || step.refresh;
            switch (step.effect) {
            case Effect::LeftLook:
                look[0] = true;
                break;
            case Effect::RightLook:
                look[1] = true;
                break;
            case Effect::HiddenSystemMask:
                // Reached only when IncludeHidSys changed. The other bits of the mask are kept:
                // from 0x01, switching on gives 0x07, and switching off gives 0x01 again.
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
    // Ends the batch before the callbacks run, so the file's rewrite does not wait for the list
    // and refresh work below.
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
    // Comes last, so the lists refresh with their new look and titles already set. A changed
    // editor path alone leaves the flag false.
    if (applied.refreshed) {
        if (effects.refresh) {
            effects.refresh();
        } else {
            (void)platform::PostMessage(app.MainWnd, UWM_REFRESH); // no frame, nothing to refresh
        }
    }
    return applied;
}
