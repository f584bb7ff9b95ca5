#include "programmer/screen_programmer.h"

#include <wx/brush.h>
#include <wx/dcclient.h>

#include "programmer/screen_programmer_x11.h"

// clang-format off
wxBEGIN_EVENT_TABLE(ScreenProgrammer, wxPanel)
    EVT_PAINT(ScreenProgrammer::OnPaint)
    EVT_ERASE_BACKGROUND(ScreenProgrammer::OnEraseBackground)
    EVT_SIZE(ScreenProgrammer::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

ScreenProgrammer::ScreenProgrammer(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      m_width(0),
      m_height(0),
      m_inverted(false)
{
    // The worker draws the flips straight into the panel's window: it must
    // be an X window of its own, not a part of the dialog's.
    UseNativeWindow(this);
}

void ScreenProgrammer::Draw(wxDC& dc)
{
    const bool inverted = m_inverted;
    const wxBrush* left = inverted ? wxWHITE_BRUSH : wxBLACK_BRUSH;
    const wxBrush* right = inverted ? wxBLACK_BRUSH : wxWHITE_BRUSH;
    // The pen stays the DC's default: a one-pixel black outline on both.
    dc.SetBrush(*left);
    dc.DrawRectangle(0, 0, m_width, m_height);
    dc.SetBrush(*right);
    dc.DrawRectangle(m_width / 2, 0, m_width - m_width / 2, m_height);
}

void ScreenProgrammer::PaintRest()
{
    if (m_inverted.exchange(false)) {
        Refresh();
        Update();
    }
}

void ScreenProgrammer::OnPaint(wxPaintEvent& /*event*/)
{
    wxPaintDC dc(this);
    Draw(dc);
}

void ScreenProgrammer::OnEraseBackground(wxEraseEvent& /*event*/)
{
    // Draw covers every pixel; erasing first would only flicker.
}

void ScreenProgrammer::OnSize(wxSizeEvent& /*event*/)
{
    const wxSize size = GetSize();
    m_width = size.GetWidth();
    m_height = size.GetHeight();
}
