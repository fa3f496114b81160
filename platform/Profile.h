#pragma once
// The profile store: the user's settings, one value per section and name.
//
// Stored with QSettings in INI format in the user's configuration folder
// ($XDG_CONFIG_HOME, default ~/.config), file <company>/<application>.ini.
// A missing value, or one whose text does not read as the wanted type, reads as the default.
// Writes report success, but callers may ignore the result. Texts are byte strings: a value
// that is not valid UTF-8 is stored so that it reads back byte for byte.
// Thread-safe (one store guarded by a lock); meant for the user-interface thread.

#include <string>
#include <string_view>

namespace platform {

// Chooses the store: company and application name. Re-reads XDG_CONFIG_HOME, so tests that
// point it at a temporary folder call this again afterwards. Until it is called the store is
// company "Brenvale", application "Kestrin".
void SetRegistryKey(std::string_view company, std::string_view application = "Kestrin");

// Full path of the INI file the store reads and writes.
std::string ProfileFilePath();

int GetProfileInt(std::string_view section, std::string_view name, int defaultValue);
std::string GetProfileString(std::string_view section, std::string_view name,
                             std::string_view defaultValue = {});
bool WriteProfileInt(std::string_view section, std::string_view name, int value);
bool WriteProfileString(std::string_view section, std::string_view name, std::string_view value);

// Writes pending changes to disk (also done on every write outside a batch).
void FlushProfile();

// Each sync rewrites the whole file: a run of writes made while a batch lives (the end-of-run
// values, the notebook's changes) is kept in the store and written in one pass when the last
// open batch ends. Inside a batch the writes and FlushProfile answer true and write nothing
// yet; reads see the new values. A failure of that one pass is not reported.
class ProfileBatch {
public:
    ProfileBatch();
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;
};

} // namespace platform
