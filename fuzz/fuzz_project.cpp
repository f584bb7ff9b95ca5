// Fuzzes the element reader and the project loader with every byte string,
// and checks what must hold for any input:
// - a tree read complete writes out and reads back the same, and its text is
//   a fixed point of reading and writing (unless it holds an unnamed bare
//   child, which the format cannot carry: it is written "</>");
// - a loaded project saves and loads back the same steps;
// - attribute lookups agree with classic-locale stream extraction;
// - the time text reads as strtod reads it in the C locale, but exactly;
// - a time shown in the field reads back as the same milliseconds, and
//   under 1000 s shows as "%g".

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "core/element_text.h"
#include "editor/step_time.h"
#include "project/element_node.h"
#include "project/project_file.h"

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

bool SameTree(const ElementNode& a, const ElementNode& b)
{
    if (a.name != b.name || a.attributes != b.attributes || a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!SameTree(a.children[i], b.children[i]))
            return false;
    }
    return true;
}

// An element below the root with no name, attributes or children is
// written "</>", which reads as its parent's end tag.
bool HasUnnamedBareChild(const ElementNode& node)
{
    for (const ElementNode& child : node.children) {
        if (child.name.empty() && child.attributes.empty() && child.children.empty())
            return true;
        if (HasUnnamedBareChild(child))
            return true;
    }
    return false;
}

using element_text::Read;
using element_text::Write;

template <typename T>
bool StreamExtract(const std::string& text, T& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return static_cast<bool>(in >> value);
}

void CheckLookups(const ElementNode& node)
{
    for (const auto& attribute : node.attributes) {
        const std::string& name = attribute.first;
        // Only the first attribute of a name is looked at.
        const std::string* first = nullptr;
        for (const auto& a : node.attributes) {
            if (a.first == name) {
                first = &a.second;
                break;
            }
        }
        std::uint32_t u = 0, uExpected = 0;
        std::int32_t s = 0, sExpected = 0;
        std::string t, tExpected;
        const bool uOk = node.GetAttribute(name, u);
        const bool sOk = node.GetAttribute(name, s);
        const bool tOk = node.GetAttribute(name, t);
        Check(uOk == StreamExtract(*first, uExpected) && (!uOk || u == uExpected), "unsigned lookup");
        Check(sOk == StreamExtract(*first, sExpected) && (!sOk || s == sExpected), "signed lookup");
        Check(tOk == StreamExtract(*first, tExpected) && (!tOk || t == tExpected), "text lookup");
    }
}

// The time text against strtod in the C locale, with a comma read as the
// decimal point and the hexadecimal form left out, which the field does not
// take. Both agree on what reads; the milliseconds agree wherever the
// double's product is not within its rounding of a whole millisecond (there
// the text reads exactly, the double may not) and still short of 2^52 ms.
void CheckTimeText(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        return;
    std::string asC = text;
    for (char& c : asC) {
        if (c == ',')
            c = '.';
    }
    std::size_t i = asC.find_first_not_of(" \t\n\v\f\r");
    if (i != std::string::npos && (asC[i] == '+' || asC[i] == '-'))
        ++i;
    if (i != std::string::npos && i + 1 < asC.size() && asC[i] == '0' && (asC[i + 1] == 'x' || asC[i + 1] == 'X'))
        return;
    const std::uint32_t read = ParseStepTime(text);
    const StepTimeCheck check = CheckStepTime(text);
    Check(check != StepTimeCheck::Fine || read <= kLongestStepTimeMs, "time text judged fine");
    Check(check != StepTimeCheck::NotANumber || read == 0, "time text that does not read");

    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(asC.c_str(), &end);
    if (end == asC.c_str() || *end != '\0' || errno == ERANGE) {
        Check(read == 0, "time text strtod refuses");
        return;
    }
    const double ms = seconds * 1000.0;
    const double kTwoTo63 = 9223372036854775808.0;
    if (!(std::fabs(ms) < kTwoTo63 * (1 + 1e-15))) {
        Check(read == 0, "time text out of range");
        return;
    }
    if (!(std::fabs(ms) < 4503599627370496.0))  // 2^52
        return;
    const double whole = std::round(ms);
    const auto low32 = [](double v) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    };
    if (read == low32(std::trunc(ms)))
        return;
    // Within rounding of a whole millisecond: the exact text may be on
    // either side of it.
    const bool near = std::fabs(ms - whole) <= std::fabs(ms) * 1e-15;
    const double inward = whole > 0 ? whole - 1 : whole + 1;
    Check(near && (read == low32(whole) || read == low32(inward)), "time text");
}

