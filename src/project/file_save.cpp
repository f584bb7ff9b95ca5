#include "project/file_save.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "project/file_size_signal.h"
#include "project/project_file.h"

namespace {

// The same bound the kernel puts on a chain of links (ELOOP).
constexpr int kMaxLinkHops = 40;
// Room left in a file name (255 bytes) for the temporary file's additions.
constexpr std::size_t kMaxNameInTempName = 200;
constexpr int kMaxTempNameTries = 100;
// Backup names tried for one file, in each of its two places.
constexpr int kBackupSlots = 9;
// Of the file's name in a backup's name under $XDG_STATE_HOME/halvet/,
// which adds a hash of the whole path.
constexpr std::size_t kMaxNameInStateBackup = 100;
constexpr std::size_t kReadChunk = 64 * 1024;
// Equal bytes between two changed stretches that a write-back writes over
// rather than making two writes.
constexpr std::size_t kRestoreGap = 512;

// Short enough for the string's own buffer: assigning it never allocates.
constexpr char kOutOfMemory[] = "out of memory";
static_assert(sizeof kOutOfMemory <= 16, "kept in the string's own buffer");
constexpr char kInternalError[] = "internal error";
static_assert(sizeof kInternalError <= 16, "kept in the string's own buffer");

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
    return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The path through which the kernel reaches an open file itself, whatever
// its name is now.
std::string ProcPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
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

// The absolute path the kernel gives for an open file; false when it has
// none that this process could use (a pipe, a file outside its root).
bool PathOfDescriptor(int fd, std::string& path)
{
    std::string link;
    if (!ReadLink(ProcPath(fd), 0, link) || link.empty() || link[0] != '/') {
        return false;
    }
    path = std::move(link);
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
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

// A folder to make, rename, remove and list files in: opened for reading,
// so it can be flushed and listed, or as a bare reference (O_PATH) when it
// may not be read.
Descriptor OpenFolder(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return Descriptor(fd);
}

void SyncFolder(int folder)
{
    // Makes a new name durable. Some file systems cannot sync a folder, and
    // a folder opened as a bare reference cannot be; the file's own data is
    // on disk by then, so a failure here costs at most the new name after a
    // crash and is not reported.
    static_cast<void>(fsync(folder));
}

// Writes `size` bytes at `offset`. 0, or the error that stopped it; then
// `written` (when given) counts the bytes that did reach the file. Never
// allocates.
int WriteAllAt(int fd, const char* data, std::size_t size, off_t offset, std::size_t* written = nullptr)
{
    std::size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (n == 0) {
            error = ENOSPC;
            break;
        }
        done += std::size_t(n);
    }
    if (written != nullptr) {
        *written = done;
    }
    return error;
}

int WriteAllAt(int fd, const std::string& bytes, off_t offset)
{
    return WriteAllAt(fd, bytes.data(), bytes.size(), offset);
}

bool IsRefusal(int error)
{
    return error == EACCES || error == EPERM;
}

// What a file system without the call, or without that use of it, answers
// (FAT and exFAT through FUSE, sshfs, phones over MTP): as long as what the
// call would have done is already so, nothing is missing.
bool IsUnsupported(int error)
{
    return error == ENOSYS || error == EPERM || error == EOPNOTSUPP || error == ENOTSUP;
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

// Through /proc/self/fd: the descriptor flavours do not take an O_PATH
// descriptor, the path flavours follow the link to the very file.
bool ReadFileAttributes(const std::string& procPath, Attributes& attributes)
{
    return ReadAttributes(
        [&](char* list, std::size_t size) { return listxattr(procPath.c_str(), list, size); },
        [&](const char* name, void* value, std::size_t size) { return getxattr(procPath.c_str(), name, value, size); },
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
    // capabilities, so it comes before the attributes and the mode. A file
    // system that cannot change them (fchmod gives ENOSYS on fusefat) may
    // already show what the old file has: the check below decides.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0 &&
        !IsUnsupported(errno)) {
        return false;
    }
    if (!SetAttributesExactly(fd, oldAttributes)) {
        return false;
    }
    if (fchmod(fd, old.st_mode & 07777) != 0 && !IsUnsupported(errno)) {
        return false;
    }
    Attributes newAttributes;
    return fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == (old.st_mode & 07777) && ReadDescriptorAttributes(fd, newAttributes) &&
           newAttributes == oldAttributes;
}

// Creates a temporary file in `folder` whose name starts with `name`; its
// descriptor, or an invalid one with errno set.
Descriptor CreateTemporary(int folder, const std::string& name, mode_t mode, std::string& temp)
{
    for (int attempt = 0; attempt < kMaxTempNameTries; ++attempt) {
        temp = "." + name.substr(0, kMaxNameInTempName) + "." + UniqueSuffix() + ".tmp";
        const int fd = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) {
            return Descriptor(fd);
        }
    }
    errno = EEXIST;
    return Descriptor();
}

// A file written under a temporary name in a folder: removed when it goes
// out of scope before it got its real name, also when running out of
// memory ends the save early.
class TemporaryFile {
public:
    // Valid() says whether it was created; errno tells why not.
    TemporaryFile(int folder, const std::string& name, mode_t mode) : m_folder(folder)
    {
        m_fd = CreateTemporary(folder, name, mode, m_name);
        if (!m_fd.Valid()) {
            m_name.clear();
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { Remove(); }

    bool Valid() const { return m_fd.Valid(); }
    int Get() const { return m_fd.Get(); }
    const std::string& Name() const { return m_name; }
    // 0, or the error close() gave.
    int Close() { return m_fd.Close(); }
    // Closes and removes it. A file that cannot be removed is left behind;
    // the save's own outcome is what the caller needs to know.
    void Remove()
    {
        m_fd.Close();
        if (!m_name.empty()) {
            static_cast<void>(unlinkat(m_folder, m_name.c_str(), 0));
            m_name.clear();
        }
    }
    // It has its real name now: nothing to remove.
    void Named() { m_name.clear(); }

private:
    int m_folder;
    std::string m_name;
    Descriptor m_fd;
};

// Gives the file `from` the name `to` in the same folder unless something
// has that name. 0, or the error: EEXIST when the name is taken, ENOTSUP
// when the file system can neither rename without replacing nor link.
int NameWithoutReplacing(int folder, const std::string& from, const std::string& to)
{
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system does not know the flag: a second name, which link
    // never puts over anything, then the temporary name goes.
    if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
        return IsUnsupported(errno) || errno == EINVAL ? ENOTSUP : errno;
    }
    static_cast<void>(unlinkat(folder, from.c_str(), 0));
    return 0;
}

// Where the file system can neither rename without replacing nor link: the
// name is created exclusively, which never replaces anything either, and
// the bytes are written into it, with the mode the temporary file `from`
// was given. The caller removes the temporary file, whole and flushed, only
// once this is done, so a crash meanwhile leaves it beside the partial file
// (LeftoverTemporaries reports it at the next Open). 0, or the error
// (EEXIST when the name is taken); on an error the new name is gone again.
int CopyToNewName(int folder, const std::string& from, const std::string& to, const std::string& bytes)
{
    struct stat source {};
    const mode_t mode =
        fstatat(folder, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0 ? source.st_mode & 07777 : 0600;
    const int fd = openat(folder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        return errno;
    }
    Descriptor copy(fd);
    struct stat made {};
    int error = fstat(copy.Get(), &made) != 0 ? errno : 0;
    if (error == 0 && (made.st_mode & 07777) != mode) {
        // As the temporary file was made; a file system without modes keeps its own.
        static_cast<void>(fchmod(copy.Get(), mode));
    }
    if (error == 0) {
        error = WriteAllAt(copy.Get(), bytes, 0);
    }
    if (error == 0 && fsync(copy.Get()) != 0) {
        error = errno;
    }
    if (const int closed = copy.Close(); error == 0) {
        error = closed;
    }
    if (error != 0) {
        // Only the file made here: not one that took its name meanwhile.
        struct stat now {};
        if (fstatat(folder, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, made)) {
            static_cast<void>(unlinkat(folder, to.c_str(), 0));
        }
        return error;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Backups of the old content, for the in-place way

std::string BackupName(const std::string& name, int slot)
{
    return slot == 1 ? name + ".backup.hlv" : name + ".backup-" + std::to_string(slot) + ".hlv";
}

// At most `bytes` of a name, not ending inside a UTF-8 sequence.
std::string Shortened(const std::string& name, std::size_t bytes)
{
    if (name.size() <= bytes) {
        return name;
    }
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

// The name of a backup of `path` under $XDG_STATE_HOME/halvet/: the file's
// name and a hash of its whole path (FNV-1a), so files of one name in
// different folders do not meet.
std::string StateBackupName(const std::string& path, int slot)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : path) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        hex[std::size_t(i)] = kHex[hash & 0xF];
    }
    return BackupName(Shortened(NameOf(path), kMaxNameInStateBackup) + "." + hex, slot);
}

// $XDG_STATE_HOME/halvet, or ~/.local/state/halvet; empty when neither
// variable holds an absolute path.
std::string StateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return JoinPath(state, "halvet");
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return JoinPath(JoinPath(home, ".local/state"), "halvet");
    }
    return "";
}

// Makes the folder and the folders above it that are missing, private to
// the user (mode 0700), as the state folder under $XDG_STATE_HOME must be.
bool MakeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/' && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

struct Backup {
    Descriptor folder;
    std::string name;  // in the folder
    std::string path;  // the whole path, for the user
};

// Writes `content` under the first free name of `names` in the folder:
// to a temporary name first, flushed, then named without replacing
// anything, and the name flushed; so a file under a backup name always
// holds the whole old content. It may be read by whom the file lets read
// it, as far as its group allows. 0, or the error.
int WriteBackupIn(const std::string& folderPath, std::vector<std::string>& names, const std::string& content,
                  const struct stat& file, Backup& backup)
{
    Descriptor folder = OpenFolder(folderPath);
    if (!folder.Valid()) {
        return errno;
    }
    // Every path made before the backup is: once it has its name, nothing
    // may fail before the caller knows it.
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back(JoinPath(folderPath, name));
    }
    TemporaryFile temp(folder.Get(), names.front(), 0600);
    if (!temp.Valid()) {
        return errno;
    }
    struct stat now {};
    if (fstat(temp.Get(), &now) == 0) {
        if (now.st_gid != file.st_gid && fchown(temp.Get(), uid_t(-1), file.st_gid) == 0) {
            now.st_gid = file.st_gid;
        }
        const mode_t group = now.st_gid == file.st_gid ? file.st_mode & S_IRGRP : 0;
        static_cast<void>(fchmod(temp.Get(), S_IRUSR | S_IWUSR | group | (file.st_mode & S_IROTH)));
    }
    int error = WriteAllAt(temp.Get(), content, 0);
    if (error == 0 && fsync(temp.Get()) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = temp.Close();
    }
    for (std::size_t i = 0; error == 0 && i < names.size(); ++i) {
        error = NameWithoutReplacing(folder.Get(), temp.Name(), names[i]);
        if (error == 0) {
            temp.Named();
            SyncFolder(folder.Get());
            backup.folder = std::move(folder);
            backup.name.swap(names[i]);
            backup.path.swap(paths[i]);
            return 0;
        }
        if (error == EEXIST) {
            error = 0;  // taken: the next name
        } else {
            break;
        }
    }
    return error != 0 ? error : EEXIST;
}

