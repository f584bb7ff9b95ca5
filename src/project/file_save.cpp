#include "project/file_save.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The same bound the kernel puts on a chain of links (ELOOP).
constexpr int kMaxLinkHops = 40;
// Room left in a file name (255 bytes) for the temporary file's additions.
constexpr std::size_t kMaxNameInTempName = 200;
constexpr int kMaxTempNameTries = 100;
constexpr std::size_t kReadChunk = 64 * 1024;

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

// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // 0, or the error close() gave.
    int Close()
    {
        if (m_fd < 0) {
            return 0;
        }
        const int result = close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// While a save runs, a file-size limit (RLIMIT_FSIZE) makes a write fail
// with EFBIG instead of killing the process: killed, the editor would lose
// the unsaved document, and an in-place write could not put the old content
// back. The previous disposition returns afterwards. Saves run on one thread
// at a time; no other thread of the program writes files meanwhile.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        m_active = sigaction(SIGXFSZ, &ignore, &m_previous) == 0;
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
    ~FileSizeSignalIgnored()
    {
        if (m_active) {
            sigaction(SIGXFSZ, &m_previous, nullptr);
        }
    }

private:
    struct sigaction m_previous {};
    bool m_active = false;
};

// Writes all of `bytes` at `offset`. 0, or the error that stopped it.
int WriteAllAt(int fd, const std::string& bytes, off_t offset)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + written, bytes.size() - written, offset + off_t(written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC;
        }
        written += std::size_t(n);
    }
    return 0;
}

// A file's extended attributes by name: its ACL (system.posix_acl_access),
// security labels (security.*) and user attributes (user.*).
using Attributes = std::map<std::string, std::string>;

// Reads every extended attribute through `list` and `get` (the path or the
// descriptor flavour of listxattr and getxattr). A file system without
// extended attributes gives none. False, with errno set, when one cannot be
// read (a user attribute of a file the process may not read).
template <typename List, typename Get>
bool ReadAttributes(List list, Get get, Attributes& attributes)
{
    attributes.clear();
    std::vector<char> names;
    while (true) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP;
        }
        names.resize(std::size_t(size));
        const ssize_t got = list(names.data(), names.size());
        if (got >= 0) {
            names.resize(std::size_t(got));
            break;
        }
        if (errno != ERANGE) {
            return false;
        }
        // the list grew meanwhile: ask again
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        std::string value;
        while (true) {
            const ssize_t size = get(name.c_str(), nullptr, 0);
            if (size < 0) {
                return false;
            }
            value.resize(std::size_t(size));
            const ssize_t got = get(name.c_str(), value.data(), value.size());
            if (got >= 0) {
                value.resize(std::size_t(got));
                break;
            }
            if (errno != ERANGE) {
                return false;
            }
        }
        attributes.emplace(name, std::move(value));
    }
    return true;
}

bool ReadPathAttributes(const std::string& path, Attributes& attributes)
{
    return ReadAttributes(
        [&](char* list, std::size_t size) { return llistxattr(path.c_str(), list, size); },
        [&](const char* name, void* value, std::size_t size) { return lgetxattr(path.c_str(), name, value, size); },
        attributes);
}

bool ReadDescriptorAttributes(int fd, Attributes& attributes)
{
    return ReadAttributes(
        [&](char* list, std::size_t size) { return flistxattr(fd, list, size); },
        [&](const char* name, void* value, std::size_t size) { return fgetxattr(fd, name, value, size); }, attributes);
}

