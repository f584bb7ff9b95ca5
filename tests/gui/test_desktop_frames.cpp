// The desktop test bed's screens with frames: its compositing manager
// shows a change only at its next frame tick, 60, 40 or 30 a second, the
// ticks on whole multiples of the period on the monotonic clock. The bed's
// floor flasher sends a 2-step document (20 bytes) on absolute deadlines,
// its flips put as far from the frame boundaries as the line code lets
// them (a quarter of a frame or more), and halvet-rx reads the screen:
//
// - every segment it measures is a whole number of frames long, and every
//   flip shows just after a frame boundary; on a screen without frames
//   they show where the flasher put them, which that check would catch;
// - the bytes arrive (verified, or with segments the receiver's own
//   pauses left it unable to judge).
//
// It judges timing: the screen shows what the compositor painted at each
// tick, and a tick the machine holds up shows late; a flasher held up
// past a boundary loses its bytes. A transfer whose flips do not all fall
// on frames, or that does not arrive whole, is sent again, up to kAttempts
// times in all, each attempt logged with what the receiver saw.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/frame_model.h"
#include "common/hex.h"
#include "desktop/desktop.h"
#include "desktop/document.h"
#include "harness.h"

using desktop::Condition;

namespace {

constexpr int kSteps = 2;
constexpr int kAttempts = 3;
// halvet-rx's exit status when its own pauses left segments unjudged.
constexpr int kReceiverNotJudged = 4;

// What halvet-rx sees of a screen with frames, measured on this machine
// (2-step transfers at each rate, 2 kHz looks): a flip is known to within
// 0.3 to 0.5 ms (half the time between the looks around it), and however
// that falls every flip was at a frame boundary and every length whole
// frames; taken as measured, each flip fell 0.5 ms before to 0.4 ms after
// a boundary. On two processors with four CPU burners the receiver knew a
// flip to within 2.7 to 4.9 ms, and beyond that the flips fell up to
// 1.4 ms after a boundary (the compositor's frames reach the screen 0.1 to
// 0.3 ms after their tick unloaded, by its own report). So: every flip
// from 1 ms before a boundary to 2 ms after it, every length within 3 ms
// of whole frames, both beyond the receiver's uncertainty, and that
// uncertainty at most 5 ms: the flasher puts its flips 8.3 ms or more from
// a boundary, so a screen that shows them at once is outside even then.
constexpr double kEarliestFromBoundaryMs = -1;
constexpr double kLatestFromBoundaryMs = 2;
constexpr double kFromWholeFramesMs = 3;
constexpr double kFlipUncertaintyMs = 5;

// halvet-rx's line for a screen with frames, back in the figures it prints.
std::optional<FrameFit> ParseFramesLine(const std::string& output)
{
    const std::size_t at = output.find("frames at ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    FrameFit fit;
    double hz = 0;
    if (std::sscanf(output.c_str() + at,
                    "frames at %lf Hz: %zu segments: %zu nominal, %zu one frame off, %zu more; lengths within %lf ms "
                    "of whole frames; flips %lf to %lf ms from the frame boundaries; however the receiver's "
                    "uncertainty of up to %lf ms a flip falls",
                    &hz, &fit.segments, &fit.nominal, &fit.oneOff, &fit.moreOff, &fit.farthestFromWholeMs,
                    &fit.earliestFromBoundaryMs, &fit.latestFromBoundaryMs, &fit.flipUncertaintyMs) != 9) {
        return std::nullopt;
    }
    return fit;
}

struct FramesCase {
    const char* name;
    Condition condition;
    int hz;       // the frames the flasher places its flips against
    bool framed;  // the screen waits for them
};

void PrintTo(const FramesCase& c, std::ostream* out)
{
    *out << c.name;
}

// One transfer by the floor flasher, halvet-rx watching; its output.
struct Transfer {
    std::optional<int> receiver;
    std::string output;
};

Transfer SendWithFloor(const FramesCase& c, const std::vector<std::uint8_t>& image, const std::string& workDir,
                       int attempt)
{
    driver::ChildProcess::Options rxOptions;
    // Through desktop_load, so that it ends with this process whichever way
    // that ends.
    rxOptions.args = {HALVET_DESKTOP_LOAD, "run",           HALVET_RX_TOOL, "--title", "Halvet - Floor Flasher",
                      "--expect",          HexBytes(image), "--timeout",    "60",      "--frames",
                      std::to_string(c.hz)};
    rxOptions.outputPath = workDir + "/halvet-rx-" + std::to_string(attempt) + ".txt";
    driver::ChildProcess receiver(rxOptions);
    driver::ChildProcess::Options floorOptions;
    floorOptions.args = {HALVET_DESKTOP_FLOOR, "--frame-phase", std::to_string(c.hz), std::to_string(kSteps)};
    floorOptions.outputPath = workDir + "/floor-" + std::to_string(attempt) + ".txt";
    driver::ChildProcess floor(floorOptions);
    EXPECT_TRUE(receiver.Started() && floor.Started());
    const std::optional<int> floorEnded = floor.Wait(60000);
    EXPECT_EQ(floorEnded, 0) << floor.Output();
    Transfer transfer;
    transfer.receiver = receiver.Wait(20000);
    transfer.output = receiver.Output();
    return transfer;
}

class ScreenWithFrames : public testing::TestWithParam<FramesCase> {};

TEST_P(ScreenWithFrames, ShowsEveryFlipAtItsNextFrame)
{
    const FramesCase& c = GetParam();
    desktop::Desktop bed(c.condition, HALVET_DESKTOP_LOAD, driver::MakeTempDir("desktop"));
    ASSERT_TRUE(bed.Ready()) << bed.Problem() << "\n" << bed.HelperOutput();
    const std::vector<std::uint8_t> image = desktop::DocumentImage(kSteps);
    const std::string workDir = driver::MakeTempDir("rx");
    const std::string bytes = "bytes (" + std::to_string(image.size()) + "): " + HexBytes(image) + "\n";
    // Every segment of the bytes but byte 0's rest lead-in, which is the countdown.
    const std::size_t segments = 10 * image.size() - 1;

    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const Transfer transfer = SendWithFloor(c, image, workDir, attempt);
        const std::optional<FrameFit> line = ParseFramesLine(transfer.output);
        ASSERT_TRUE(line) << transfer.output;
        // The bytes arrived: verified, or with a few segments the receiver
        // could not judge for pauses of its own (a 50 ms segment shown as
        // one or two frames at 30 Hz is 16.7 ms off, close to the margin).
        const bool whole = (transfer.receiver == 0 || transfer.receiver == kReceiverNotJudged) &&
                           transfer.output.find(bytes) != std::string::npos && line->segments == segments;
        const bool onFrames = line->farthestFromWholeMs <= kFromWholeFramesMs &&
                              line->earliestFromBoundaryMs >= kEarliestFromBoundaryMs &&
                              line->latestFromBoundaryMs <= kLatestFromBoundaryMs &&
                              line->flipUncertaintyMs <= kFlipUncertaintyMs;
        std::printf("attempt %d: %s\n", attempt,
                    transfer.output.substr(transfer.output.find("frames at ")).substr(0, 220).c_str());
        if (!c.framed && (whole || attempt == kAttempts)) {
            // Shown at once, a quarter of a frame of 30 Hz before or after a
            // boundary (later by as much as the flasher is late), 50 ms
            // apart: a frame and a half. The check of a screen with frames
            // would catch it on both counts.
            const double frameMs = 1000.0 / c.hz;
            EXPECT_NEAR(line->earliestFromBoundaryMs, -frameMs / 4, kFromWholeFramesMs) << transfer.output;
            EXPECT_NEAR(line->latestFromBoundaryMs, frameMs / 4, kFromWholeFramesMs) << transfer.output;
            EXPECT_NEAR(line->farthestFromWholeMs, frameMs / 2, kFromWholeFramesMs) << transfer.output;
            EXPECT_FALSE(onFrames);
            EXPECT_TRUE(whole) << transfer.output;
            return;
        }
        if (c.framed && ((whole && onFrames) || attempt == kAttempts)) {
            EXPECT_TRUE(onFrames) << "every length within " << kFromWholeFramesMs << " ms of whole frames, and every "
                                  << "flip " << kEarliestFromBoundaryMs << " to +" << kLatestFromBoundaryMs
                                  << " ms from a boundary, each known to within " << kFlipUncertaintyMs
                                  << " ms, in none of " << kAttempts << " attempts\n"
                                  << transfer.output << bed.HelperOutput();
            EXPECT_TRUE(whole) << "expected " << bytes << transfer.output;
            return;
        }
        std::printf("attempt %d: %s; sending again\n%s%s", attempt,
                    whole ? "not every flip seen on a frame (a tick or the receiver held up by the machine?)"
                          : "not received whole (the receiver or the flasher held up by the machine?)",
                    transfer.output.c_str(), bed.HelperOutput().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ScreenWithFrames,
                         testing::Values(FramesCase{"At60Hz", Condition::Frames60, 60, true},
                                         FramesCase{"At40Hz", Condition::Frames40, 40, true},
                                         FramesCase{"At30Hz", Condition::Frames30, 30, true},
                                         FramesCase{"WithoutFrames", Condition::Plain, 30, false}),
                         [](const testing::TestParamInfo<FramesCase>& p) { return std::string(p.param.name); });

}  // namespace
