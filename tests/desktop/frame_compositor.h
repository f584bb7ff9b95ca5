#pragma once
// The desktop test bed's own compositing manager: a display that shows a
// change only at its next frame. It redirects every top-level window of
// the X server in DISPLAY (override-redirect ones too) and paints the
// screen, into the Composite overlay window, only at frame ticks of `hz`
// a second: at each tick what the windows show at that moment, stacked in
// order, where they were drawn since the last tick; nothing in between. A
// read of the root window's pixels (the receiver's, the editor's
// read-back) shows what it painted.
//
// The ticks fall on whole multiples of the period on CLOCK_MONOTONIC
// (tick k at k / hz seconds), as a display's frame counter would, so a
// program on the same machine knows where the frame boundaries are.
//
// Runs until the X server goes or the process is killed; `ready` is called
// once the first frame is painted. Returns an exit status when it cannot
// start (an extension missing).

int RunFrameCompositor(int hz, void (*ready)());
