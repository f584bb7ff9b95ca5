// halvet-image: prints what the editor's Program command would send after
// opening a project file, without a display.
//
// It loads the file with the editor's own loader and builds each step as the
// editor's row holds it (RowStepFromFile): the time goes through the time
// field's text (which keeps it exactly) and the colour text through the
// core's colour reading ("#RRGGBB" or a colour name the editor knows, black
// otherwise). No toolkit.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "editor/row_step.h"
#include "programmer/line_code.h"
#include "programmer/program_image.h"
#include "project/project_file.h"

namespace {

enum ExitStatus { kFits = 0, kUnreadable = 1, kUsage = 2, kTooLarge = 3 };

constexpr const char* kUsageLine = "usage: halvet-image FILE   (FILE may be - for standard input)";

void PrintHelp()
{
    std::cout << kUsageLine << "\n"
              << "\n"
              << "Loads a Halvet RGB project file (.hlv) as the editor opens it and prints\n"
              << "the program image that Program would send, then the step counts, the\n"
              << "image size and the nominal transmission time.\n"
              << "\n"
              << "Exit status: 0 loaded and fits the controller's memory; 3 loaded but the\n"
              << "image is over " << kDeviceMemoryBytes << " bytes; 1 the file cannot be read or is not a\n"
              << "project file; 2 usage error.\n";
}

// Milliseconds as seconds with three decimals, without the locale.
std::string SecondsText(std::uint64_t ms)
{
    std::string fraction = std::to_string(ms % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(ms / 1000) + "." + fraction;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        PrintHelp();
        return kFits;
    }
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::cerr << kUsageLine << "\n";
        return kUsage;
    }
    const std::string path = argv[1];

    // The editor's Open rules: a pipe, device, socket or folder, a file over
    // the size limit or one that runs out of memory is refused at once.
    const OpenedProject opened = path == "-" ? OpenProjectStream(std::cin) : OpenProjectFile(path);
    if (opened.status != OpenStatus::Loaded) {
        std::cerr << "halvet-image: " << path << ": " << opened.reason << "\n";
        return kUnreadable;
    }
    const LoadedProject& project = opened.project;
    const auto elementName = [](Sequence sequence) { return sequence == Sequence::Normal ? "Normal" : "Input"; };

    for (const SkippedStep& skipped : project.skipped) {
        std::cerr << "halvet-image: warning: skipped step " << skipped.position << " of "
                  << elementName(skipped.sequence) << ": no readable \"" << skipped.attribute << "\"\n";
    }
    for (const auto& [sequence, unread] :
         {std::pair{Sequence::Normal, project.unreadNormal}, std::pair{Sequence::Switched, project.unreadSwitched}}) {
        if (unread != 0) {
            std::cerr << "halvet-image: warning: " << unread << (unread == 1 ? " step" : " steps") << " of "
                      << elementName(sequence) << " not read: reading stops after a sequence with a skipped step\n";
        }
    }

    for (const auto& [sequence, steps] :
         {std::pair{Sequence::Normal, &project.normal}, std::pair{Sequence::Switched, &project.switched}}) {
        const std::size_t black = UnreadableColours(*steps);
        if (black != 0) {
            std::cerr << "halvet-image: warning: " << black << (black == 1 ? " colour" : " colours") << " of "
                      << elementName(sequence) << " not read: sent as black\n";
        }
    }

    std::vector<std::uint8_t> image;
    EncodeProgramImage(RowStepsFromFile(project.normal), RowStepsFromFile(project.switched), image);

    std::cout << HexBytes(image) << "\n"
              << "normal steps: " << project.normal.size() << "\n"
              << "switched steps: " << project.switched.size() << "\n"
              << "size: " << image.size() << " of " << kDeviceMemoryBytes << " bytes\n"
              << "transmission: " << SecondsText(NominalTransmissionMs(image)) << " s nominal\n";
    if (image.size() > kDeviceMemoryBytes) {
        std::cerr << "halvet-image: the image is " << image.size() << " bytes, over the controller's "
                  << kDeviceMemoryBytes << "\n";
        return kTooLarge;
    }
    return kFits;
}
