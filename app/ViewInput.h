#pragma once
// kestrival view: the keys and the mouse on the frame. A key or a click becomes what the
// shown page's control does with it: a page to the front, the focus moved, a list key, a
// digit typed into an edit, a button pressed, a list row clicked, a list or the page
// scrolled. A message box over the page takes the next key or click for itself.

#include "app/View.h"
#include "app/ViewLayout.h"

class CPropertyFrame;

namespace viewer {

// A key; false when it asks to quit (q or Esc with no message shown). Without a frame only
// the message box and the quit keys count.
bool HandleKey(CPropertyFrame* frame, SFrameState& state, int key);
// A mouse action at a cell of the last screen drawn (state.hits).
void HandleMouse(CPropertyFrame& frame, SFrameState& state, int row, int col, EMouseAction action);

}  // namespace viewer