// The backup of a file about to be written in place: beside it, where the
// folder takes a new file, else under $XDG_STATE_HOME/halvet/. `path` is the
// file's real path, or empty when it has none. 0, or the error.
int WriteBackup(const std::string& path, const std::string& content, const struct stat& file, Backup& backup)
{
    int error = ENOENT;
    if (!path.empty()) {
        std::vector<std::string> names;
        for (int slot = 1; slot <= kBackupSlots; ++slot) {
            names.push_back(BackupName(NameOf(path), slot));
        }
        error = WriteBackupIn(DirectoryOf(path), names, content, file, backup);
        if (error == 0) {
            return 0;
        }
    }
    const std::string state = StateFolder();
    if (state.empty()) {
        return error;
    }
    if (!MakeFolders(state)) {
        return errno;
    }
    std::vector<std::string> names;
    for (int slot = 1; slot <= kBackupSlots; ++slot) {
        names.push_back(StateBackupName(path.empty() ? "/unnamed" : path, slot));
    }
    return WriteBackupIn(state, names, content, file, backup);
}

void RemoveBackup(const Backup& backup)
{
    // Left behind, it is only reported at the next Open as one that may be
    // needed; the save's own outcome is what the caller needs to know.
    static_cast<void>(unlinkat(backup.folder.Get(), backup.name.c_str(), 0));
}