// Gives the open file exactly `wanted` as its extended attributes: each one
// set, every other removed (an access ACL inherited from the folder's
// default ACL, say).
bool SetAttributesExactly(int fd, const Attributes& wanted)
{
    for (const auto& [name, value] : wanted) {
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    Attributes present;
    if (!ReadDescriptorAttributes(fd, present)) {
        return false;
    }
    for (const auto& entry : present) {
        if (wanted.count(entry.first) == 0 && fremovexattr(fd, entry.first.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

// Makes the new file carry the old one's owner, group, ACL, extended
// attributes and mode, then checks that it does: an ordinary user cannot
// give a file away, nor set the setgid bit for a group they are not in, nor
// every security label. False when anything differs.
bool TakeOverIdentity(int fd, const struct stat& old, const Attributes& oldAttributes)
{
    struct stat now {};
    if (fstat(fd, &now) != 0) {
        return false;
    }
    // Changing the owner clears the setuid and setgid bits and file
    // capabilities, so it comes before the attributes and the mode.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    if (!SetAttributesExactly(fd, oldAttributes) || fchmod(fd, old.st_mode & 07777) != 0) {
        return false;
    }
    Attributes newAttributes;
    return fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == (old.st_mode & 07777) && ReadDescriptorAttributes(fd, newAttributes) &&
           newAttributes == oldAttributes;
}

// Creates a temporary file beside the target; its descriptor, or an invalid
// one with errno set.
Descriptor CreateTemporary(const std::string& directory, const std::string& name, mode_t mode, std::string& temp)
{
    for (int attempt = 0; attempt < kMaxTempNameTries; ++attempt) {
        temp = JoinPath(directory, "." + name.substr(0, kMaxNameInTempName) + "." + UniqueSuffix() + ".tmp");
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) {
            return Descriptor(fd);
        }
    }
    errno = EEXIST;
    return Descriptor();
}

void SyncDirectory(const std::string& directory)
{
    // Makes the rename itself durable. Some file systems cannot sync a
    // folder; the file's own data is on disk by then, so a failure here
    // costs at most the new name after a crash and is not reported.
    Descriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        static_cast<void>(fsync(fd.Get()));
    }
}

enum class RenameOutcome { Finished, WriteInPlace };

// The new bytes go to a temporary file beside the target, which replaces it
// by rename once it is on disk. For an existing file (`old` set) the
// temporary file first takes over the old one's identity; where it cannot,
// or the folder refuses the new file or the rename, nothing has changed and
// the caller writes in place instead.
RenameOutcome SaveByRename(const std::string& target, const std::string& bytes, const struct stat* old,
                           const Attributes& oldAttributes, FileSaveResult& result)
{
    result.way = old != nullptr ? SaveWay::Renamed : SaveWay::NewFile;
    const std::string directory = DirectoryOf(target);
    std::string temp;
    // A new file gets the mode (and default ACL) any program's new file
    // gets; a replacement stays private until it carries the old mode.
    Descriptor fd = CreateTemporary(directory, NameOf(target), old != nullptr ? 0600 : 0666, temp);
    if (!fd.Valid()) {
        if (old != nullptr) {
            return RenameOutcome::WriteInPlace;
        }
        result.reason = Reason("cannot create a file in the folder", errno);
        return RenameOutcome::Finished;
    }

    const auto removeTemporary = [&]() {
        fd.Close();
        // A temporary file that cannot be removed is left behind; the save's
        // own outcome is what the caller needs to know.
        static_cast<void>(unlink(temp.c_str()));
    };
    const auto fail = [&](const char* what, int error) {
        removeTemporary();
        result.reason = Reason(what, error);
        return RenameOutcome::Finished;
    };

    if (const int error = WriteAllAt(fd.Get(), bytes, 0)) {
        return fail("cannot write the data", error);
    }
    if (old != nullptr && !TakeOverIdentity(fd.Get(), *old, oldAttributes)) {
        removeTemporary();
        return RenameOutcome::WriteInPlace;
    }
    if (fsync(fd.Get()) != 0) {
        return fail("cannot flush the data to disk", errno);
    }
    if (const int error = fd.Close()) {
        return fail("cannot write the data", error);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        if (old != nullptr) {
            // A sticky folder refuses to replace another user's file.
            removeTemporary();
            return RenameOutcome::WriteInPlace;
        }
        return fail("cannot give the file its name", errno);
    }
    SyncDirectory(directory);
    result.saved = true;
    return RenameOutcome::Finished;
}

// Overwrites the file from offset 0, cuts it to the new length and flushes
// it; when any of that fails, the old bytes and length go back.
FileSaveResult SaveInPlace(const std::string& target, const std::string& bytes)
{
    FileSaveResult result;
    result.way = SaveWay::InPlace;
    // O_NONBLOCK: should the path have become a pipe meanwhile, opening it
    // does not wait for a reader.
    Descriptor fd(open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) {
        // The file is writable (checked before), so a refusal here is the
        // read permission, without which a failed write could not be undone.
        result.reason = errno == EACCES ? Reason("cannot read the old content to keep it while writing in place", errno)
                                        : Reason("cannot open the file", errno);
        return result;
    }
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0) {
        result.reason = Reason("cannot reach the file", errno);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.reason = "the path names something that is not a regular file";
        return result;
    }

    std::string old;
    try {
        old.reserve(std::size_t(status.st_size));
        std::vector<char> chunk(kReadChunk);
        while (true) {
            const ssize_t n = pread(fd.Get(), chunk.data(), chunk.size(), off_t(old.size()));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                result.reason = Reason("cannot read the old content to keep it while writing in place", errno);
                return result;
            }
            if (n == 0) {
                break;
            }
            old.append(chunk.data(), std::size_t(n));
        }
    } catch (const std::bad_alloc&) {
        result.reason = Reason("cannot keep the old content while writing in place", ENOMEM);
        return result;
    }

    const char* what = "cannot write the data";
    int error = WriteAllAt(fd.Get(), bytes, 0);
    if (error == 0 && ftruncate(fd.Get(), off_t(bytes.size())) != 0) {
        what = "cannot cut the file to its new length";
        error = errno;
    }
    if (error == 0 && fsync(fd.Get()) != 0) {
        what = "cannot flush the data to disk";
        error = errno;
    }
    if (error == 0) {
        result.saved = true;
        return result;
    }

    result.reason = Reason(what, error);
    int restoreError = WriteAllAt(fd.Get(), old, 0);
    if (restoreError == 0 && ftruncate(fd.Get(), off_t(old.size())) != 0) {
        restoreError = errno;
    }
    if (restoreError == 0 && fsync(fd.Get()) != 0) {
        restoreError = errno;
    }
    if (restoreError != 0) {
        result.reason += "; the old content could not be written back: ";
        result.reason += std::strerror(restoreError);
    }
    return result;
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

FileSaveResult SaveFileSafely(const std::string& path, const std::string& bytes)
{
    const FileSizeSignalIgnored fileSizeSignal;
    FileSaveResult result;
    std::string target;
    if (!ResolveWriteTarget(path, target, result.reason)) {
        return result;
    }
    const std::string name = NameOf(target);
    if (name.empty() || name == "." || name == "..") {
        result.reason = Reason("no file name", EISDIR);
        return result;
    }

    struct stat old {};
    if (stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) {
            result.reason = Reason("cannot reach the file", errno);
            return result;
        }
        SaveByRename(target, bytes, nullptr, Attributes(), result);
        return result;
    }
    result.way = SaveWay::Renamed;
    if (!S_ISREG(old.st_mode)) {
        result.reason = S_ISDIR(old.st_mode) ? Reason("the path names a folder", EISDIR)
                                             : std::string("the path names something that is not a regular file");
        return result;
    }
    // A file the user may not write stays as it is, although the folder
    // would let a rename replace it.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        result.reason = Reason("the file is write-protected", errno);
        return result;
    }

    // A rename would split a hard link; attributes that cannot be read
    // cannot be carried over.
    Attributes attributes;
    if (old.st_nlink == 1 && ReadPathAttributes(target, attributes) &&
        SaveByRename(target, bytes, &old, attributes, result) == RenameOutcome::Finished) {
        return result;
    }
    return SaveInPlace(target, bytes);
}
