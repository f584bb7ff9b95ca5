#include "app/config_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project/file_size_signal.h"

namespace {

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    // Closes it now; false when the close reported an error.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the chain of symbolic links that starts at `path` ends: the path of
// what is there, or of where a file at its end would go. Empty for a chain
// that does not end (the kernel's own limit of 40 links) or cannot be read.
std::string EndOfLinks(std::string path)
{
    for (int link = 0; link <= 40; ++link) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            return errno == ENOENT ? path : std::string();
        }
        if (!S_ISLNK(status.st_mode)) {
            return path;
        }
        std::string target(std::size_t(status.st_size > 0 ? status.st_size : 0) + 256, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || std::size_t(length) == target.size()) {
            return std::string();
        }
        target.resize(std::size_t(length));
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
    return std::string();
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += std::size_t(n);
    }
    return true;
}

mode_t NewFileMode()
{
    const mode_t mask = umask(0777);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ConfigFileText ReadConfigFile(const std::string& path)
{
    ConfigFileText text;
    // Without waiting: opening a named pipe that no one writes would block.
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) {
        text.state = errno == ENOENT ? ConfigFileState::Missing : ConfigFileState::Unusable;
        return text;
    }
    text.state = ConfigFileState::Unusable;
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        std::size_t(status.st_size) > kMaxConfigFileBytes) {
        return text;
    }
    // One byte past the limit tells a file that grew meanwhile.
    std::string bytes(kMaxConfigFileBytes + 1, '\0');
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        const ssize_t n = read(fd.Get(), bytes.data() + taken, bytes.size() - taken);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return text;
        }
        if (n == 0) {
            break;
        }
        taken += std::size_t(n);
    }
    if (taken > kMaxConfigFileBytes) {
        return text;
    }
    bytes.resize(taken);
    text.state = ConfigFileState::Read;
    text.bytes = std::move(bytes);
    return text;
}

bool WriteConfigFile(const std::string& path, const std::string& bytes)
{
    const std::string target = EndOfLinks(path);
    if (target.empty()) {
        return false;
    }
    struct stat status {};
    const bool exists = stat(target.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        return false;
    }
    if (!exists && errno != ENOENT) {
        return false;
    }

    // A file-size limit fails the write instead of ending the program.
    const FileSizeSignalIgnored fileSizeSignalIgnored;
    std::string temporary = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
    Descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0) {
        return false;
    }
    bool written = WriteAll(file.Get(), bytes);
    struct stat made {};
    if (written && exists && fstat(file.Get(), &made) == 0 &&
        (made.st_uid != status.st_uid || made.st_gid != status.st_gid)) {
        // The owner first: giving a file away may clear its set-id bits. A
        // store that cannot keep its owner and group is not replaced.
        written = fchown(file.Get(), status.st_uid, status.st_gid) == 0;
    }
    written = written && fchmod(file.Get(), exists ? status.st_mode & 07777 : NewFileMode()) == 0;
    written = written && fdatasync(file.Get()) == 0;
    written = file.Close() && written;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