// ---------------------------------------------------------------------------
// Temporary files that a save killed on the way left behind

// Whether `entry` is a temporary file name CreateTemporary gives for one of
// `names` ("." NAME "." eight letters or digits ".tmp", NAME cut to
// kMaxNameInTempName bytes).
bool IsTemporaryOf(const std::string& entry, const std::vector<std::string>& names)
{
    constexpr std::size_t kTail = 1 + 8 + 4;  // "." suffix ".tmp"
    if (entry.size() < 1 + kTail + 1 || entry[0] != '.' || entry.compare(entry.size() - 4, 4, ".tmp") != 0 ||
        entry[entry.size() - kTail] != '.') {
        return false;
    }
    for (std::size_t i = entry.size() - kTail + 1; i < entry.size() - 4; ++i) {
        const char c = entry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    const std::string name = entry.substr(1, entry.size() - kTail - 1);
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string& each) { return each.substr(0, kMaxNameInTempName) == name; });
}

// The regular files in the folder whose names IsTemporaryOf accepts, with
// their status; none when the folder cannot be read.
std::vector<std::pair<std::string, struct stat>> TemporariesIn(int folder, const std::vector<std::string>& names)
{
    std::vector<std::pair<std::string, struct stat>> found;
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return found;
    }
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return found;
    }
    try {
        while (const dirent* entry = readdir(dir)) {
            struct stat status {};
            if (IsTemporaryOf(entry->d_name, names) &&
                fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
                found.emplace_back(entry->d_name, status);
            }
        }
    } catch (...) {
        closedir(dir);
        throw;
    }
    closedir(dir);
    return found;
}

