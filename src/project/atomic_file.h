#pragma once
// Replacing a file so that it is never lost: the new bytes go to a
// temporary file beside it, which is renamed over it only once all of
// them are on disk. POSIX; no toolkit here.

#include <string>

// Writes `bytes` to `path` (narrow, in the file system's own encoding).
//  - The new file appears whole or not at all: on any failure the temporary
//    file is removed and the old file, if any, is left exactly as it was.
//  - A symbolic link is followed (also a chain of them, also one that points
//    to a file not there yet): the file it points to is replaced, the link
//    stays a link.
//  - A file that existed keeps its permission bits (and, where allowed, its
//    owner); a new file gets 0666 less the process's umask.
//  - An existing target that is not a regular file (a folder, a device, a
//    pipe) is refused.
// Returns false with a short reason in `error` ("cannot create a temporary
// file: Permission denied"); the reason does not repeat the path.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

// Where a write of `path` lands after following symbolic links: the path of
// the file that WriteFileAtomically replaces. False, with a reason, for a
// loop of links or a link that cannot be read.
bool ResolveWriteTarget(const std::string& path, std::string& target, std::string& error);
