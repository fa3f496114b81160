#pragma once
// The desktop's trash, laid out as freedesktop.org's Trash standard has it, so that a file
// manager lists what went there and can put it back: every item is renamed into the trash's
// "files" folder and gets a "<name>.trashinfo" in its "info" folder with the place it came
// from and the time it went.
//
// Which trash: the home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash when XDG_DATA_HOME
// is unset or not absolute), for an item on the device of that folder; otherwise the trash at
// the top of the item's own volume: $topdir/.Trash/$uid where $topdir/.Trash is a folder with
// the sticky bit (not a link), else $topdir/.Trash-$uid; either must be a folder of the user's
// own and not a link, checked before anything is made in it, and the folders below it are
// made and used through a descriptor of the checked folder. Missing folders of the chosen
// trash, the data folder included, are made with mode 0700. An item is only ever renamed:
// never copied across volumes, never deleted.
//
// Error contract: each call answers how it ended and sets the calling thread's last error on
// anything but Trashed (LastError.h):
//   Trashed      the item is in a trash folder and its .trashinfo is written;
//   Unavailable  no trash can take it: its volume is a system (pseudo) file system, is
//                read-only, or has no trash folder that can be made or written, or the trash
//                refuses the rename (EACCES) while the item's folder would let the item go.
//                The item is where it was; the last error tells why (WriteProtect for a
//                read-only volume);
//   Failed       the item's own failure, as the permanent delete would meet it: missing
//                (FileNotFound, PathNotFound), protected (AccessDenied), a folder that holds
//                items (DirNotEmpty). The item is where it was.
// Each real system call first consults the test fault plan (FaultPlan.h): Mkdir for the
// trash's folders, Open for the .trashinfo, Rename for the move itself.
// Threads: any thread. Two items of one name trashed at once get different names.

#include <string>

namespace platform {

enum class TrashResult { Trashed, Unavailable, Failed };

// A file, or a symbolic link (moved itself, also when it dangles). A folder and a read-only
// file are refused with AccessDenied, as DeleteFile refuses them.
[[nodiscard]] TrashResult TrashFile(const std::string& path);

// An empty folder, or a symbolic link to a folder (moved itself). A folder that holds items
// fails with DirNotEmpty and anything else with PathNotFound, as RemoveDirectory fails.
[[nodiscard]] TrashResult TrashEmptyFolder(const std::string& path);

// A folder with everything in it, as one item; anything but a folder, a link to one too, fails
// with PathNotFound (TrashEmptyFolder moves links). What lies inside is not looked at: the
// caller has decided that all of it goes.
[[nodiscard]] TrashResult TrashFolder(const std::string& path);

// Keeps the content of the file `path` in the trash while the file stays where it is: a hard
// link to it under a free name in the trash's "files" folder (a copy with its times and mode
// where the trash's volume cannot link it), with its .trashinfo. For a file that is about to be
// replaced by a rename over it: the trash then holds the old content alone. Anything but a
// regular file fails with AccessDenied; the fault plan's Rename stands for the link.
[[nodiscard]] TrashResult TrashKeepCopy(const std::string& path);

// The home trash folder from the environment as it is now (nothing is made); empty when
// neither XDG_DATA_HOME nor a home folder is known.
std::string HomeTrashFolder();

} // namespace platform
