// The folder history of a side: newest first, no copies, ten at most, one folder per line,
// and only live folders join it.

#include "core/DirHistory.h"
#include "core/KestrinApp.h"
#include "platform/Profile.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Folders = std::vector<std::string>;

// Add returns whether the stored text changed. Adding /a/ again moves it to the front instead of
// repeating it, and a name with a line break is refused because the line break separates the
// folders.
TEST(DirHistory, NewestFirstWithoutCopiesAndTenAtMost) {
    std::string stored;
    EXPECT_TRUE(dirhistory::Add(stored, "/a/"));
    EXPECT_TRUE(dirhistory::Add(stored, "/b/"));
    EXPECT_TRUE(dirhistory::Add(stored, "/a/"));
    EXPECT_EQ(dirhistory::Split(stored), (Folders{"/a/", "/b/"}));
    EXPECT_FALSE(dirhistory::Add(stored, "/a/")) << "already first: nothing to write";
    EXPECT_FALSE(dirhistory::Add(stored, "/line\nbreak/"));
    EXPECT_FALSE(dirhistory::Add(stored, ""));

    // Twelve more folders push out the oldest: /a/, /b/, /f0/ and /f1/ go, leaving /f11/ down to
    // /f2/.
    for (int i = 0; i < 12; ++i) {
        dirhistory::Add(stored, "/f" + std::to_string(i) + "/");
    }
    const Folders folders = dirhistory::Split(stored);
    ASSERT_EQ(folders.size(), dirhistory::kMaxFolders);
    EXPECT_EQ(folders.front(), "/f11/");
    EXPECT_EQ(folders.back(), "/f2/");
    EXPECT_EQ(dirhistory::Join(folders), stored);
}

TEST(DirHistory, OnlyALiveFolderIsRememberedAndWrittenAtOnce) {
    kestrin::test::TempTree tree;
    const std::string folder = tree.Dir("kept") + "/";
    CKestrinApp app;
    struct Case {
        const char* what;
        std::string dir;
        std::string snapshot;
        bool remembered;
    };
    // The order matters: the second case is refused only because the first has already put the
    // same folder in front.
    const Case cases[] = {
        {"a folder", folder, "", true},
        {"the same folder again", folder, "", false},
        {"a snapshot side", "/x/-week1.kst", "week1.kst", false},
        {"a missing folder", tree.Path("gone") + "/", "", false},
        {"a file", tree.File("file.txt") + "/", "", false},
        {"no directory", "", "", false},
    };
    for (const Case& c : cases) {
        app.RightDir = c.dir;
        app.RightSnapshotFile = c.snapshot;
        EXPECT_EQ(dirhistory::Remember(app, Side::Right), c.remembered) << c.what;
    }
    // Remembering the right side must not touch the left one's history.
    EXPECT_EQ(app.LeftDirHistory, "");
    // Nothing here saves the settings, so the value can only have been written by Remember itself.
    EXPECT_EQ(platform::GetProfileString("Settings", "RightDirHistory"), folder);
}

} // namespace
