// Runs a command under one of the desktop test bed's conditions, on the X
// server DISPLAY names, and takes the condition away afterwards. The
// benchmark runs the editor's sender and the floor flasher under it alike.
//
//   desktop_bed CONDITION COMMAND [ARGS...]     (COMMAND: a path, not looked up)
//
// Under a condition with frames the command finds their rate in
// HALVET_FRAME_HZ. Exit status: the command's; 125 when the condition could
// not be set up.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/desktop.h"

int main(int argc, char** argv)
{
    const std::optional<desktop::Condition> condition = argc > 2 ? desktop::ConditionNamed(argv[1]) : std::nullopt;
    if (!condition) {
        std::string names;
        for (const desktop::Condition known : desktop::AllConditions()) {
            names += (names.empty() ? "" : "|") + desktop::ConditionName(known);
        }
        std::fprintf(stderr, "usage: desktop_bed %s COMMAND [ARGS...]\n", names.c_str());
        return 125;
    }
    std::string work = (std::filesystem::temp_directory_path() / "desktop-bed-XXXXXX").string();
    if (mkdtemp(work.data()) == nullptr) {
        std::perror("mkdtemp");
        return 125;
    }
    int status = 125;
    {
        desktop::Desktop bed(*condition, HALVET_DESKTOP_LOAD, work);
        if (!bed.Ready()) {
            std::fprintf(stderr, "desktop_bed: %s: %s\n%s", argv[1], bed.Problem().c_str(), bed.HelperOutput().c_str());
        } else {
            driver::ChildProcess::Options options;
            options.args.assign(argv + 2, argv + argc);
            // On a nested desktop: its XWayland, its bus, and where its
            // output shows on this X server for a receiver.
            options.setEnv = bed.ClientEnvironment();
            if (const desktop::NestedDesktop* nested = bed.Nested()) {
                std::fprintf(stderr, "desktop_bed: %s started in %.1f s, X clients on %s, its output at %d,%d of %s\n",
                             argv[1], nested->StartSeconds(), nested->XDisplayName().c_str(), nested->OutputX(),
                             nested->OutputY(), nested->OuterDisplay().c_str());
            }
            if (const std::optional<int> hz = desktop::FrameRateHz(*condition)) {
                options.setEnv.push_back(std::string(desktop::kFrameRateVariable) + "=" + std::to_string(*hz));
            } else {
                options.unsetEnv = {desktop::kFrameRateVariable};
            }
            driver::ChildProcess command(options);
            status = command.Started() ? command.Wait(24 * 3600 * 1000).value_or(125) : 127;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return status;
}