void CheckTree(const ElementNode& node, int budget)
{
    CheckLookups(node);
    for (const auto& attribute : node.attributes)
        CheckTimeText(attribute.second);
    for (const ElementNode& child : node.children) {
        if (--budget <= 0)
            return;
        CheckTree(child, budget);
    }
}

std::uint8_t HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return 0;
}

std::vector<ColorStep> ToColorSteps(const std::vector<FileStep>& fileSteps)
{
    std::vector<ColorStep> steps;
    for (const FileStep& f : fileSteps) {
        ColorStep step;
        step.timeMs = f.timeMs;
        step.fade = f.fade;
        if (f.colour.size() == 7 && f.colour[0] == '#') {
            step.red = static_cast<std::uint8_t>(HexDigit(f.colour[1]) * 16 + HexDigit(f.colour[2]));
            step.green = static_cast<std::uint8_t>(HexDigit(f.colour[3]) * 16 + HexDigit(f.colour[4]));
            step.blue = static_cast<std::uint8_t>(HexDigit(f.colour[5]) * 16 + HexDigit(f.colour[6]));
        }
        steps.push_back(step);
    }
    return steps;
}

void CheckSameSteps(const std::vector<FileStep>& loaded, const std::vector<ColorStep>& saved)
{
    Check(loaded.size() == saved.size(), "step count after saving");
    for (std::size_t i = 0; i < saved.size(); ++i) {
        Check(loaded[i].timeMs == saved[i].timeMs && loaded[i].fade == saved[i].fade &&
                  loaded[i].colour == FormatColourText(saved[i].red, saved[i].green, saved[i].blue),
              "step after saving");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const ElementNode tree = Read(bytes);
    if (tree.complete && !HasUnnamedBareChild(tree)) {
        const std::string text = Write(tree);
        const ElementNode again = Read(text);
        Check(again.complete, "written tree reads complete");
        Check(SameTree(tree, again), "written tree reads back the same");
        Check(Write(again) == text, "writing is a fixed point");
    }
    CheckTree(tree, 64);

    const LoadedProject project = LoadProjectFromBytes(bytes);
    Check(project.ok == (tree.complete && tree.name == "Halvet_RGB"), "loader accepts exactly complete roots");
    if (project.ok) {
        for (const SkippedStep& skipped : project.skipped) {
            Check(skipped.sequence == project.skipped.front().sequence, "skips come from one sequence element");
            Check(skipped.position >= 1, "positions count from 1");
        }
        for (const auto* steps : {&project.normal, &project.switched}) {
            for (const FileStep& step : *steps) {
                Check(!step.colour.empty() && step.colour.find_first_of(" \t\n\v\f\r") == std::string::npos,
                      "colour is one word");
            }
        }
        const std::vector<ColorStep> normal = ToColorSteps(project.normal);
        const std::vector<ColorStep> switched = ToColorSteps(project.switched);
        const LoadedProject reloaded = LoadProjectFromBytes(SerializeProject(normal, switched));
        Check(reloaded.ok && reloaded.skipped.empty(), "saved project loads cleanly");
        CheckSameSteps(reloaded.normal, normal);
        CheckSameSteps(reloaded.switched, switched);
    } else {
        Check(project.normal.empty() && project.switched.empty(), "no steps from a rejected file");
    }

    if (size >= 4) {
        std::uint32_t ms = 0;
        for (int i = 0; i < 4; ++i)
            ms = ms << 8 | data[i];
        // Every time reads back as itself; under 1000 s it shows as "%g".
        const std::string shown = FormatStepTime(ms);
        Check(ParseStepTime(shown) == ms, "time shown reads back the same");
        if (ms < 1000000) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%g", ms / 1000.0);
            Check(shown == expected, "time under 1000 s shown as %g");
        }
    }
    return 0;
}
