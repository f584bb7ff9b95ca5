#pragma once
// What the file tests share: a temporary folder of their own, reading and
// writing whole files, and a file's identity (owner, group, mode, links,
// extended attributes) to compare before and after a save.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/file_bytes.h"

namespace file_test {

// AddressSanitizer reserves terabytes of address space, so the tests that
// run out of memory under RLIMIT_AS cannot run under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Whole files, as every test program reads and writes them.
using ::ReadFile;
using ::WriteFile;

inline struct stat StatOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
    return status;
}

inline mode_t ModeOf(const std::string& path)
{
    return StatOf(path).st_mode & 07777;
}

// Every extended attribute of a file by name: its ACL
// ("system.posix_acl_access"), security labels and user attributes.
inline std::map<std::string, std::string> AttributesOf(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    const ssize_t size = llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) {
        return attributes;
    }
    std::vector<char> names(std::size_t(size) + 1);
    const ssize_t got = llistxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(got, 0) << path;
    for (std::size_t at = 0; got > 0 && at < std::size_t(got);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        std::string value(1024, '\0');
        const ssize_t length = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        EXPECT_GE(length, 0) << path << " " << name;
        value.resize(length < 0 ? 0 : std::size_t(length));
        attributes[name] = value;
    }
    return attributes;
}

// The on-disk form of a POSIX ACL (the value of "system.posix_acl_access"
// or "system.posix_acl_default"): a version, then (tag, permissions, id)
// entries in tag order.
enum AclTag : std::uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20 };
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;  // 4 read, 2 write, 1 execute
    std::uint32_t id;           // a user for kUser, else unused
};

inline std::string AclValue(const std::vector<AclEntry>& entries)
{
    std::string value;
    const auto put = [&value](std::uint32_t number, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            value.push_back(char((number >> (8 * i)) & 0xFF));
        }
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.tag == kUser ? entry.id : 0xFFFFFFFFu, 4);
    }
    return value;
}

// A user that is not the one running the tests, for a named ACL entry.
inline std::uint32_t SomeOtherUser()
{
    return geteuid() == 65534 ? 1 : 65534;
}

// Sets an extended attribute, or says why the file system will not have it.
inline ::testing::AssertionResult SetAttribute(const std::string& path, const std::string& name,
                                               const std::string& value)
{
    if (lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "cannot set " << name << " on " << path << ": " << std::strerror(errno);
}

// Whether anything, a dangling link too, has this name.
inline bool Exists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Sets or clears the immutable flag (chattr +i). Only a privileged process
// may, on a file system that has it; says whether it worked.
inline bool SetImmutable(const std::string& path, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool changed = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (changed) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        changed = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return changed;
}

// The immutable flag for the life of the object; Set() says whether it
// could be set.
class Immutable {
public:
    explicit Immutable(std::string path) : m_path(std::move(path)) {}
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    ~Immutable()
    {
        if (m_set) {
            SetImmutable(m_path, false);
        }
    }
    bool Set() { return m_set = SetImmutable(m_path, true); }

private:
    std::string m_path;
    bool m_set = false;
};

// A folder of the test's own below the temporary folder, removed with all
// it holds afterwards (its permission bits restored first).
class TempFolder {
public:
    explicit TempFolder(const std::string& base = std::filesystem::temp_directory_path().string())
    {
        std::string templ = base + "/halvet-files-XXXXXX";
        if (mkdtemp(templ.data()) != nullptr) {
            m_path = templ;
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        if (m_path.empty()) {
            return;
        }
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(m_path, ignored);
    }

    bool Made() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Every name in a folder, sorted: a leftover temporary file shows here.
inline std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Said by the tests that skip as root.
constexpr const char* kRunAsMember = "; scripts/permission-tests.sh runs this as an ordinary user";

// A folder the set-up script prepared, or empty with the test skipped.
inline std::string PreparedFolder(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

// A link another user planted in a sticky shared folder (`link`, prepared
// by scripts/permission-tests.sh), pointing at a file of the user running
// the test: checks that the case is what it claims, the kernel's protection
// of such links (fs.protected_symlinks, which the script turns on) among it,
// and gives the file the link names.
inline ::testing::AssertionResult PlantedLink(const std::string& link, std::string& target)
{
    std::string protectedSymlinks;
    std::ifstream("/proc/sys/fs/protected_symlinks") >> protectedSymlinks;
    if (protectedSymlinks != "1") {
        return ::testing::AssertionFailure()
               << "fs.protected_symlinks is off; scripts/permission-tests.sh turns it on for its run";
    }
    const std::string folder = link.substr(0, link.rfind('/'));
    struct stat linkStatus {};
    struct stat folderStatus {};
    if (lstat(link.c_str(), &linkStatus) != 0 || !S_ISLNK(linkStatus.st_mode) ||
        stat(folder.c_str(), &folderStatus) != 0) {
        return ::testing::AssertionFailure() << link << " is no symbolic link in a folder";
    }
    if ((folderStatus.st_mode & 07777) != 01777) {
        return ::testing::AssertionFailure() << folder << " is not sticky and world-writable";
    }
    if (linkStatus.st_uid == geteuid() || linkStatus.st_uid == folderStatus.st_uid) {
        return ::testing::AssertionFailure() << link << " is not another user's than the tester's and the folder's";
    }
    std::vector<char> text(4096);
    const ssize_t length = readlink(link.c_str(), text.data(), text.size() - 1);
    struct stat targetStatus {};
    if (length <= 0 || lstat(std::string(text.data(), std::size_t(length)).c_str(), &targetStatus) != 0 ||
        targetStatus.st_uid != geteuid()) {
        return ::testing::AssertionFailure() << link << " does not point at a file of the user running the test";
    }
    target.assign(text.data(), std::size_t(length));
    return ::testing::AssertionSuccess();
}

}  // namespace file_test

// Skips the test when the set-up script did not prepare the folder.
#define SKIP_WITHOUT(variable, folder)                                                    \
    if ((folder).empty()) {                                                               \
        GTEST_SKIP() << variable                                                          \
            " is not set: scripts/permission-tests.sh prepares it as root and runs this " \
            "test as an ordinary user";                                                   \
    }
