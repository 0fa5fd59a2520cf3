#pragma once
// kestrival view: the frame drawn on a screen of cells (SScreen, View.h): the tab row with
// the twelve pages, the page in front drawn from its dialog (scrolled when the terminal is
// smaller, its lists scrolled to their rows), a message box over it, and the key line and the
// status line at the bottom. Drawing records where the tabs and controls are (state.hits)
// for the mouse.

#include "app/View.h"
#include "app/ViewLayout.h"

class CPropertyFrame;

namespace viewer {

// The tab row, the shown page and the message box still to be acknowledged; also takes the
// page's scrolling to the focus when it asks for that. Clears and refills state.hits.
void DrawFrame(SScreen& screen, const CPropertyFrame& frame, SFrameState& state);
// The key line and the status line, on the screen's last two rows; a status line wider than
// the screen takes both rows, broken between its fields.
void DrawStatusLines(SScreen& screen, const SViewStatus& status);

}  // namespace viewer
