#pragma once

// The plus image of both add buttons, 16 x 16: body #18ABFF, light edge #6AC9FF.
// clang-format off
static const char* const kPlusXpm[] = {
    "16 16 3 1",
    "  c None",
    "b c #18ABFF",
    "l c #6AC9FF",
    "                ",
    "                ",
    "      lllb      ",
    "      lbbb      ",
    "      bbbb      ",
    "      bbbb      ",
    "  llllbbbbblll  ",
    "  lbbbbbbbbbbb  ",
    "  lbbbbbbbbbbb  ",
    "  bbbbbbbbbbbb  ",
    "      bbbb      ",
    "      lbbb      ",
    "      lbbb      ",
    "      lbbb      ",
    "                ",
    "                "};
// clang-format on
