/*
 * Records a file's identity, size, modification time and content hash, and later decides whether
 * the disk still matches that record. A snapshot is built from a status and bytes the caller
 * already holds, so the content is not read again. The comparison runs from cheap to costly: link
 * state, status fields, size, and only then a read and hash of the whole file. Nothing is kept
 * here between calls; the caller carries the snapshot.
 */
#include "project/file_snapshot.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project/project_file.h"

namespace {

// FNV-1a, 64 bits: enough to tell another content of the same size.
constexpr std::uint64_t kHashStart = 0xCBF29CE484222325ull;

// Passing the result back in as `hash` continues it, so a file read in chunks hashes the same as
// its bytes in one piece.
std::uint64_t HashMore(std::uint64_t hash, const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        // Without the cast, a negative char would be sign-extended and flip the upper bits too.
        hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
    }
    return hash;
}

bool IsLinkAt(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool SameStatus(const struct stat& status, const FileSnapshot& last)
{
    return std::uint64_t(status.st_dev) == last.device && std::uint64_t(status.st_ino) == last.inode &&
           std::int64_t(status.st_size) == last.size && std::int64_t(status.st_mtim.tv_sec) == last.modifiedSeconds &&
           std::int64_t(status.st_mtim.tv_nsec) == last.modifiedNanoseconds;
}

// Whether the file holds exactly `size` bytes whose hash is `hash`; false
// also when it cannot be read.
bool HoldsContent(const std::string& path, std::int64_t size, std::uint64_t hash)
{
    // O_NONBLOCK: no lease holder makes the look wait.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    std::vector<char> chunk(64 * 1024);
    std::uint64_t got = kHashStart;
    std::int64_t total = 0;
    bool readable = true;
    // Still reads at total == size, to meet the end of the file: with size 10 and 12 bytes on
    // disk, total becomes 12 and the match fails.
    while (total <= size) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            readable = n == 0;
            break;
        }
        got = HashMore(got, chunk.data(), std::size_t(n));
        total += n;
    }
    close(fd);
    return readable && total == size && got == hash;
}

}  // namespace

FileSnapshot TakeSnapshot(const std::string& path, const struct stat& status, const std::string& bytes) noexcept
{
    FileSnapshot snapshot;
    snapshot.known = true;
    snapshot.linkAtPath = IsLinkAt(path);
    snapshot.device = std::uint64_t(status.st_dev);
    snapshot.inode = std::uint64_t(status.st_ino);
    // The bytes' own length: a file system may report the old size for a
    // moment after a write.
    snapshot.size = std::int64_t(bytes.size());
    snapshot.modifiedSeconds = std::int64_t(status.st_mtim.tv_sec);
    snapshot.modifiedNanoseconds = std::int64_t(status.st_mtim.tv_nsec);
    snapshot.contentHash = HashMore(kHashStart, bytes.data(), bytes.size());
    return snapshot;
}

DiskChange CompareWithDisk(const std::string& path, const FileSnapshot& last)
{
    if (!last.known) {
        return DiskChange::Unchanged;
    }
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0) {
        return DiskChange::Unchanged;
    }
    // Comes before SameStatus, which sees only the link's target: a file moved away and linked
    // from its old name keeps the same status.
    if (S_ISLNK(named.st_mode) != last.linkAtPath) {
        return DiskChange::Changed;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || SameStatus(status, last)) {
        return DiskChange::Unchanged;
    }
    if (std::int64_t(status.st_size) != last.size || std::uintmax_t(status.st_size) > kMaxProjectFileBytes) {
        return DiskChange::Changed;
    }
    // An unreadable file counts as changed, so SaveProject asks before writing.
    return HoldsContent(path, last.size, last.contentHash) ? DiskChange::Unchanged : DiskChange::Changed;
}
