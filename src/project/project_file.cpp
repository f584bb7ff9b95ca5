#include "project/project_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <new>
#include <sstream>
#include <streambuf>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project/file_save.h"

namespace {

constexpr const char* kRootName = "Halvet_RGB";
constexpr const char* kNormalName = "Normal";
constexpr const char* kSwitchedName = "Input";

// Reads every child of one sequence element as a step. A child that fails a
// lookup is skipped and reported; the rest of the element is still read.
// True when no child failed.
bool ReadSequence(const ElementNode& element, Sequence sequence, std::vector<FileStep>& steps,
                  std::vector<SkippedStep>& skipped)
{
    bool allGood = true;
    std::size_t position = 0;
    for (const ElementNode& child : element.children) {
        ++position;
        FileStep step;
        std::int32_t fade = 0;
        // Looked up in this order; the first failure names the step's fault.
        const char* failed = nullptr;
        if (!child.GetAttribute("ms", step.timeMs)) {
            failed = "ms";
        } else if (!child.GetAttribute("fade", fade)) {
            failed = "fade";
        } else if (!child.GetAttribute("rgb", step.colour)) {
            failed = "rgb";
        }
        if (failed != nullptr) {
            skipped.push_back(SkippedStep{sequence, position, failed});
            allGood = false;
            continue;
        }
        step.fade = fade != 0;
        steps.push_back(std::move(step));
    }
    return allGood;
}

void AddStep(ElementNode& sequence, const ColorStep& step)
{
    ElementNode& color = sequence.AddChild("Color");
    color.AddAttribute("ms", step.timeMs);
    color.AddAttribute("rgb", FormatColourText(step.red, step.green, step.blue).c_str());
    color.AddAttribute("fade", std::int32_t{step.fade ? 1 : 0});
}

// Bytes held in memory, read as a stream without copying them.
class ByteView : public std::streambuf {
public:
    explicit ByteView(const std::string& bytes)
    {
        // The get area is only read from; streambuf wants it non-const.
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

OpenedProject Refused(OpenStatus status, std::string reason)
{
    OpenedProject opened;
    opened.status = status;
    opened.reason = std::move(reason);
    return opened;
}

OpenedProject RefusedKind(mode_t mode)
{
    const char* kind = "not a regular file";
    if (S_ISDIR(mode)) {
        kind = "a folder, not a file";
    } else if (S_ISFIFO(mode)) {
        kind = "a named pipe, not a file";
    } else if (S_ISSOCK(mode)) {
        kind = "a socket, not a file";
    } else if (S_ISCHR(mode) || S_ISBLK(mode)) {
        kind = "a device, not a file";
    }
    return Refused(OpenStatus::NotAFile, kind);
}

// `size` empty when it is not known (a stream, a file that grew).
OpenedProject RefusedSize(const std::string& size)
{
    const std::string limit = std::to_string(kMaxProjectFileBytes);
    return Refused(OpenStatus::TooLarge, size.empty()
                                             ? "more than the " + limit + " bytes a project file may have"
                                             : size + " bytes, more than the " + limit + " a project file may have");
}

OpenedProject RefusedMemory()
{
    return Refused(OpenStatus::OutOfMemory, "not enough memory to read it");
}

// Parses bytes read whole; running out of memory on the way is a result.
OpenedProject Parse(const std::string& bytes)
{
    OpenedProject opened;
    try {
        opened.project = LoadProjectFromBytes(bytes);
    } catch (const std::bad_alloc&) {
        return RefusedMemory();
    }
    if (!opened.project.ok) {
        return Refused(OpenStatus::NotAProject, "not a Halvet RGB project file");
    }
    opened.status = OpenStatus::Loaded;
    return opened;
}

// Appends at most kMaxProjectFileBytes + 1 bytes, so that a file over the
// limit shows as one. 0, or the error that stopped the read.
int ReadBounded(int fd, std::string& bytes)
{
    char chunk[64 * 1024];
    while (bytes.size() <= kMaxProjectFileBytes) {
        const std::size_t wanted = std::min(sizeof chunk, kMaxProjectFileBytes + 1 - bytes.size());
        const ssize_t n = read(fd, chunk, wanted);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, std::size_t(n));
    }
    return 0;
}

}  // namespace

std::size_t StepsNotLoaded(const LoadedProject& project, Sequence sequence)
{
    std::size_t count = sequence == Sequence::Normal ? project.unreadNormal : project.unreadSwitched;
    for (const SkippedStep& skipped : project.skipped) {
        if (skipped.sequence == sequence)
            ++count;
    }
    return count;
}

LoadedProject LoadProject(std::istream& in)
{
    LoadedProject project;
    ElementNode root;
    in >> root;
    if (!root.complete || root.name != kRootName)
        return project;
    project.ok = true;

    // "Normal" and "Input" may come in any order and more than once; other
    // children are passed over. After a sequence element with a skipped
    // step, no further child of the root is read; the steps of later
    // sequence elements are counted, so the loss can be told.
    bool reading = true;
    for (const ElementNode& child : root.children) {
        const bool normal = child.name == kNormalName;
        if (!normal && child.name != kSwitchedName)
            continue;
        if (!reading) {
            (normal ? project.unreadNormal : project.unreadSwitched) += child.children.size();
            continue;
        }
        reading = normal ? ReadSequence(child, Sequence::Normal, project.normal, project.skipped)
                         : ReadSequence(child, Sequence::Switched, project.switched, project.skipped);
    }
    return project;
}

LoadedProject LoadProjectFromBytes(const std::string& bytes)
{
    ByteView view(bytes);
    std::istream in(&view);
    return LoadProject(in);
}

OpenedProject OpenProjectFile(const std::string& path)
{
    try {
        // What the path names decides before anything is opened: opening a
        // named pipe would wait for a writer, and a device may never end
        // (a tape rewinds). O_PATH finds the file, links followed by the
        // kernel's rules, without opening it; nothing can be read through
        // it.
        const int found = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (found < 0) {
            return Refused(OpenStatus::CannotRead, std::strerror(errno));
        }
        struct stat status {};
        int error = fstat(found, &status) != 0 ? errno : 0;
        std::vector<std::string> backups;
        std::vector<std::string> temporaries;
        FileSnapshot snapshot;
        OpenedProject opened;
        if (error == 0 && S_ISREG(status.st_mode)) {
            backups = LeftoverBackups(found);
            temporaries = LeftoverTemporaries(found);
        }
        if (error != 0) {
            opened = Refused(OpenStatus::CannotRead, std::strerror(error));
        } else if (!S_ISREG(status.st_mode)) {
            opened = RefusedKind(status.st_mode);
        } else if (std::uintmax_t(status.st_size) > kMaxProjectFileBytes) {
            opened = RefusedSize(std::to_string(status.st_size));
        } else {
            // Opened for reading through the descriptor: the very file that
            // was checked, whatever the path names by now.
            const int fd = open(("/proc/self/fd/" + std::to_string(found)).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
            std::string bytes;
            struct stat readStatus {};
            if (fd < 0 || fstat(fd, &readStatus) != 0) {
                error = errno;
            } else if (readStatus.st_dev != status.st_dev || readStatus.st_ino != status.st_ino) {
                error = ESTALE;
            } else {
                bytes.reserve(std::size_t(status.st_size));
                error = ReadBounded(fd, bytes);
                // The status from before the read: a change while it was
                // read shows at the next Save.
                snapshot = TakeSnapshot(path, readStatus, bytes);
            }
            if (fd >= 0) {
                // Only read from: closing cannot lose anything.
                static_cast<void>(close(fd));
            }
            if (error != 0) {
                opened = Refused(OpenStatus::CannotRead, std::strerror(error));
            } else if (bytes.size() > kMaxProjectFileBytes) {
                // It grew while it was read.
                opened = RefusedSize("");
            } else {
                opened = Parse(bytes);
            }
        }
        static_cast<void>(close(found));
        opened.backups = std::move(backups);
        opened.temporaries = std::move(temporaries);
        if (error == 0) {
            opened.snapshot = snapshot;
        }
        return opened;
    } catch (const std::bad_alloc&) {
        return RefusedMemory();
    }
}

OpenedProject OpenProjectStream(std::istream& in)
{
    try {
        std::string bytes;
        char chunk[64 * 1024];
        while (bytes.size() <= kMaxProjectFileBytes && in) {
            in.read(chunk, std::streamsize(std::min(sizeof chunk, kMaxProjectFileBytes + 1 - bytes.size())));
            bytes.append(chunk, std::size_t(in.gcount()));
        }
        if (in.bad()) {
            return Refused(OpenStatus::CannotRead, "read error");
        }
        if (bytes.size() > kMaxProjectFileBytes) {
            return RefusedSize("");
        }
        return Parse(bytes);
    } catch (const std::bad_alloc&) {
        return RefusedMemory();
    }
}

std::string FormatColourText(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "#";
    for (std::uint8_t component : {red, green, blue}) {
        text.push_back(kHex[component >> 4]);
        text.push_back(kHex[component & 0x0F]);
    }
    return text;
}

ElementNode BuildProjectTree(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched)
{
    ElementNode root(kRootName);
    root.AddAttribute("version", "100");
    // Each sequence element is filled before its sibling is added: AddChild
    // may move the earlier children.
    ElementNode& normalElement = root.AddChild(kNormalName);
    for (const ColorStep& step : normal)
        AddStep(normalElement, step);
    ElementNode& switchedElement = root.AddChild(kSwitchedName);
    for (const ColorStep& step : switched)
        AddStep(switchedElement, step);
    return root;
}

std::string SerializeProject(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched)
{
    std::ostringstream tree;
    tree << BuildProjectTree(normal, switched);
    const std::string text = tree.str();

    // Files end every line in CR LF on every platform, and one empty line
    // follows the root.
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16 + 2);
    for (char c : text) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    bytes += "\r\n";
    return bytes;
}
