/*
 * Looks for the first window that overlaps the panel's rectangle.
 */
#include "programmer/screen_look.h"

bool CoversPanel(const ScreenBox& panel, const std::vector<ScreenBox>& windowsAbove)
{
    for (const ScreenBox& window : windowsAbove) {
        // Edges that only touch are apart: a panel at x 10, 20 wide, is clear of a window at x 30.
        const bool apart = window.width <= 0 || window.height <= 0 || window.x >= panel.x + panel.width ||
                           window.x + window.width <= panel.x || window.y >= panel.y + panel.height ||
                           window.y + window.height <= panel.y;
        if (!apart) {
            return true;
        }
    }
    return false;
}
