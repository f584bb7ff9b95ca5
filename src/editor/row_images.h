/*
 * Holds the row's button images as XPM text, which wxBitmap reads directly: a header of width,
 * height, colours and characters per pixel, then the colours, then the pixel rows, which must
 * match that header.
 */
#pragma once

// The two 16 x 16 images of a colour step row.
// clang-format off
static const char* const kUpArrowXpm[] = {
    "16 16 2 1",
    "  c None",
    "k c #000000",
    "                ",
    "                ",
    "                ",
    "       kk       ",
    "      kkkk      ",
    "     kkkkkk     ",
    "    kkkkkkkk    ",
    "       kk       ",
    "       kk       ",
    "       kk       ",
    "       kk       ",
    "       kk       ",
    "       kk       ",
    "                ",
    "                ",
    "                "};

// The blank pixels are transparent, so the button's background shows around the cross in any
// theme.
static const char* const kRedCrossXpm[] = {
    "16 16 2 1",
    "  c None",
    "r c #CD1313",
    "                ",
    "                ",
    "  rrr      rrr  ",
    "  rrrr    rrrr  ",
    "  rrrrr  rrrrr  ",
    "   rrrrrrrrrr   ",
    "    rrrrrrrr    ",
    "     rrrrrr     ",
    "     rrrrrr     ",
    "    rrrrrrrr    ",
    "   rrrrrrrrrr   ",
    "  rrrrr  rrrrr  ",
    "  rrrr    rrrr  ",
    "  rrr      rrr  ",
    "                ",
    "                "};
// clang-format on