// After a save went through: the temporary files that earlier saves of the
// file killed on the way left (of the file itself, and of its backups
// beside it and under $XDG_STATE_HOME/halvet/) hold nothing the file does
// not hold better now, and go; only those of the user or of the file's own
// owner (a file system without owners shows one for all), and only where
// the file's name is short enough for its temporary names to be its alone.
// Whatever goes wrong here leaves the save as it is.
void RemoveLeftoversOf(const std::string& realPath, uid_t fileOwner) noexcept
{
    try {
        const std::string name = NameOf(realPath);
        const auto removeIn = [fileOwner](const Descriptor& folder, const std::vector<std::string>& names) {
            if (!folder.Valid()) {
                return;
            }
            for (const auto& [entry, status] : TemporariesIn(folder.Get(), names)) {
                if (status.st_uid == geteuid() || status.st_uid == fileOwner) {
                    static_cast<void>(unlinkat(folder.Get(), entry.c_str(), 0));
                }
            }
        };
        std::vector<std::string> beside;
        if (name.size() <= kMaxNameInTempName) {
            beside.push_back(name);
        }
        std::vector<std::string> state;
        for (int slot = 1; slot <= kBackupSlots; ++slot) {
            const std::string backup = BackupName(name, slot);
            if (backup.size() <= kMaxNameInTempName) {
                beside.push_back(backup);
            }
            state.push_back(StateBackupName(realPath, slot));
        }
        removeIn(OpenFolder(DirectoryOf(realPath)), beside);
        const std::string stateFolder = StateFolder();
        if (!stateFolder.empty()) {
            removeIn(OpenFolder(stateFolder), state);
        }
    } catch (...) {
        // Left behind, they are reported at the next Open.
    }
}

// ---------------------------------------------------------------------------
// The three ways

// What the path names, opened once.
struct Target {
    Descriptor file;  // O_PATH
    struct stat status {};
    std::string path;  // as /proc/self/fd gives it; empty when it gives none
    Descriptor folder;
    std::string name;  // in `folder`, which names the very file under it
};

enum class RenameOutcome { Finished, WriteInPlace };

