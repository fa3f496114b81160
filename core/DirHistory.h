#pragma once
// The folder history of each side: the last kMaxFolders folders the side has shown, newest
// first, kept in LeftDirHistory / RightDirHistory as one folder per line. A folder whose name
// holds a line break is not kept (it could not be told apart from two).
//
// Nothing fails. User-interface thread (the fields are settings).

#include "state/AppState.h"

#include <string>
#include <vector>

namespace dirhistory {

constexpr std::size_t kMaxFolders = 10;

std::vector<std::string> Split(const std::string& stored);
std::string Join(const std::vector<std::string>& folders);

// Puts `folder` first, dropping an earlier copy of it and the oldest beyond kMaxFolders;
// answers whether the stored text changed.
bool Add(std::string& stored, const std::string& folder);

std::string& Of(AppState& app, Side side);
const char* SettingName(Side side);

// Adds the side's directory when it is a live folder (not a snapshot, not empty) and writes
// the side's history to the settings file when it changed; answers whether it did.
bool Remember(AppState& app, Side side);

} // namespace dirhistory
