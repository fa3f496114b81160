#pragma once
// Makes `folder` the current directory for a scope and goes back to the one before: the
// error reports write their log into the current directory, which a test keeps in its own
// folder. A failed change of directory is a test failure.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace kestrin::test {

class InFolder {
public:
    explicit InFolder(const std::string& folder) {
        char* here = getcwd(nullptr, 0);
        saved_ = here != nullptr ? here : "/";
        std::free(here);
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(saved_.c_str()), 0); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::string saved_;
};

} // namespace kestrin::test
