#pragma once
// The flashing panel of the screen programmer: one of two black-and-white
// pictures, split at half its width. The controller's light sensor reads its
// flips; ScreenProgrammerThread times them.

#include <wx/panel.h>

class wxDC;
class wxEraseEvent;
class wxPaintEvent;
class wxSizeEvent;

class ScreenProgrammer : public wxPanel {
public:
    explicit ScreenProgrammer(wxWindow* parent);

    // Paints the current picture: the rest picture is black on the left half
    // and white on the right; the inverted picture the other way round.
    void Draw(wxDC& dc);
    // Paints the current picture at once through a client DC, without
    // waiting for a paint event. FlushDisplay then puts it on the screen.
    // False when there was no drawing context to paint into.
    bool Redraw();

private:
    // Only the transmitter flips the panel and puts it back to rest.
    friend class ScreenProgrammerThread;

    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);

    int m_width;
    int m_height;
    bool m_inverted;

    wxDECLARE_EVENT_TABLE();
};

// Makes the display server carry out every drawing request sent so far
// before returning (a round trip on X11), so a flip is on the screen when
// the worker's timed sleep begins. GUI thread only.
void FlushDisplay();
