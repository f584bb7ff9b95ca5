// The editor as the benchmark's sender: the real main window with the
// benchmark's document typed into its rows, Program pressed, and the screen
// programmer run through its own modal loop by the desktop test bed, with
// halvet-rx watching the screen. One Start, whatever comes of it: a
// transfer that ends in "Programming...Failed" is reported, not repeated.
//
//   bench_programmer_sender [STEPS]
//
// Prints the image, halvet-rx's report and how the dialog ended:
//   end: Programming...Done | Programming...Failed (reason) | none (why)
// and, for a failure on a flip, what the receiver made of that segment:
//   failed segment: byte B phase P, dialog LOW to HIGH ms; receiver: B P ERROR UNCERTAINTY JUDGEMENT
// and what the test bed would hold against the run ("session: ...").
// Exit status: 0 when the dialog ended and the receiver reported, with
// nothing held against it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/hex.h"
#include "desktop/document.h"
#include "desktop/programmer_session.h"
#include "driver/access.h"
#include "driver/driver.h"

namespace {

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

}  // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 20;
    driver::Toolkit toolkit(argc, argv, "halvet-bench");
    if (!toolkit.Started()) {
        return 1;
    }
    MainFrame* frame = driver::OpenMainFrame();
    desktop::EnterDocument(frame, desktop::Document(steps));
    const std::vector<std::uint8_t> image = driver::ProgramImageOf(frame);
    std::printf("image (%zu): %s\n", image.size(), HexBytes(image).c_str());
    if (image != desktop::DocumentImage(steps)) {
        std::printf("the rows do not give the benchmark's image, %s\n",
                    HexBytes(desktop::DocumentImage(steps)).c_str());
        return 1;
    }
    std::fflush(stdout);

    desktop::ProgrammerSession session(HALVET_RX_TOOL, driver::MakeTempDir("rx"));
    session.WaitForRestPicture();
    session.SendOnce(image);
    session.PressExit();
    driver::Click(driver::FrameAccess::Program(frame));

    if (session.Attempts().empty() || session.Attempts().back().end.empty()) {
        std::printf("end: none (%s)\n", session.Failed() ? session.Failure().c_str() : "no transfer");
        return 1;
    }
    const desktop::Attempt& attempt = session.Attempts().back();
    std::printf("%s", attempt.receiverOutput.c_str());
    std::printf("end: %s%s%s\n", attempt.end.c_str(), attempt.reason.empty() ? "" : " - ", attempt.reason.c_str());
    if (attempt.failedByte >= 0) {
        std::printf("failed segment: byte %d phase %d, dialog %+.1f to %+.1f ms; receiver: %s\n", attempt.failedByte,
                    attempt.failedPhase, attempt.failedLowMs, attempt.failedHighMs,
                    attempt.ReceiverOnFailedSegment().c_str());
    }
    if (attempt.saverCameOn) {
        std::printf("the X server's saver came on during the transfer\n");
    }
    if (attempt.blanked) {
        std::printf("xscreensaver blanked the screen during the transfer\n");
    }
    if (session.Failed()) {
        std::printf("session: %s\n", FirstLine(session.Failure()).c_str());
    }
    return session.Failed() ? 1 : 0;
}
