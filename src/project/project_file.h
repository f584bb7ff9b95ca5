#pragma once
// The project file (.hlv): both step lists <-> element tree <-> file bytes,
// and the loading rules. No toolkit here: colour text stays text.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "editor/color_step.h"
#include "project/element_node.h"
#include "project/file_snapshot.h"

enum class Sequence { Normal, Switched };

// One step as a file holds it; the colour is the first word of "rgb".
struct FileStep {
    std::uint32_t timeMs = 0;
    bool fade = false;
    std::string colour;
};

// A step element that failed a lookup and was skipped.
struct SkippedStep {
    Sequence sequence = Sequence::Normal;
    std::size_t position = 0;  // 1-based among the children of its sequence element
    std::string attribute;     // "ms", "fade" or "rgb"
};

struct LoadedProject {
    bool ok = false;  // false: not readable, incomplete or wrong root
    std::vector<FileStep> normal;
    std::vector<FileStep> switched;
    std::vector<SkippedStep> skipped;
    // Steps of "Normal" and "Input" elements that came after the element
    // holding a skipped step: reading stops there, so they were never read.
    std::size_t unreadNormal = 0;
    std::size_t unreadSwitched = 0;
};

// Steps of the sequence in the file that did not load: the skipped ones
// and those never read.
std::size_t StepsNotLoaded(const LoadedProject& project, Sequence sequence);

// Reads a project from a stream by the reading rules. Throws nothing but
// std::bad_alloc.
LoadedProject LoadProject(std::istream& in);
// The same for whole file contents held in memory.
LoadedProject LoadProjectFromBytes(const std::string& bytes);

// The largest project file Open reads: far above any real project (some
// 20,000 steps, where the controller holds 20), small enough that reading
// one costs little memory.
constexpr std::size_t kMaxProjectFileBytes = 1024 * 1024;

enum class OpenStatus {
    Loaded,       // the project holds what was read, maybe with skipped steps
    NotAProject,  // read whole, but not a project file
    NotAFile,     // a folder, named pipe, device or socket: never read
    TooLarge,     // over kMaxProjectFileBytes: never read whole
    CannotRead,   // not there, no permission, or a read error
    OutOfMemory,  // memory ran out while reading or parsing
};

struct OpenedProject {
    OpenStatus status = OpenStatus::CannotRead;
    // Why it did not load, short and without the path ("a named pipe, not a
    // file"); empty when loaded.
    std::string reason;
    LoadedProject project;  // project.ok exactly when Loaded
    // Backups of the file's content that in-place saves left because they
    // did not finish (see SaveFileSafely): found for any regular file,
    // loaded or not, and never removed here.
    std::vector<std::string> backups;
    // The temporary files that saves of the file killed on the way left
    // (see LeftoverTemporaries), found and kept as the backups are.
    std::vector<std::string> temporaries;
    // The file as it was read, for the next Save to tell whether something
    // else changed it since; known whenever the file's bytes were read.
    FileSnapshot snapshot;
};

// Opens a project file for the editor's Open and for halvet-image: the path
// is looked up once (O_PATH) and what it names is checked before anything is
// opened, so a pipe, device, socket or folder is refused at once instead of
// blocking or reading forever, and the file checked is the file read
// (opened through /proc/self/fd); a file over the limit is refused; running
// out of memory is a result, not an abort. Never throws.
OpenedProject OpenProjectFile(const std::string& path);
// The same rules for a stream the caller chose to read (standard input): at
// most kMaxProjectFileBytes are taken. Never throws.
OpenedProject OpenProjectStream(std::istream& in);

// "#RRGGBB", upper-case hexadecimal.
std::string FormatColourText(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The element tree of a project: root "Halvet_RGB" version "100", then
// "Normal" and "Input" with one "Color" per step.
ElementNode BuildProjectTree(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched);

// The exact bytes of a project file: TAB indentation, CRLF line ends, one
// empty line after the root.
std::string SerializeProject(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched);
