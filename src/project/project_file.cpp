#include "project/project_file.h"

#include <istream>
#include <sstream>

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

}  // namespace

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
    // step, no further child of the root is read.
    for (const ElementNode& child : root.children) {
        bool allGood = true;
        if (child.name == kNormalName) {
            allGood = ReadSequence(child, Sequence::Normal, project.normal, project.skipped);
        } else if (child.name == kSwitchedName) {
            allGood = ReadSequence(child, Sequence::Switched, project.switched, project.skipped);
        }
        if (!allGood)
            break;
    }
    return project;
}

LoadedProject LoadProjectFromBytes(const std::string& bytes)
{
    std::istringstream in(bytes);
    return LoadProject(in);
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
