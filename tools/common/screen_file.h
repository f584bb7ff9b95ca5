#pragma once
// The screen as a virtual framebuffer X server keeps it in a file (Xvfb
// started with -fbdir DIR keeps screen 0 in DIR/Xvfb_screen0): an XWD dump,
// a header and then the pixels, which the server draws into as it draws the
// screen. Reading that memory is reading what the screen shows, without a
// request to the server: a server busy with other clients, or one that
// serves this client last, does not delay the look. No toolkit here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "programmer/screen_pixels.h"

// Where the pixels of an XWD dump lie and how, from its header.
struct ScreenFileLayout {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::size_t bytesPerLine = 0;
    std::size_t pixelsOffset = 0;  // from the start of the file
    PixelFormat format;
    // The name written after the header; Xvfb writes "Xvfb HOST:DISPLAY.SCREEN".
    std::string name;
};

// The display number in an X display name or a dump's name ("HOST:N.S",
// ":N", "Xvfb HOST:N.S"); -1 when there is none.
int DisplayNumberOf(const std::string& name);

// Reads the header of an XWD dump of `size` bytes (big-endian, as written):
// nothing when it is not a true-colour ZPixmap dump whose pixels fit in
// the size.
std::optional<ScreenFileLayout> ParseScreenFile(const std::uint8_t* data, std::size_t size);

class ScreenFile {
public:
    // Maps the file at `path` for reading; Error() says why when it could not.
    explicit ScreenFile(const std::string& path);
    ~ScreenFile();
    ScreenFile(const ScreenFile&) = delete;
    ScreenFile& operator=(const ScreenFile&) = delete;

    bool Ok() const { return m_layout.has_value(); }
    const std::string& Error() const { return m_error; }
    // Valid when Ok().
    const ScreenFileLayout& Layout() const { return *m_layout; }

    // The pixel at x,y as the server keeps it now; 0 outside the screen.
    std::uint32_t Pixel(int x, int y) const;

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::optional<ScreenFileLayout> m_layout;
    std::string m_error;
};
