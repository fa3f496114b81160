/*
 * Gives a user without a comparator the first program of a fixed list that PATH holds. The fields
 * in `app` are tested first, then the stored profile, because an empty field alone does not tell a
 * first start from a comparator the user has cleared.
 */
#include "core/KnownComparators.h"

#include "core/Settings.h"
#include "platform/Desktop.h"
#include "platform/Profile.h"
#include "state/AppState.h"

namespace settings {
namespace {

// A text no stored value can be: the setting was never written.
constexpr const char* kNeverStored = "\n";

// A setting stored as an empty text reads back as "", not as the line break, and so counts as
// stored.
bool NeverStored(const char* name) {
    return platform::GetProfileString(Section, name, kNeverStored) == kNeverStored;
}

bool IsFirstStart() {
    return platform::GetProfileInt(Section, "UsageCounter", Absent) == Absent &&
           NeverStored("ComparitorProgram") && NeverStored("ComparitorProgram2");
}

} // namespace

const std::vector<std::string>& KnownComparators() {
    static const std::vector<std::string> names = {"meld", "kdiff3", "kompare", "diffuse"};
    return names;
}

bool FillKnownComparator(AppState& app) {
    if (!app.ComparitorProgram.empty() || !app.ComparitorProgram2.empty() || !IsFirstStart()) {
        return false;
    }
    for (const std::string& name : KnownComparators()) {
        const std::string path = platform::FindProgramOnPath(name);
        if (path.empty()) {
            continue;
        }
        app.ComparitorProgram = path;
        // Options kept from before would be passed to a program they were not written for.
        app.ComparitorProgramOptions.clear();
        // Lives until the return, so it spans both writes.
        const platform::ProfileBatch batch;
        WriteSetting(app, SettingOf(&AppState::ComparitorProgram));
        WriteSetting(app, SettingOf(&AppState::ComparitorProgramOptions));
        return true;
    }
    return false;
}

} // namespace settings
