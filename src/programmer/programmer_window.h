#pragma once
// The screen programmer's window as other programs find it on the screen:
// by its caption. The receiver (halvet-rx) and the test bed look for it to
// learn where the panel is. No toolkit here.

inline constexpr char kScreenProgrammerTitle[] = "Halvet - Screen Programmer";
