// Feeds arbitrary bytes to the settings layer's own conversions around Qt's INI reader: the
// store's texts and numbers, the font text, the colours and the folder history's list. What
// the program writes must read back equal, through the file: a text byte for byte, a number
// as it was, a font field for field; and a settings file written by hand, once read and
// written again, must read back as it was read the first time.

#include "core/DirHistory.h"
#include "core/FontText.h"
#include "core/Settings.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Whatever the store holds is written out, and the file read afresh.
void ReadFileAgain() {
    platform::SetRegistryKey("KestrinFuzz", "Settings");
}

// A font text read and written again reads back field for field (a face name stops at an
// apostrophe, so what was read holds none); so does a font made of the bytes themselves.
void CheckFontText(std::string_view bytes) {
    platform::LogFont read;
    ParseFontText(bytes, read);
    platform::LogFont again;
    ParseFontText(FormatFontText(read), again);
    Check(again == read);

    platform::LogFont made;
    std::int32_t* const wide[] = {&made.height, &made.width, &made.escapement, &made.orientation,
                                  &made.weight};
    std::uint8_t* const narrow[] = {&made.italic,  &made.underline,     &made.strikeOut,
                                    &made.charSet, &made.outPrecision,  &made.clipPrecision,
                                    &made.quality, &made.pitchAndFamily};
    std::string_view rest = bytes;
    for (std::int32_t* field : wide) {
        if (rest.size() >= sizeof *field) {
            std::memcpy(field, rest.data(), sizeof *field);
            rest.remove_prefix(sizeof *field);
        }
    }
    for (std::uint8_t* field : narrow) {
        if (!rest.empty()) {
            *field = static_cast<std::uint8_t>(rest.front());
            rest.remove_prefix(1);
        }
    }
    made.faceName.assign(rest);
    std::replace(made.faceName.begin(), made.faceName.end(), '\'', '_');
    platform::LogFont parsed;
    ParseFontText(FormatFontText(made), parsed);
    Check(parsed == made);
}

// Any bytes as a text, and a number made of them, written and read back through the file.
void CheckStoreRoundTrip(std::string_view bytes) {
    std::int32_t number = 0;
    std::memcpy(&number, bytes.data(), std::min(bytes.size(), sizeof number));
    {
        // Written in one pass, as the end of a run writes.
        platform::ProfileBatch batch;
        Check(platform::WriteProfileString(settings::Section, "Text", bytes));
        Check(platform::WriteProfileInt(settings::Section, "Number", number));
    }
    ReadFileAgain();
    Check(platform::GetProfileString(settings::Section, "Text", "absent") == bytes);
    Check(platform::GetProfileInt(settings::Section, "Number", number ^ 1) == number);
}

// The folder history keeps its folders as lines: a list that is joined splits back into
// itself, and the folder added last comes first, once, within the limit.
void CheckHistory(std::string_view bytes) {
    const std::vector<std::string> folders = dirhistory::Split(std::string(bytes));
    Check(dirhistory::Split(dirhistory::Join(folders)) == folders);
    std::string stored = dirhistory::Join(folders);
    const std::string folder = folders.empty() ? std::string("/new/") : folders.back();
    dirhistory::Add(stored, folder);
    const std::vector<std::string> after = dirhistory::Split(stored);
    Check(!after.empty() && after.front() == folder);
    Check(after.size() <= dirhistory::kMaxFolders);
    Check(std::count(after.begin(), after.end(), folder) == 1);
}

// One setting of each kind, as a hand-written file might hold them.
constexpr const char* kHandWritten[] = {"FilterMode", "ClrLeftFilesBk", "FntLeftFiles", "LeftDir"};

void ReadHandWritten(AppState& app) {
    for (const char* name : kHandWritten) {
        settings::ReadSetting(app, *settings::FindSetting(name));
    }
}

void CheckHandWrittenFile(std::string_view bytes) {
    std::string text = "[Settings]\n";
    for (const char* name : kHandWritten) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        text += std::string(name) + "=" + std::string(bytes.substr(0, end)) + "\n";
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    FILE* file = std::fopen(platform::ProfileFilePath().c_str(), "wb");
    Check(file != nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    ReadFileAgain();

    AppState read;
    ReadHandWritten(read);
    {
        platform::ProfileBatch batch;
        for (const char* name : kHandWritten) {
            settings::WriteSetting(read, *settings::FindSetting(name));
        }
    }
    ReadFileAgain();
    AppState again;
    ReadHandWritten(again);
    Check(again.FilterMode == read.FilterMode);
    Check(again.ClrLeftFilesBk == read.ClrLeftFilesBk);
    Check(again.LeftDir == read.LeftDir);
    // A font without a face name is the system font: only that is written.
    Check(read.FntLeftFiles.faceName.empty() ? again.FntLeftFiles.faceName.empty()
                                             : again.FntLeftFiles == read.FntLeftFiles);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static std::string home = [] {
        std::string name = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/kestrin-fuzz-settings-XXXXXX";
        Check(::mkdtemp(name.data()) != nullptr);
        return name;
    }();
    // Registered after the name's destructor, so it runs before it.
    std::atexit([] { std::filesystem::remove_all(home); });
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ReadFileAgain();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckFontText(bytes);
    CheckHistory(bytes);
    CheckStoreRoundTrip(bytes);
    CheckHandWrittenFile(bytes);
    return 0;
}