// The new bytes go to a temporary file beside the target, which first takes
// over the old one's identity and replaces it by rename once it is on disk.
// Where the folder refuses the temporary file or the rename, or the identity
// cannot be carried over, nothing has changed and the caller writes in place
// instead.
RenameOutcome SaveByRename(const Target& target, const Attributes& attributes, const std::string& bytes,
                           FileSaveResult& result)
{
    result.way = SaveWay::Renamed;
    const int folder = target.folder.Get();
    TemporaryFile temp(folder, target.name, 0600);
    if (!temp.Valid()) {
        if (IsRefusal(errno) || errno == EROFS) {
            return RenameOutcome::WriteInPlace;
        }
        result.reason = Reason("cannot create a file in the folder", errno);
        return RenameOutcome::Finished;
    }
    const auto fail = [&](const char* what, int error) {
        temp.Remove();
        result.reason = Reason(what, error);
        return RenameOutcome::Finished;
    };

    if (const int error = WriteAllAt(temp.Get(), bytes, 0)) {
        return fail("cannot write the data", error);
    }
    if (!TakeOverIdentity(temp.Get(), target.status, attributes)) {
        return RenameOutcome::WriteInPlace;
    }
    if (fsync(temp.Get()) != 0) {
        return fail("cannot flush the data to disk", errno);
    }
    if (const int error = temp.Close()) {
        return fail("cannot write the data", error);
    }
    // The rename replaces whatever has the name by then: it must still be
    // the file that was opened.
    struct stat now {};
    if (fstatat(folder, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, target.status)) {
        temp.Remove();
        result.reason = "the file was moved or replaced while it was saved";
        return RenameOutcome::Finished;
    }
    if (renameat(folder, temp.Name().c_str(), folder, target.name.c_str()) != 0) {
        const int error = errno;
        if (IsRefusal(error) || error == EBUSY || error == EXDEV) {
            // A sticky folder refuses to replace another user's file.
            return RenameOutcome::WriteInPlace;
        }
        return fail("cannot replace the file", error);
    }
    temp.Named();
    SyncFolder(folder);
    result.saved = true;
    return RenameOutcome::Finished;
}

// Writes back what an in-place write changed: the stretches of the first
// `written` bytes that differ from the old content, the old tail when the
// file was cut shorter, and the old length when it grew. Nothing is written
// where nothing changed. 0, or the error. Never allocates.
int WriteBack(int fd, const std::string& old, const std::string& bytes, std::size_t written, bool cut)
{
    bool wrote = false;
    const std::size_t overlap = std::min(written, old.size());
    for (std::size_t at = 0; at < overlap;) {
        if (old[at] == bytes[at]) {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        for (std::size_t same = 0; end + same < overlap && same < kRestoreGap;) {
            if (old[end + same] == bytes[end + same]) {
                ++same;
            } else {
                end += same + 1;
                same = 0;
            }
        }
        if (const int error = WriteAllAt(fd, old.data() + at, end - at, off_t(at))) {
            return error;
        }
        wrote = true;
        at = end;
    }
    if (cut && bytes.size() < old.size()) {
        if (const int error =
                WriteAllAt(fd, old.data() + bytes.size(), old.size() - bytes.size(), off_t(bytes.size()))) {
            return error;
        }
        wrote = true;
    }
    if (written > old.size() || (cut && bytes.size() > old.size())) {
        if (ftruncate(fd, off_t(old.size())) != 0) {
            return errno;
        }
        wrote = true;
    }
    if (wrote && fsync(fd) != 0) {
        return errno;
    }
    return 0;
}

// Puts the whole old content back, where what the file holds is not known
// (it did not read back as written). 0, or the error. Never allocates.
int WriteWhole(int fd, const std::string& old)
{
    if (const int error = WriteAllAt(fd, old, 0)) {
        return error;
    }
    if (ftruncate(fd, off_t(old.size())) != 0 || fsync(fd) != 0) {
        return errno;
    }
    return 0;
}

// Whether the file, read back from its start, holds exactly `expected`.
// The kernel is first told to drop the pages it holds of the file (all
// clean after the flush), so that what a file system below it kept (a
// FUSE driver's own) is what is read, where it lets go of them. `buffer`
// holds at least expected.size() + 1 bytes: nothing allocates.
bool ReadsBackAs(int fd, const std::string& expected, std::vector<char>& buffer)
{
    static_cast<void>(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED));
    const std::size_t want = expected.size() + 1;  // one more shows a longer file
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = pread(fd, buffer.data() + got, want - got, off_t(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                return false;
            }
            break;
        }
        got += std::size_t(n);
    }
    return got == expected.size() && std::memcmp(buffer.data(), expected.data(), got) == 0;
}

std::string TooLargeToWriteInPlace(const std::string& size)
{
    return "the file is too large to be written in place: " +
           (size.empty() ? std::string("more than") : size + " bytes, more than") + " the " +
           std::to_string(kMaxProjectFileBytes) + " bytes a project file may have";
}

