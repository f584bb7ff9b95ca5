#pragma once
// How an X server lays out the pixels of an image read from a drawable,
// found from its connection setup: shared by everything that reads the
// screen back over XCB (the transmitter's worker, the receiver's lookers).

#include <xcb/xcb.h>

#include "programmer/screen_pixels.h"

// The layout of images of `depth` bits in `visual`: bits per pixel from the
// setup's pixmap formats, the byte order, and the visual's colour masks,
// looked up on every screen. Where the visual is not found the masks keep
// PixelFormat's defaults and `visualFound` (when given) is set false.
PixelFormat PixelFormatOf(const xcb_setup_t* setup, xcb_visualid_t visual, int depth, bool* visualFound = nullptr);
