/*
 * Runs TrashFile and TrashEmptyFolder against a temporary tree whose home/.local/share serves as
 * the data folder, and against small tmpfs volumes. The checks follow an item from its old place
 * to the trash's files folder and its record in the info folder, and on refusal confirm that the
 * item stayed put. Failed and Unavailable are told apart throughout, with LastError giving the
 * reason. Checks that need another user or a private mount namespace run in a forked child, which
 * reports through its exit status because expectations recorded there would not reach the parent.
 */
#include "platform/FaultPlan.h"
#include "platform/LastError.h"
#include "platform/Trash.h"
#include "support/DataHome.h"
#include "support/TempTree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform;
using kestrin::test::DataHome;
using kestrin::test::TempTree;

// Resolves links in the folder part, since the temporary tree may itself be reached through one
// and the info is expected to hold the resolved path. A path that cannot be resolved gives an
// empty string, which matches no recorded path.
std::string RealFolder(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : std::string();
}

std::string Decoded(const std::string& encoded) {
    std::string text;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // A percent sign counts as an escape only when two more characters follow. In "a%20b" the
        // sign at index 1 takes "20" as hexadecimal for a space; i moves to 3 and the loop's own
        // step to 4, the "b". Bytes are rebuilt singly, so a UTF-8 character written as two
        // escapes comes out whole.
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            text += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += encoded[i];
        }
    }
    return text;
}

