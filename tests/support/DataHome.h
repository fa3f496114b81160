#pragma once
// Points XDG_DATA_HOME, and with it the home trash, at a folder of the test for a scope, and
// puts the one before back. The folder need not exist. One thread at a time: the environment
// is the process's.

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrin::test {

class DataHome {
public:
    explicit DataHome(const std::string& folder) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            saved_ = old;
        }
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~DataHome() {
        if (saved_) {
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace kestrin::test
