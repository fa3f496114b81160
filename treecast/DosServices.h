#pragma once
// The few MS-DOS services Treecast was written against, on POSIX: the full path of a name,
// and a directory search by find-first and find-next with an attribute mask that fills a
// find record (attribute byte, DOS time and date, size, name).
//
// Error contract: each call answers false when it fails and leaves errno set; nothing throws
// except memory allocation. One thread; a search is used by one walk level at a time.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace dos {

// Attribute bits of the find record.
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kVolume = 0x08;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;

struct FindRecord {
    std::uint8_t attribute = 0;
    std::uint16_t time = 0; // hour << 11 | minute << 5 | second / 2
    std::uint16_t date = 0; // (year - 1980) << 9 | month << 5 | day
    std::uint64_t size = 0;
    std::string name;
    // Of the entry (of what a link points to): a walk enters a directory only once per path.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The name made lexically absolute against the current directory: "." and ".." resolved
// and repeated "/" merged, no trailing "/" except for the root "/". False for an empty name
// or when the current directory cannot be read.
bool FullPath(const std::string& name, std::string& full);

// True when `path` names an existing directory (a link to one counts).
bool IsDirectory(const std::string& path, std::uint64_t* device = nullptr,
                 std::uint64_t* inode = nullptr);

// DOS date and time fields of a UTC time, years held to 1980 to 2107, seconds in two-second
// steps.
void DosDateTime(std::time_t utc, std::uint16_t& date, std::uint16_t& time);

// A directory search. FindFirst lists the folder of `pattern` (a folder followed by "/*"),
// "." and ".." included, in the byte order of the names, and answers the first entry that
// the mask lets through: entries with the hidden, system or volume attribute, and
// directories, only when the mask holds their bit. FindNext answers the next; both answer
// false when no entry is left.
class Search {
public:
    bool FindFirst(const std::string& pattern, std::uint8_t mask, FindRecord& record);
    bool FindNext(FindRecord& record);

private:
    bool Next(FindRecord& record);

    std::string folder_;
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    std::uint8_t mask_ = 0;
};

} // namespace dos