// The place a .trashinfo records, decoded; empty when the text is not a well-formed info.
std::string RecordedPath(const std::string& info) {
    // The whole text must match, so extra lines are refused. The character class leaves out spaces
    // and bytes beyond ASCII, which therefore have to be percent-encoded, while slashes may stand
    // as they are.
    static const std::regex kInfo("\\[Trash Info\\]\nPath=([A-Za-z0-9/._~%-]+)\n"
                                  "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    return std::regex_match(info, match, kInfo) ? Decoded(match[1]) : std::string();
}

class TrashTest : public ::testing::Test {
protected:
    // home is built from a path inside tree, so tree has to stay declared before it.
    TrashTest() : home(tree.Path("home/.local/share")) {}

    std::string Trashed(const std::string& name) const {
        return "home/.local/share/Trash/files/" + name;
    }
    std::string Info(const std::string& name) const {
        return tree.Read("home/.local/share/Trash/info/" + name + ".trashinfo");
    }

    TempTree tree;
    DataHome home;
    FaultGuard faults;
};

TEST_F(TrashTest, FileGoesToTheHomeTrashWithItsInfoAndTheDataFolderIsMade) {
    // The name holds a space, a percent sign and a two-byte UTF-8 character, so a missing or
    // doubled encoding step would change the recorded path.
    const std::string name = "a b%\xC3\xA9.txt";
    const std::string file = tree.File("side/" + name, "content");
    ASSERT_FALSE(tree.Exists("home"));

    EXPECT_EQ(TrashFile(file), TrashResult::Trashed);
    EXPECT_FALSE(tree.Exists("side/" + name));
    EXPECT_EQ(tree.Read(Trashed(name)), "content");
    EXPECT_EQ(RecordedPath(Info(name)), RealFolder(tree.Path("side")) + "/" + name) << Info(name);
    struct stat st {};
    ASSERT_EQ(stat(tree.Path("home/.local/share").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: a data folder made on the way
    // is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(HomeTrashFolder(), tree.Path("home/.local/share/Trash"));
}

TEST_F(TrashTest, NamesAreKeptApartAndLinksAreTrashedThemselves) {
    tree.File("one/x.txt", "first");
    tree.File("two/x.txt", "second");
    // Following this link would find nothing, so trashing it succeeds only if the link itself is
    // moved.
    tree.Symlink("side/dangling", "nowhere");
    tree.File("kept/inside", "kept");
    tree.Symlink("side/to-folder", tree.Path("kept"));

    EXPECT_EQ(TrashFile(tree.Path("one/x.txt")), TrashResult::Trashed);
    EXPECT_EQ(TrashFile(tree.Path("two/x.txt")), TrashResult::Trashed);
    EXPECT_EQ(TrashFile(tree.Path("side/dangling")), TrashResult::Trashed);
    // The target holds a file and would be refused as a folder that is not empty; the link to it
    // is accepted because only the link moves.
    EXPECT_EQ(TrashEmptyFolder(tree.Path("side/to-folder")), TrashResult::Trashed);

    EXPECT_EQ(tree.Read(Trashed("x.txt")), "first");
    // The second item of the same name gets its number before the extension, while its info still
    // records the original name.
    EXPECT_EQ(tree.Read(Trashed("x.2.txt")), "second");
    EXPECT_EQ(RecordedPath(Info("x.2.txt")), RealFolder(tree.Path("two")) + "/x.txt");
    EXPECT_EQ(std::filesystem::read_symlink(tree.Path(Trashed("dangling"))), "nowhere");
    EXPECT_TRUE(std::filesystem::is_symlink(tree.Path(Trashed("to-folder"))));
    EXPECT_EQ(tree.Read("kept/inside"), "kept");
    EXPECT_TRUE(tree.List("side").empty());
}

TEST_F(TrashTest, RefusalsAreThoseOfThePermanentDelete) {
    struct Case {
        const char* name;
        const char* item;
        bool folderCall;
        ErrorCode error;
    };
    tree.Dir("side/folder");
    tree.File("side/ro.txt", "protected");
    // POSIX lets a read-only file be renamed when its folder is writable, so this refusal has to
    // come from a check of the file's own mode.
    tree.SetMode("side/ro.txt", 0444);
    tree.File("side/full/f", "f");
    tree.File("side/file", "f");
    const Case cases[] = {
        {"FolderAsAFile", "side/folder", false, error::AccessDenied},
        {"ReadOnlyFile", "side/ro.txt", false, error::AccessDenied},
        {"MissingFile", "side/missing", false, error::FileNotFound},
        {"MissingFolderOnTheWay", "side/gone/x", false, error::PathNotFound},
        {"FolderThatHoldsItems", "side/full", true, error::DirNotEmpty},
        {"FileAsAFolder", "side/file", true, error::PathNotFound},
    };
    for (const Case& c : cases) {
        const std::string path = tree.Path(c.item);
        // Noted before the call, so that one comparison covers both the missing items, which must
        // stay missing, and the present ones, which must remain.
        const bool existed = tree.Exists(c.item);
        EXPECT_EQ(c.folderCall ? TrashEmptyFolder(path) : TrashFile(path), TrashResult::Failed)
            << c.name;
        EXPECT_EQ(LastError(), c.error) << c.name;
        EXPECT_EQ(tree.Exists(c.item), existed) << c.name;
    }
    EXPECT_TRUE(tree.List("home/.local/share/Trash/files").empty());

    // This is the folder that TrashFile refused above, now accepted by the call meant for folders.
    EXPECT_EQ(TrashEmptyFolder(tree.Path("side/folder")), TrashResult::Trashed);
    EXPECT_TRUE(std::filesystem::is_directory(tree.Path(Trashed("folder"))));
}

TEST_F(TrashTest, TrashThatCannotTakeTheItemLeavesItWhereItWas) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        TrashResult result;
        ErrorCode error;
    };
    const Case cases[] = {
        {"InfoFolderIsAFile", [&] { tree.File("home/.local/share/Trash/info", "not a folder"); },
         TrashResult::Unavailable, error::PathNotFound},
        {"ReadOnlyVolume", [] { ArmFault(FaultOp::Mkdir, 1, EROFS); }, TrashResult::Unavailable,
         error::WriteProtect},
        {"InfoCannotBeWritten", [] { ArmFault(FaultOp::Open, 1, ENOSPC); },
         TrashResult::Unavailable, error::DiskFull},
        {"OtherDeviceAfterAll", [] { ArmFault(FaultOp::Rename, 1, EXDEV); },
         TrashResult::Unavailable, error::NotSameDevice},
        // The item's folder lets it go, so the refusal is the trash's.
        {"TrashRefusesTheRename", [] { ArmFault(FaultOp::Rename, 1, EACCES); },
         TrashResult::Unavailable, error::AccessDenied},
    };
    for (const Case& c : cases) {
        // Each case starts without a trash, so that what an earlier one left, such as the file
        // standing in place of the info folder, cannot decide the next. The obstacle is arranged
        // only after the item has been written.
        std::filesystem::remove_all(tree.Path("home"));
        const std::string file = tree.File("side/item", "stays");
        c.arrange();
        EXPECT_EQ(TrashFile(file), c.result) << c.name;
        EXPECT_EQ(LastError(), c.error) << c.name;
        EXPECT_EQ(tree.Read("side/item"), "stays") << c.name;
        // A failed attempt must not leave an info file behind, as it would describe an item that
        // the trash does not hold.
        EXPECT_TRUE(tree.List("home/.local/share/Trash/info").empty()) << c.name;
        // A fault that the call did not use up must not carry over into the next case.
        ClearFaults();
    }
}

// Hands the whole tree to an unprivileged user when the test runs as root, and runs `check`
// in a child as that user: permission bits do not stop root. The child's exit status.
int AsUnprivilegedUser(const TempTree& tree, const std::function<bool()>& check) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root())) {
            // lchown changes a link itself and not its target, which might lie outside the tree.
            // The iterator does not yield the root folder, so that one is handed over separately.
            lchown(entry.path().c_str(), kNobody, kNobody);
        }
        lchown(tree.Root().c_str(), kNobody, kNobody);
    }
    const pid_t child = fork();
    if (child == 0) {
        // The group is given up first, because after setuid the process would no longer have the
        // right to change it.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(2);
        }
        // _exit skips destructors and exit handlers, so the child cannot tear down the tree that
        // the parent still uses.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    // Testing child > 0 first matters: after a failed fork, waitpid(-1) would wait for any child
    // at all. A child ended by a signal also gives -1.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
               ? WEXITSTATUS(status)
               : -1;
}