// Overwrites the file from offset 0, cuts it to the new length and flushes
// it, its old content kept in a backup file on disk meanwhile; when any of
// that fails, what changed goes back.
void SaveInPlace(const Target& target, const std::string& bytes, FileSaveResult& result)
{
    result.way = SaveWay::InPlace;
    if (std::uintmax_t(target.status.st_size) > kMaxProjectFileBytes) {
        result.reason = TooLargeToWriteInPlace(std::to_string(target.status.st_size));
        return;
    }
    // Opened again through the descriptor: the same file, whatever its name
    // names now. O_NONBLOCK: no lease holder makes the open wait.
    Descriptor fd(open(ProcPath(target.file.Get()).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) {
        // The file is writable (checked before), so a refusal here is the
        // read permission, without which a failed write could not be undone.
        result.reason = errno == EACCES ? Reason("cannot read the old content to keep it while writing in place", errno)
                                        : Reason("cannot open the file", errno);
        return;
    }

    std::string old;
    old.reserve(std::size_t(target.status.st_size));
    std::vector<char> chunk(kReadChunk);
    while (old.size() <= kMaxProjectFileBytes) {
        const ssize_t n = pread(fd.Get(), chunk.data(), chunk.size(), off_t(old.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.reason = Reason("cannot read the old content to keep it while writing in place", errno);
            return;
        }
        if (n == 0) {
            break;
        }
        old.append(chunk.data(), std::size_t(n));
    }
    if (old.size() > kMaxProjectFileBytes) {
        result.reason = TooLargeToWriteInPlace("");  // it grew while it was read
        return;
    }

    // For reading the file back, made before anything is written.
    std::vector<char> readBack(std::max(old.size(), bytes.size()) + 1);

    Backup backup;
    if (const int error = WriteBackup(target.path, old, target.status, backup)) {
        result.reason = Reason("cannot keep a backup of the old content", error);
        return;
    }

    // From the first write until the old content is back, nothing allocates:
    // running out of memory cannot stop the write-back.
    const char* what = "cannot write the data";
    std::size_t written = 0;
    bool cut = false;
    bool flushFailed = false;
    bool readsOtherwise = false;
    int error = WriteAllAt(fd.Get(), bytes.data(), bytes.size(), 0, &written);
    if (error == 0) {
        if (ftruncate(fd.Get(), off_t(bytes.size())) != 0) {
            what = "cannot cut the file to its new length";
            error = errno;
        } else {
            cut = true;
        }
    }
    if (error == 0 && fsync(fd.Get()) != 0) {
        what = "cannot flush the data to disk";
        error = errno;
        flushFailed = true;
    }
    // Nothing is trusted that was not read back: a file system may report a
    // write or a cut done that it did not do.
    if (error == 0 && !ReadsBackAs(fd.Get(), bytes, readBack)) {
        readsOtherwise = true;
    }
    if (error == 0 && !readsOtherwise) {
        RemoveBackup(backup);
        result.saved = true;
        return;
    }
    // What the file holds after a lie is not known: all of the old content
    // goes back. Either way the old content must read back.
    const int writeBackError =
        readsOtherwise ? WriteWhole(fd.Get(), old) : WriteBack(fd.Get(), old, bytes, written, cut);
    const bool restored = writeBackError == 0 && ReadsBackAs(fd.Get(), old, readBack);
    // After a failed flush or a file system that did not do what it said,
    // what is on disk is not known, whatever the write-back did: the backup
    // stays, and the user hears where it is.
    const bool mayBeDamaged = flushFailed || readsOtherwise || !restored;
    if (mayBeDamaged) {
        result.backup = std::move(backup.path);
    } else {
        RemoveBackup(backup);
    }

    result.reason = readsOtherwise ? std::string("the file does not read back as it was written") : Reason(what, error);
    if (writeBackError != 0) {
        result.reason += Reason("; the old content could not be written back", writeBackError);
    } else if (!restored) {
        result.reason += "; the old content, written back, does not read back either";
    }
}

// No file at the path, or a symbolic link (or a chain of them) that the
// kernel would follow to a name where there is none: a new file there,
// written beside and given the name without replacing anything.
void SaveNewFile(const std::string& path, const std::string& bytes, FileSaveResult& result)
{
    result.way = SaveWay::NewFile;
    // The kernel has just followed these links as far as they go (a link it
    // refuses to follow gave EACCES, not ENOENT); their texts say where.
    std::string target = path;
    for (int hop = 0;; ++hop) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                break;
            }
            result.reason = Reason("cannot open the file", errno);
            return;
        }
        if (!S_ISLNK(status.st_mode)) {
            // It appeared meanwhile: nothing is put over it.
            result.reason = Reason("a file of that name appeared while it was saved", EEXIST);
            return;
        }
        std::string link;
        if (hop == kMaxLinkHops || !ReadLink(target, std::size_t(status.st_size), link)) {
            result.reason = Reason("cannot follow the symbolic link", hop == kMaxLinkHops ? ELOOP : errno);
            return;
        }
        target = !link.empty() && link[0] == '/' ? link : JoinPath(DirectoryOf(target), link);
    }
    const std::string name = NameOf(target);
    if (name.empty() || name == "." || name == "..") {
        result.reason = Reason("no file name", EISDIR);
        return;
    }

    const Descriptor folder = OpenFolder(DirectoryOf(target));
    if (!folder.Valid()) {
        result.reason = Reason("cannot create a file in the folder", errno);
        return;
    }
    // The mode (and default ACL) any program's new file gets.
    TemporaryFile temp(folder.Get(), name, 0666);
    if (!temp.Valid()) {
        result.reason = Reason("cannot create a file in the folder", errno);
        return;
    }
    const auto fail = [&](const char* what, int error) {
        temp.Remove();
        result.reason = Reason(what, error);
    };
    if (const int error = WriteAllAt(temp.Get(), bytes, 0)) {
        return fail("cannot write the data", error);
    }
    if (fsync(temp.Get()) != 0) {
        return fail("cannot flush the data to disk", errno);
    }
    if (const int error = temp.Close()) {
        return fail("cannot write the data", error);
    }
    int error = NameWithoutReplacing(folder.Get(), temp.Name(), name);
    if (error == ENOTSUP) {
        error = CopyToNewName(folder.Get(), temp.Name(), name, bytes);
        if (error == 0) {
            temp.Remove();
        }
    } else if (error == 0) {
        temp.Named();
    }
    if (error != 0) {
        return fail(
            error == EEXIST ? "a file of that name appeared while it was saved" : "cannot give the file its name",
            error);
    }
    SyncFolder(folder.Get());
    result.saved = true;
}

