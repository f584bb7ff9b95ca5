// How long one Add, one Move and one Delete take in the real main window,
// from the click to the end of the editor's update (layout included), with
// 20, 200 and 1,000 steps in the lists (half in each sequence).
//
//   bench_editor [REPEATS]     (needs an X server; bench/editor.sh starts Xvfb)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include "app/main_frame.h"
#include "editor/color_panel.h"

namespace {

struct Parts : MainFrame {
    static wxBitmapButton* AddNormal(MainFrame* f) { return f->*(&Parts::m_buttonAddNormal); }
    static wxBitmapButton* AddSwitched(MainFrame* f) { return f->*(&Parts::m_buttonAddSwitched); }
    static wxBoxSizer* ListNormal(MainFrame* f) { return f->*(&Parts::m_listNormal); }
};

struct RowButtons : ColorPanel {
    static wxBitmapButton* Move(ColorPanel* r) { return r->*(&RowButtons::m_buttonMove); }
    static wxBitmapButton* Delete(ColorPanel* r) { return r->*(&RowButtons::m_buttonDelete); }
};

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void Pump()
{
    while (wxTheApp->Pending()) {
        wxTheApp->Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

void Click(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

// Milliseconds of one click, handler and update included.
double TimeClick(wxWindow* button)
{
    const auto start = std::chrono::steady_clock::now();
    Click(button);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

ColorPanel* NormalRow(MainFrame* frame, size_t index)
{
    return dynamic_cast<ColorPanel*>(Parts::ListNormal(frame)->GetItem(index + 1)->GetWindow());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 15;
    setenv("GDK_BACKEND", "x11", 0);
    wxApp::SetInstance(new BenchApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the toolkit could not start (no display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();

    std::printf("steps   add ms  move ms  delete ms   (median of %d)\n", repeats);
    for (int steps : {20, 200, 1000}) {
        MainFrame* frame = new MainFrame();
        frame->Show();
        for (int i = 0; i < steps; ++i) {
            Click(i % 2 ? Parts::AddSwitched(frame) : Parts::AddNormal(frame));
        }
        Pump();
        std::vector<double> add;
        std::vector<double> move;
        std::vector<double> del;
        for (int r = 0; r < repeats; ++r) {
            add.push_back(TimeClick(Parts::AddNormal(frame)));
            Pump();
            move.push_back(TimeClick(RowButtons::Move(NormalRow(frame, size_t(steps / 4)))));
            Pump();
            del.push_back(TimeClick(RowButtons::Delete(NormalRow(frame, size_t(steps / 4)))));
            Pump();
        }
        std::printf("%5d %8.2f %8.2f %10.2f\n", steps, Median(add), Median(move), Median(del));
        std::fflush(stdout);
        frame->Destroy();
        Pump();
    }
    wxEntryCleanup();
    return 0;
}
