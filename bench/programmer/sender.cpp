// Opens the editor's real screen programmer dialog modally with the
// benchmark image, presses Start once the panel is up, and closes the
// dialog after "Programming...Done". Prints the image and the time from
// Start to Done against nominal.
//
//   bench_programmer_sender [STEPS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "bench_image.h"
#include "common/hex.h"
#include "driver/driver.h"
#include "programmer/line_code.h"
#include "programmer/screen_programmer_dialog.h"

namespace {

class SenderDialog : public ScreenProgrammerDialog {
public:
    explicit SenderDialog(const std::vector<std::uint8_t>& image) : ScreenProgrammerDialog(nullptr), m_sent(image)
    {
        SetProgramImage(image);
        m_timer.Bind(wxEVT_TIMER, &SenderDialog::OnTick, this);
        m_timer.Start(50);
    }

private:
    void OnTick(wxTimerEvent&)
    {
        ++m_ticks;
        if (!m_started && m_ticks >= 20) {  // a second for the receiver to find the panel
            m_started = true;
            m_start = std::chrono::steady_clock::now();
            driver::Click(m_buttonStartStop);
        } else if (m_started && !m_done && m_statusText->GetLabel() == wxT("Programming...Done")) {
            m_done = true;
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
            const double nominal = double(NominalTransmissionMs(m_sent));
            // The status poll adds up to one tick.
            std::printf("sender: start to done %.0f ms, nominal %.0f ms (%+.2f %%, poll 50 ms)\n", ms, nominal,
                        100 * (ms - nominal) / nominal);
            std::fflush(stdout);
            m_closeAt = m_ticks + 10;
        } else if (m_done && m_ticks >= m_closeAt) {
            EndModal(wxID_OK);
        }
    }

    std::vector<std::uint8_t> m_sent;
    wxTimer m_timer;
    int m_ticks = 0;
    int m_closeAt = 0;
    bool m_started = false;
    bool m_done = false;
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 20;
    driver::Toolkit toolkit(argc, argv, "halvet-bench");
    if (!toolkit.Started()) {
        return 1;
    }
    const std::vector<std::uint8_t> image = BenchImage(steps);
    std::printf("image (%zu): %s\n", image.size(), HexBytes(image).c_str());
    std::fflush(stdout);
    SenderDialog dialog(image);
    dialog.ShowModal();
    return 0;
}