void Save(const std::string& path, const std::string& bytes, FileSaveResult& result)
{
    Target target;
    // The one lookup of the path: the kernel follows links by its rules.
    target.file = Descriptor(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!target.file.Valid()) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT) {
            SaveNewFile(path, bytes, result);
        } else if (error == EACCES && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // fs.protected_symlinks: a link another user put in a sticky,
            // world-writable folder is not followed.
            result.reason = Reason("cannot follow the symbolic link", error);
        } else {
            result.reason = Reason("cannot open the file", error);
        }
        return;
    }
    result.way = SaveWay::Renamed;
    if (fstat(target.file.Get(), &target.status) != 0) {
        result.reason = Reason("cannot open the file", errno);
        return;
    }
    if (!S_ISREG(target.status.st_mode)) {
        result.reason = S_ISDIR(target.status.st_mode)
                            ? Reason("the path names a folder", EISDIR)
                            : std::string("the path names something that is not a regular file");
        return;
    }
    if (target.status.st_nlink == 0) {
        result.reason = Reason("the file was removed while it was saved", ENOENT);
        return;
    }
    const std::string procPath = ProcPath(target.file.Get());
    // A file the user may not write stays as it is, although the folder
    // would let a rename replace it.
    if (faccessat(AT_FDCWD, procPath.c_str(), W_OK, AT_EACCESS) != 0) {
        result.reason = Reason("the file is write-protected", errno);
        return;
    }

    // A rename replaces the last name of the real path, not a link to it:
    // the folder that /proc gives, when it names this very file.
    bool renamable = false;
    if (PathOfDescriptor(target.file.Get(), target.path)) {
        target.folder = OpenFolder(DirectoryOf(target.path));
        target.name = NameOf(target.path);
        struct stat named {};
        renamable = target.folder.Valid() &&
                    fstatat(target.folder.Get(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    SameFile(named, target.status);
    }
    // A rename would split a hard link; attributes that cannot be read
    // cannot be carried over.
    Attributes attributes;
    if (renamable && target.status.st_nlink == 1 && ReadFileAttributes(procPath, attributes) &&
        SaveByRename(target, attributes, bytes, result) == RenameOutcome::Finished) {
        return;
    }
    SaveInPlace(target, bytes, result);
}

// After a save went through: what the file is now, for the next Save to
// compare with, and the leftovers of earlier saves removed. Nothing here
// makes the save fail.
void AfterSave(const std::string& path, const std::string& bytes, FileSaveResult& result) noexcept
{
    const Descriptor file(open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat status {};
    if (!file.Valid() || fstat(file.Get(), &status) != 0) {
        return;
    }
    result.snapshot = TakeSnapshot(path, status, bytes);
    try {
        std::string realPath;
        if (PathOfDescriptor(file.Get(), realPath)) {
            RemoveLeftoversOf(realPath, status.st_uid);
        }
    } catch (...) {
        // Out of memory: the leftovers stay, and Open reports them.
    }
}

}  // namespace

FileSaveResult SaveFileSafely(const std::string& path, const std::string& bytes) noexcept
{
    FileSaveResult result;
    {
        const FileSizeSignalIgnored fileSizeSignal;
        // Never after a save that went through: nothing that can throw runs
        // after it. The reason's own buffer holds the words given here.
        try {
            Save(path, bytes, result);
        } catch (const std::bad_alloc&) {
            result.saved = false;
            result.reason.assign(kOutOfMemory);
        } catch (const std::exception& error) {
            result.saved = false;
            try {
                result.reason = std::string("internal error: ") + error.what();
            } catch (...) {
                result.reason.assign(kInternalError);
            }
        } catch (...) {
            result.saved = false;
            result.reason.assign(kInternalError);
        }
    }
    if (result.saved) {
        AfterSave(path, bytes, result);
    }
    return result;
}

std::vector<std::string> LeftoverBackups(int fd)
{
    std::vector<std::string> found;
    std::string path;
    if (!PathOfDescriptor(fd, path)) {
        return found;
    }
    // Looked up from their folders: the whole path of one may be longer than
    // the kernel takes in one call.
    const auto lookIn = [&found](const std::string& folderPath, const std::vector<std::string>& names) {
        const Descriptor folder = OpenFolder(folderPath);
        for (const std::string& name : names) {
            struct stat status {};
            if (folder.Valid() && fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode)) {
                found.push_back(JoinPath(folderPath, name));
            }
        }
    };
    std::vector<std::string> beside;
    std::vector<std::string> inState;
    for (int slot = 1; slot <= kBackupSlots; ++slot) {
        beside.push_back(BackupName(NameOf(path), slot));
        inState.push_back(StateBackupName(path, slot));
    }
    lookIn(DirectoryOf(path), beside);
    const std::string state = StateFolder();
    if (!state.empty()) {
        lookIn(state, inState);
    }
    return found;
}

