/*
 * Checks that the running program can find its own file and read the version record from it, and
 * that a missing file sets the last error and leaves the caller's record untouched.
 */
#include "platform/LastError.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(SystemInfo, ProgramFileCarriesTheCompiledVersion) {
    const std::string self = platform::ModuleFileName();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(access(self.c_str(), X_OK), 0) << self;

    platform::VersionInfo info;
    ASSERT_TRUE(platform::ReadVersionInfo(self, info));
    EXPECT_EQ(info.fileVersion[0], 1);
    EXPECT_EQ(info.fileVersion[1], 0);
    EXPECT_EQ(info.fileVersion[2], 2);
    EXPECT_EQ(info.fileVersion[3], 6);
    EXPECT_FALSE(info.debug) << "even a debug build says release";
    EXPECT_EQ(info.fileVersionText, "1.0.2.6");
    EXPECT_EQ(info.productVersionText, "1.0.2.6");
    EXPECT_EQ(info.originalFilename, "KESTRIN.EXE");
    EXPECT_EQ(info.legalCopyright, "Copyright \xC2\xA9 Brenvale");
}

TEST(SystemInfo, NoFileNoVersion) {
    platform::VersionInfo info;
    // Clears the error first, so that FileNotFound can only come from the read.
    platform::SetLastError(platform::error::Success);
    EXPECT_FALSE(platform::ReadVersionInfo("/nonexistent-kestrin/KESTRIN", info));
    EXPECT_EQ(platform::LastError(), platform::error::FileNotFound);
    EXPECT_TRUE(info.productName.empty()) << "a failed read leaves the record alone";
}

} // namespace
