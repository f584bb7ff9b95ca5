/*
 * Builds the layout from the connection setup the client already holds, so no request goes to the
 * server: pixmap formats give the bits per pixel, the screens' visuals the colour masks.
 */
#include "programmer/xcb_pixel_format.h"

PixelFormat PixelFormatOf(const xcb_setup_t* setup, xcb_visualid_t visual, int depth, bool* visualFound)
{
    PixelFormat format;
    format.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    // Depth counts the meaningful bits, bits_per_pixel the stored ones: depth 24 is commonly
    // stored in 32. A depth not listed keeps the default, and `visualFound` does not tell of it.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            format.bitsPerPixel = it.data->bits_per_pixel;
        }
    }
    bool found = false;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0 && !found; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0 && !found;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == visual) {
                    format.redMask = visuals.data->red_mask;
                    format.greenMask = visuals.data->green_mask;
                    format.blueMask = visuals.data->blue_mask;
                    found = true;
                    // Leaves only the innermost loop; `found` in the outer two conditions ends
                    // those.
                    break;
                }
            }
        }
    }
    if (visualFound != nullptr) {
        *visualFound = found;
    }
    return format;
}
