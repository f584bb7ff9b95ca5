#pragma once
// The file behind the configuration store (~/.halvet) as bytes: read with a
// limit, written so that it is replaced whole or not at all and stays what
// it is. POSIX; no toolkit here.

#include <cstddef>
#include <string>

// A store larger than this is not the editor's (the editor's own is under a
// hundred bytes): it is neither read nor written over.
constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

enum class ConfigFileState {
    Read,      // `bytes` holds the whole file
    Missing,   // nothing there yet (or a link to nothing): a new one may be made
    Unusable,  // not a regular file (a folder, a pipe), over the limit, or unreadable
};

struct ConfigFileText {
    ConfigFileState state = ConfigFileState::Missing;
    std::string bytes;
};

// Reads the store at `path`, following symbolic links. A pipe or a device is
// looked at without waiting for it, and never read.
ConfigFileText ReadConfigFile(const std::string& path);

// Replaces the content of the store at `path` with `bytes`: written to a
// temporary file beside the file it replaces, flushed and renamed over it.
// A symbolic link stays a link (the file at the end of its chain is
// replaced, or made when there is none), and that file keeps its permission
// bits (a new one gets 0666 less the umask), and its owner and group where
// the process may give them. Nothing that is not a regular file is written
// over. False when it was not written; nothing is left behind then.
bool WriteConfigFile(const std::string& path, const std::string& bytes);
