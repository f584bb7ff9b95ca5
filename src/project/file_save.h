#pragma once
// Saving a file so that it is never lost and keeps what it is: its owner,
// group, permission bits, ACL, extended attributes and hard links. POSIX;
// no toolkit here.

#include <string>

// Which way the bytes reached the file.
enum class SaveWay {
    // There was no file: a new one was written beside it and renamed into
    // place, so it appears whole or not at all.
    NewFile,
    // A new file, given the old one's owner, group, mode, ACL and extended
    // attributes, replaced the old one by rename once it was on disk.
    Renamed,
    // The old file was overwritten: renaming could not keep all of the above
    // (another owner, a second hard link, a folder that refuses new files or
    // the rename). Its old content was kept in memory to be written back if
    // the write failed.
    InPlace,
};

struct FileSaveResult {
    bool saved = false;
    SaveWay way = SaveWay::NewFile;  // the way taken, or tried when not saved
    // Why the save failed, short and without the path: "the file is
    // write-protected: Permission denied".
    std::string reason;
};

// Writes `bytes` to `path` (narrow, in the file system's own encoding).
//  - A symbolic link is followed (also a chain of them, also one that points
//    to a file not there yet): the file it points to is written, the link
//    stays a link.
//  - A new file is created as any program creates one (0666 less the umask,
//    or what the folder's default ACL gives) and appears whole or not at all.
//  - An existing file is replaced by rename only when the replacement has
//    been checked to carry the old owner, group, mode and the exact set of
//    extended attributes (the ACL and security labels among them), and the
//    file has a single link; the replacement is mode 0600 until then.
//    Otherwise the file is written in place: the new bytes over the old,
//    truncated and flushed; when any of that fails, the old bytes and length
//    are written back before the failure is returned.
//  - Refused, with the file untouched: a file the process may not write, one
//    whose old content cannot be read when it would have to be written in
//    place, and anything that is not a regular file.
//  - On every failure the temporary file is removed.
FileSaveResult SaveFileSafely(const std::string& path, const std::string& bytes);

// Where a write of `path` lands after following symbolic links: the path of
// the file that SaveFileSafely writes. False, with a reason, for a loop of
// links or a link that cannot be read.
bool ResolveWriteTarget(const std::string& path, std::string& target, std::string& error);
