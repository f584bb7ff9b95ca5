// The editor as a sender for the benchmark and the end-to-end tests on the
// bed's nested desktops: the real main window with the bed's document
// typed into its rows, Program pressed, and the screen programmer run
// through its own modal loop by the desktop test bed, with halvet-rx
// watching the screen.
//
//   desktop_sender STEPS                 one Start, whatever comes of it: a
//                                        transfer that ends in
//                                        "Programming...Failed" is reported,
//                                        not repeated
//   desktop_sender STEPS --attempts N    sent until the receiver verifies it,
//                                        up to N times, as the end-to-end
//                                        tests send
//   desktop_sender STEPS --cover x11|wayland
//                                        covered for 2 s once three bytes are
//                                        out, by another X client's window or
//                                        a native Wayland window; then sent
//                                        whole
//
// Prints the image, halvet-rx's report and how the dialog ended:
//   end: Programming...Done | Programming...Failed (reason) | none (why)
// and, for a failure on a flip, what the receiver made of that segment:
//   failed segment: byte B phase P, dialog LOW to HIGH ms; receiver: B P ERROR UNCERTAINTY JUDGEMENT
// then one line per attempt:
//   attempt N: END[ - REASON]; receiver: verified | not verified | not judged | silent
// and what the test bed would hold against the run ("session: ...").
// Exit status: 0 when the dialog ended and the receiver reported, with
// nothing held against it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wx/gauge.h>
#include <wx/stattext.h>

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

std::string ReceiverSaid(const desktop::Attempt& attempt)
{
    if (!attempt.receiver) {
        return "silent";
    }
    switch (*attempt.receiver) {
        case 0:
            return "verified";
        case 4:
            return "not judged";
        default:
            return "not verified";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 20;
    int attempts = 0;
    std::string cover;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--attempts") == 0) {
            attempts = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--cover") == 0) {
            cover = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: desktop_sender STEPS [--attempts N] [--cover x11|wayland]\n");
            return 2;
        }
    }
    driver::Toolkit toolkit(argc, argv, "halvet-bench");
    if (!toolkit.Started()) {
        return 1;
    }
    MainFrame* frame = driver::OpenMainFrame();
    desktop::EnterDocument(frame, desktop::Document(steps));
    const std::vector<std::uint8_t> image = driver::ProgramImageOf(frame);
    std::printf("image (%zu): %s\n", image.size(), HexBytes(image).c_str());
    if (image != desktop::DocumentImage(steps)) {
        std::printf("the rows do not give the bed's image, %s\n", HexBytes(desktop::DocumentImage(steps)).c_str());
        return 1;
    }
    std::fflush(stdout);

    desktop::ProgrammerSession session(HALVET_RX_TOOL, driver::MakeTempDir("rx"));
    session.WaitForRestPicture();
    if (!cover.empty()) {
        // Three bytes out, then the cover: the transfer must fail.
        session.PressStartUntil(
            "three bytes sent",
            [](ScreenProgrammerDialog* dialog) {
                return driver::DialogAccess::Status(dialog)->GetLabel() == wxT("Programming...") &&
                       driver::DialogAccess::Gauge(dialog)->GetValue() >= 30;
            },
            8);
        if (cover == "wayland") {
            session.CoverWithWaylandWindowFor(2000);
        } else {
            session.CoverPanelFor(2000);
        }
        session.WaitForEnd(20000);
        session.WaitForRestPicture();
        attempts = std::max(attempts, 8);
    }
    if (attempts > 0) {
        session.SendWhole(image, attempts);
    } else {
        session.SendOnce(image);
    }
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
    for (std::size_t i = 0; i < session.Attempts().size(); ++i) {
        const desktop::Attempt& a = session.Attempts()[i];
        std::printf("attempt %zu: %s%s%s; receiver: %s\n", i + 1, a.end.c_str(), a.reason.empty() ? "" : " - ",
                    a.reason.c_str(), ReceiverSaid(a).c_str());
    }
    if (session.Failed()) {
        std::printf("session: %s\n", FirstLine(session.Failure()).c_str());
    }
    return session.Failed() ? 1 : 0;
}
