#pragma once
// The flashing panel of the screen programmer: one of two black-and-white
// pictures, split at half its width. The controller's light sensor reads its
// flips; ScreenProgrammerThread times them and draws them itself, on an X
// connection of its own, into the panel's own native window. The panel
// paints the same current picture whenever the toolkit asks it to.

#include <atomic>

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
    // The picture on the panel: the inverted one, or the rest picture.
    bool IsInverted() const { return m_inverted; }
    // Any thread: what the panel paints from now on. The transmitter's
    // worker sets it as it draws each flip itself.
    void SetInverted(bool inverted) { m_inverted = inverted; }
    // GUI thread: the rest picture, painted now through the toolkit unless
    // it is up already.
    void PaintRest();

protected:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);

    int m_width;
    int m_height;
    // Set by the transmitter as it draws a flip, read by the paint handler
    // on the GUI thread.
    std::atomic<bool> m_inverted;

    wxDECLARE_EVENT_TABLE();
};