std::string KeepUnsavedDocument(const std::string& bytes, std::string& reason) noexcept
{
    try {
        const std::string state = StateFolder();
        if (state.empty()) {
            reason = "neither XDG_STATE_HOME nor HOME names a folder";
            return "";
        }
        if (!MakeFolders(state)) {
            reason = Reason(("cannot make the folder " + state).c_str(), errno);
            return "";
        }
        const FileSizeSignalIgnored fileSizeSignal;
        for (int slot = 1; slot <= 99; ++slot) {
            const std::string path =
                JoinPath(state, slot == 1 ? std::string("unsaved.hlv") : "unsaved-" + std::to_string(slot) + ".hlv");
            struct stat status {};
            if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) {
                continue;  // taken: the next name
            }
            // Made as a new file, which never replaces one that appears.
            FileSaveResult result;
            SaveNewFile(path, bytes, result);
            if (result.saved) {
                return path;
            }
            reason = result.reason;
            if (reason.find(std::strerror(EEXIST)) == std::string::npos) {
                return "";
            }
        }
        reason = Reason(("no free name in " + state).c_str(), EEXIST);
    } catch (...) {
        reason.assign(kOutOfMemory);
    }
    return "";
}

std::vector<std::string> LeftoverTemporaries(int fd)
{
    std::vector<std::string> found;
    std::string path;
    if (!PathOfDescriptor(fd, path)) {
        return found;
    }
    const std::string folderPath = DirectoryOf(path);
    const Descriptor folder = OpenFolder(folderPath);
    if (folder.Valid()) {
        for (const auto& entry : TemporariesIn(folder.Get(), {NameOf(path)})) {
            found.push_back(JoinPath(folderPath, entry.first));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}
