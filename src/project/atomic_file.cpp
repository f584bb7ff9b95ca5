#include "project/atomic_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same bound the kernel puts on a chain of links (ELOOP).
constexpr int kMaxLinkHops = 40;
// Room left in a file name (255 bytes) for the temporary file's additions.
constexpr std::size_t kMaxNameInTempName = 200;
constexpr int kMaxTempNameTries = 100;

std::string Reason(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& directory, const std::string& name)
{
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// A name that no other writer is likely to pick; O_EXCL settles the rest.
std::string UniqueSuffix()
{
    static std::uint64_t counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(now.tv_sec) << 30) ^
                        (std::uint64_t(getpid()) << 16) ^ (++counter * 0x9E3779B97F4A7C15ull);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        suffix.push_back(kDigits[mix % 36]);
        mix /= 36;
    }
    return suffix;
}

bool ReadLink(const std::string& link, std::size_t sizeHint, std::string& contents)
{
    std::vector<char> buffer(sizeHint + 2 > 256 ? sizeHint + 2 : 256);
    while (true) {
        const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            return false;
        }
        if (std::size_t(n) < buffer.size()) {
            contents.assign(buffer.data(), std::size_t(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);  // the link grew meanwhile
    }
}

void SyncDirectory(const std::string& directory)
{
    // Makes the rename itself durable. Some file systems cannot sync a
    // folder; the file's own data is already on disk by then.
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        if (fsync(fd) != 0) {
            // nothing more to do: see above
        }
        close(fd);
    }
}

}  // namespace

bool ResolveWriteTarget(const std::string& path, std::string& target, std::string& error)
{
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            // Not there (yet), or not a link: this is the file to write. Any
            // other reason it cannot be reached shows when it is written.
            target = current;
            return true;
        }
        std::string link;
        if (!ReadLink(current, std::size_t(status.st_size), link)) {
            error = Reason("cannot read the symbolic link", errno);
            return false;
        }
        current = !link.empty() && link[0] == '/' ? link : JoinPath(DirectoryOf(current), link);
    }
    error = Reason("cannot follow the symbolic link", ELOOP);
    return false;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error)
{
    std::string target;
    if (!ResolveWriteTarget(path, target, error)) {
        return false;
    }
    const std::string name = NameOf(target);
    if (name.empty() || name == "." || name == "..") {
        error = Reason("no file name", EISDIR);
        return false;
    }

    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    if (!existed && errno != ENOENT) {
        error = Reason("cannot reach the file", errno);
        return false;
    }
    if (existed && !S_ISREG(old.st_mode)) {
        error = S_ISDIR(old.st_mode) ? Reason("the path names a folder", EISDIR)
                                     : std::string("the path names something that is not a regular file");
        return false;
    }
    // A file the user may not write stays as it is, although the folder
    // would let a rename replace it.
    if (existed && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        error = Reason("the file is write-protected", errno);
        return false;
    }

    const std::string directory = DirectoryOf(target);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kMaxTempNameTries && fd < 0; ++attempt) {
        temp = JoinPath(directory, "." + name.substr(0, kMaxNameInTempName) + "." + UniqueSuffix() + ".tmp");
        // 0666 less the umask: the mode a new file gets from any program.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = Reason("cannot create a temporary file in the folder", errno);
            return false;
        }
    }
    if (fd < 0) {
        error = Reason("cannot create a temporary file in the folder", EEXIST);
        return false;
    }

    // From here on every failure removes the temporary file.
    auto fail = [&](const char* what, int code) {
        if (fd >= 0) {
            close(fd);
        }
        unlink(temp.c_str());
        error = Reason(what, code);
        return false;
    };

    if (existed) {
        // Only a privileged process may give a file to another owner; for
        // anyone else the new file stays theirs, which is what they can do.
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0) {
            // keep the process's own owner and group
        }
        if (fchmod(fd, old.st_mode & 07777) != 0) {
            return fail("cannot keep the file's permissions", errno);
        }
    }

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot write the data", errno);
        }
        if (n == 0) {
            return fail("cannot write the data", ENOSPC);
        }
        written += std::size_t(n);
    }
    if (fsync(fd) != 0) {
        return fail("cannot flush the data to disk", errno);
    }
    const int closing = close(fd);
    fd = -1;
    if (closing != 0) {
        return fail("cannot write the data", errno);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        return fail("cannot replace the file", errno);
    }
    SyncDirectory(directory);
    return true;
}