TEST_F(TrashTest, ReadOnlyTrashCannotTakeTheItemWhileAReadOnlyFolderKeepsItsOwn) {
    const struct {
        const char* name;
        const char* readOnly;
        TrashResult result; // with AccessDenied either way
    } cases[] = {
        {"TrashFolder", "home/.local/share/Trash/files", TrashResult::Unavailable},
        {"ItemsFolder", "side", TrashResult::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(tree.Path("home"));
        tree.Dir("home/.local/share/Trash/files");
        tree.Dir("home/.local/share/Trash/info");
        const std::string file = tree.File("side/item", "stays");
        // The mode is set last, once the folders and the item are in place. A move needs write
        // permission on both folders, so each case blocks one end of it.
        tree.SetMode(c.readOnly, 0555);

        const int status = AsUnprivilegedUser(tree, [&] {
            // LastError is read within the child, since the parent's copy of the process state
            // never sees the child's call.
            return TrashFile(file) == c.result && LastError() == error::AccessDenied;
        });

        // Write permission is given back so that the next case, and the final cleanup, can change
        // the folder.
        tree.SetMode(c.readOnly, 0755);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(tree.Read("side/item"), "stays");
        EXPECT_TRUE(tree.List("home/.local/share/Trash/files").empty());
        EXPECT_TRUE(tree.List("home/.local/share/Trash/info").empty());
    }
}

// In a mount namespace of its own, so that no other program sees the test's volume: a file on
// another volume goes to the trash at the volume's top, which records the path below it; once
// the volume is read-only, the trash cannot take its files. Exit status: 0 when all held, 77
// when volumes cannot be mounted here, else the number of the check that failed.
int TrashOnAVolumeOfItsOwn(const std::string& volume) {
    // A new namespace may still share mount events with the old one. Making every mount private
    // first keeps the tmpfs from appearing outside, and the namespace goes away with the process,
    // so this must run in a child.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0) {
        return 77;
    }
    const auto write = [](const std::string& path) {
        FILE* file = std::fopen(path.c_str(), "w");
        return file != nullptr && std::fclose(file) == 0;
    };
    const std::string trash = volume + "/.Trash-" + std::to_string(geteuid());
    if (!write(volume + "/f") || !write(volume + "/stays")) {
        return 1;
    }
    if (TrashFile(volume + "/f") != TrashResult::Trashed ||
        access((trash + "/files/f").c_str(), F_OK) != 0) {
        return 2;
    }
    std::FILE* info = std::fopen((trash + "/info/f.trashinfo").c_str(), "r");
    char text[256] = {};
    // At most 255 bytes are read into a zeroed buffer of 256, so the text stays terminated.
    if (info == nullptr || std::fread(text, 1, sizeof text - 1, info) == 0 ||
        RecordedPath(text) != "f") {
        return 3;
    }
    std::fclose(info);
    if (mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return 77;
    }
    // This file was written while the volume still took writes, so only the trashing meets the
    // read-only state.
    if (TrashFile(volume + "/stays") != TrashResult::Unavailable ||
        LastError() != error::WriteProtect) {
        return 4;
    }
    return access((volume + "/stays").c_str(), F_OK) == 0 ? 0 : 5;
}

