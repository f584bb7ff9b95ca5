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
};

// Reads a project from a stream by the reading rules. Never throws.
LoadedProject LoadProject(std::istream& in);
// Convenience for whole file contents held in memory.
LoadedProject LoadProjectFromBytes(const std::string& bytes);

// "#RRGGBB", upper-case hexadecimal.
std::string FormatColourText(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The element tree of a project: root "Halvet_RGB" version "100", then
// "Normal" and "Input" with one "Color" per step.
ElementNode BuildProjectTree(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched);

// The exact bytes of a project file: TAB indentation, CRLF line ends, one
// empty line after the root.
std::string SerializeProject(const std::vector<ColorStep>& normal, const std::vector<ColorStep>& switched);
