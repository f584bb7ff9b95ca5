#pragma once
// Saving a file so that it is never lost and keeps what it is: its owner,
// group, permission bits, ACL, extended attributes and hard links; a crash
// at any moment leaves its old or its new content on disk. POSIX and Linux
// (/proc/self/fd); no toolkit here.

#include <string>
#include <vector>

#include "project/file_snapshot.h"

// Which way the bytes reached the file.
enum class SaveWay {
    // There was no file: a new one was written beside it and given its name
    // without replacing anything, so it appears whole or not at all.
    NewFile,
    // A new file, given the old one's owner, group, mode, ACL and extended
    // attributes, replaced the old one by rename once it was on disk.
    Renamed,
    // The old file was overwritten: renaming could not keep all of the above
    // (another owner, a second hard link, a folder that refuses new files or
    // the rename). Its old content was first copied to a backup file on disk.
    InPlace,
};

struct FileSaveResult {
    bool saved = false;
    SaveWay way = SaveWay::NewFile;  // the way taken, or tried when not saved
    // Why the save failed, short and without the path: "the file is
    // write-protected: Permission denied".
    std::string reason;
    // Set when a failed save may have left the file damaged (a failed flush,
    // a file that did not read back as written, or old content that could
    // not be written back): the backup that holds the file's content from
    // before the save, kept for the user.
    std::string backup;
    // When saved: the file as written, for the next Save to tell whether
    // something else changed it since (CompareWithDisk).
    FileSnapshot snapshot;
};

// Writes `bytes` to `path` (narrow, in the file system's own encoding).
// Never throws: running out of memory is a failed save ("out of memory").
//  - The path is opened once (O_PATH), the kernel following symbolic links
//    by its own rules (fs.protected_symlinks refuses a link another user put
//    in a sticky shared folder); every check and an in-place write go
//    through that descriptor, and a replacement is made and renamed in the
//    folder that /proc/self/fd names for it, once that name has been checked
//    to be the same file. A symbolic link stays a link.
//  - No file yet (also at the end of a chain of links the kernel would
//    follow): a new file is created as any program creates one (0666 less
//    the umask, or what the folder's default ACL gives), written beside its
//    place and given its name without replacing anything
//    (renameat2 RENAME_NOREPLACE, or link and unlink where the file system
//    lacks the flag), so it appears whole or not at all. Where the file
//    system has neither (FAT and exFAT through FUSE), the name is created
//    exclusively (O_EXCL, which never replaces either) and the bytes
//    written into it; the whole temporary file stays until that is flushed,
//    so a crash meanwhile leaves at most a partial new file with the
//    temporary file beside it, which the next Open reports.
//  - An existing file is replaced by rename only when the replacement has
//    been checked to carry the old owner, group, mode and the exact set of
//    extended attributes (the ACL and security labels among them), and the
//    file has a single link; the replacement is mode 0600 until then. A
//    file system that cannot change an owner or a mode (ENOSYS, EPERM,
//    EOPNOTSUPP) passes where the replacement shows the old ones already.
//  - Otherwise, and only when the folder refuses the temporary file
//    (EACCES, EPERM, EROFS) or the rename (EACCES, EPERM, EBUSY, EXDEV), it
//    is written in place: its old content (at most kMaxProjectFileBytes) is
//    first written to a backup file and flushed with its folder, beside the
//    file (LeftoverBackups names the places) or, where the folder takes no
//    new file, under $XDG_STATE_HOME/halvet/; then the new bytes go over the
//    old, the file is cut, flushed and read back, and the backup is removed
//    once it reads back as written. When the write fails, the bytes that
//    changed and the old length are written back (all of the old content
//    where the file read back otherwise) and read back in turn, and the
//    backup removed; after a failed flush, a file that read back otherwise
//    or a write-back that failed or did not read back, the backup stays and
//    `backup` names it.
//  - Any other error is a failed save with the file untouched: a file the
//    process may not write, one whose old content cannot be read or is too
//    large when it would have to be written in place, anything that is not
//    a regular file, a full disk or an I/O error while the replacement is
//    made.
//  - On every failure the temporary file is removed. After a save that
//    went through, the temporary files earlier saves of the file left when
//    they were killed (LeftoverTemporaries, and those of its backups) are
//    removed too: the file now holds what they held better.
//  - An exception other than running out of memory is a failed save whose
//    reason is "internal error: " and the exception's own text.
FileSaveResult SaveFileSafely(const std::string& path, const std::string& bytes) noexcept;

// The backups that in-place saves of the open file `fd` (any descriptor,
// O_PATH included) left because they did not finish: regular files under
// the backup names beside the file and under $XDG_STATE_HOME/halvet/, by
// the path /proc/self/fd gives for it. Empty when there are none.
std::vector<std::string> LeftoverBackups(int fd);

// The temporary files that saves of the open file `fd` left because they
// were killed before they finished: regular files named as the save names
// them (".NAME.XXXXXXXX.tmp") beside the file, by the path /proc/self/fd
// gives for it, sorted. Each holds what its save was writing, whole where
// the file system took the new file by an exclusive create (see
// SaveFileSafely) and the file itself may be partial. Empty when there are
// none or the folder cannot be read.
std::vector<std::string> LeftoverTemporaries(int fd);

// Keeps a document that must be closed without being saved to its file (a
// close that cannot be refused): written as a new file under
// $XDG_STATE_HOME/halvet/ (or ~/.local/state/halvet/), "unsaved.hlv" or
// the first free "unsaved-N.hlv", never over another file. Its path, or
// empty with `reason` set.
std::string KeepUnsavedDocument(const std::string& bytes, std::string& reason) noexcept;
