#pragma once
// Shared pieces of the file-action and command-file tests: the application's data for two
// sides, the context of one operation on them, the row entries, and a tree's state as text
// for comparing what two runs left on disk.

#include "engine/EngineTestSupport.h"
#include "engine/FileEntry.h"
#include "platform/Sync.h"
#include "platform/Types.h"
#include "state/AppState.h"
#include "workers/FileActions.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace enginetest {

// Two sides with their directories (given without the final "/").
struct TwoSides {
    TwoSides(const std::string& left, const std::string& right) {
        app.LeftDir = left + "/";
        app.RightDir = right + "/";
        app.LeftRootLength = static_cast<int>(app.LeftDir.size());
        app.RightRootLength = static_cast<int>(app.RightDir.size());
        app.FileErrorMutex = std::make_unique<platform::Mutex>();
        app.IgnoreAttributesNow = 0;
        app.ExeName = "kestrin";
        app.VersionText = "Version 1.0.2.6 (release)";
    }

    std::unique_ptr<workers::FileActionContext> Context() {
        return workers::MakeFileActionContext(app, operation.context);
    }

    // The row copy of an entry at `relative` below a side's directory.
    engine::FileEntry Entry(Side side, const std::string& relative, bool directory = false) const {
        const std::string path = (side == Side::Left ? app.LeftDir : app.RightDir) + relative;
        return engine::FileEntry(path, engine::FileEntry::NameOffsetOf(path), 0,
                                 directory ? platform::attr::Directory : platform::attr::Archive,
                                 0);
    }

    AppState app;
    Operation operation;
};

// Every item below `root` (not following links) with its kind, permission bits and, for a
// file, its content and last-write time; folders' own times are left out.
inline std::map<std::string, std::string> TreeState(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> state;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        std::string text =
            std::to_string(st.st_mode & 0170000) + " " + std::to_string(st.st_mode & 07777);
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            text += " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " " +
                    std::string(std::istreambuf_iterator<char>(in), {});
        }
        state[path.substr(root.size())] = text;
    }
    return state;
}

} // namespace enginetest