// On a volume of its own (as above), trash folders that another user planted: nothing is made
// in them or through them. Exit status as above.
int PlantedTrashFoldersReceiveNothing(const std::string& volume) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0) {
        return 77;
    }
    namespace fs = std::filesystem;
    const std::string uid = std::to_string(geteuid());
    const std::string elsewhere = volume + "/elsewhere"; // the other user's folder
    const std::string own = volume + "/.Trash-" + uid;
    const std::string shared = volume + "/.Trash";
    const auto plantShared = [&] {
        fs::create_directory(shared);
        // The mode is set by chmod because the one given at creation is narrowed by the umask.
        chmod(shared.c_str(), 01777);
    };
    // Permission bits do not stop root from writing here, so an empty folder afterwards shows that
    // its ownership was respected.
    const auto giveAway = [](const std::string& folder) {
        fs::create_directory(folder);
        chown(folder.c_str(), 65534, 65534);
    };
    // The first two cases plant the user's own .Trash-$uid, which leaves no place to go, so the
    // item stays. The other three spoil only the shared .Trash, and the item must fall back to
    // .Trash-$uid. In the last, .Trash is a link to a sticky folder, so the sticky bit alone must
    // not be enough to accept it.
    const struct {
        std::function<void()> plant;
        std::string foreign; // a folder of the other user's, besides elsewhere
        bool trashed;        // into .Trash-$uid
    } cases[] = {
        {[&] { fs::create_directory_symlink(elsewhere, own); }, {}, false},
        {[&] { giveAway(own); }, own, false},
        {[&] {
             plantShared();
             fs::create_directory_symlink(elsewhere, shared + "/" + uid);
         },
         {},
         true},
        {[&] {
             plantShared();
             giveAway(shared + "/" + uid);
         },
         shared + "/" + uid, true},
        {[&] { fs::create_directory_symlink(elsewhere, shared); }, {}, true},
    };
    int number = 0;
    for (const auto& c : cases) {
        // Counting starts at 1 because 0 means that all cases held; 100 marks a failed setup,
        // beyond the case numbers.
        ++number;
        for (const auto& entry : fs::directory_iterator(volume)) {
            fs::remove_all(entry.path());
        }
        // Made anew before planting, because several cases link to it.
        fs::create_directory(elsewhere);
        chmod(elsewhere.c_str(), 01777); // sticky, as a shared trash must be
        std::FILE* item = std::fopen((volume + "/item").c_str(), "w");
        if (item == nullptr || std::fclose(item) != 0) {
            return 100;
        }
        c.plant();
        const TrashResult result = TrashFile(volume + "/item");
        const std::string place = c.trashed ? own + "/files/item" : volume + "/item";
        // Four things must hold: the expected result, the item in its expected place, nothing in
        // elsewhere, and nothing in the other foreign folder where the case names one.
        if (result != (c.trashed ? TrashResult::Trashed : TrashResult::Unavailable) ||
            access(place.c_str(), F_OK) != 0 || !fs::is_empty(elsewhere) ||
            (!c.foreign.empty() && !fs::is_empty(c.foreign))) {
            return number;
        }
    }
    return 0;
}

TEST_F(TrashTest, TrashFoldersPlantedByAnotherUserReceiveNothing) {
    const std::string volume = tree.Dir("volume");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves by _exit whatever the result, so the fixture is torn down once, by the
        // parent.
        _exit(PlantedTrashFoldersReceiveNothing(volume));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no volume can be mounted here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "case " << WEXITSTATUS(status) << " failed";
}

TEST_F(TrashTest, FileOnAnotherVolumeGoesToThatVolumesTrash) {
    const std::string volume = tree.Dir("volume");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(TrashOnAVolumeOfItsOwn(volume));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The status for volumes that cannot be mounted has to be sorted out before the comparison
    // with 0, or it would count as a failed check.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no volume can be mounted here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
}

} // namespace
