/*
 * Keeps each side's folder history as one text setting, newest folder first. Remember checks that
 * the side shows an existing folder, lets Add rework the text by way of Split and Join, and writes
 * the setting only when the text changed.
 */
#include "core/DirHistory.h"

#include "core/Settings.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"

#include <algorithm>

namespace dirhistory {

std::vector<std::string> Split(const std::string& stored) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start < stored.size()) {
        // The last folder has no line break after it; the minimum turns npos into the text's end.
        // Empty lines are skipped.
        const std::size_t end = std::min(stored.find('\n', start), stored.size());
        if (end > start) {
            folders.push_back(stored.substr(start, end - start));
        }
        start = end + 1;
    }
    return folders;
}

std::string Join(const std::vector<std::string>& folders) {
    std::string stored;
    for (const std::string& folder : folders) {
        if (!stored.empty()) {
            stored += '\n';
        }
        stored += folder;
    }
    return stored;
}

bool Add(std::string& stored, const std::string& folder) {
    if (folder.empty() || folder.find('\n') != std::string::npos) {
        return false;
    }
    std::vector<std::string> folders = Split(stored);
    // Erasing comes before inserting, so a known folder moves to the front: adding /b to /a, /b
    // gives /b, /a. Adding the folder that is already first leaves the text equal and answers
    // false.
    std::erase(folders, folder);
    folders.insert(folders.begin(), folder);
    if (folders.size() > kMaxFolders) {
        folders.resize(kMaxFolders);
    }
    std::string joined = Join(folders);
    if (joined == stored) {
        return false;
    }
    stored = std::move(joined);
    return true;
}

std::string& Of(AppState& app, Side side) {
    return side == Side::Right ? app.RightDirHistory : app.LeftDirHistory;
}

const char* SettingName(Side side) {
    return side == Side::Right ? "RightDirHistory" : "LeftDirHistory";
}

bool Remember(AppState& app, Side side) {
    SideFields fields = app.SideOf(side);
    if (!fields.SnapshotFile.empty() || fields.Dir.empty()) {
        return false;
    }
    // A path that is missing or names a file is not recorded.
    const std::uint32_t attributes = platform::GetFileAttributes(fields.Dir);
    if (attributes == platform::attr::Invalid || (attributes & platform::attr::Directory) == 0) {
        return false;
    }
    // A reference into app, so Add changes the live setting before it is written out.
    std::string& stored = Of(app, side);
    if (!Add(stored, fields.Dir)) {
        return false;
    }
    platform::WriteProfileString(settings::Section, SettingName(side), stored);
    return true;
}

} // namespace dirhistory
