#pragma once
// What the editor last read from or wrote to its file, so that a Save can
// tell whether something else changed the file on disk since: another
// program rewrote it, put another file in its place or made its name a
// link to another file. No toolkit here.

#include <cstdint>
#include <string>

struct stat;

struct FileSnapshot {
    bool known = false;       // false: nothing to compare with
    bool linkAtPath = false;  // the path itself was a symbolic link
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t contentHash = 0;  // of the bytes read or written
};

// The snapshot of the file that `path` reaches, whose status is `status`
// and which holds `bytes`. Never allocates.
FileSnapshot TakeSnapshot(const std::string& path, const struct stat& status, const std::string& bytes) noexcept;

enum class DiskChange { Unchanged, Changed };

// Whether the file at `path` is no longer the one `last` saw. Changed:
// the path has become a link or stopped being one, or the file has
// another device, inode, size or modification time and does not hold the
// same bytes either (a file rewritten with the very same bytes, or only
// touched, loses nothing when it is written over). Unchanged also when
// nothing is known, when there is no file at the path any more (a save
// makes it anew) and when what is there is no regular file (the save
// refuses it with its own reason).
DiskChange CompareWithDisk(const std::string& path, const FileSnapshot& last);
