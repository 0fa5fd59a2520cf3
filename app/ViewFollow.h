#pragma once
// kestrival view: the page in front read again while the stream plays, as if it had been
// hidden and shown, with what the user made of it kept.
//
// The page is read again through its own interface: Deactivate, then Activate, as the frame
// does when it switches pages, so that the page caches its header anew and fills its dialog
// from the store. The new dialog's controls are other windows; what the user made of the old
// ones goes over by control id: the selected and focused rows of each list (found again by
// their texts, and clicked, so that the page fills what depends on them), each list's first
// shown row (moved with the focused row when rows came in before it), the text of each edit
// the user may type into, the focused control and the page's scrolling.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ViewLayout.h"

class CPropertyFrame;

namespace viewer {

// What the user made of a page's dialog, by control id.
struct SPageMarks {
    struct SRow {
        int index = -1;  // -1: none
        std::vector<std::string> cells;
    };
    struct SList {
        int id = 0;
        std::vector<SRow> selected;  // in row order
        SRow focused;
        int top = 0;  // the first row shown
    };
    struct SEdit {
        int id = 0;
        std::string text;
    };
    std::vector<SList> lists;
    std::vector<SEdit> edits;  // the edits that take typing
    int focusId = 0;           // the focused control's id, or 0
    int scrollRow = 0, scrollCol = 0;
};

SPageMarks MarkPage(HWND hDlg, const SFrameState& state);
// Gives a fresh dialog of the same page what the marks hold, as the user would: lists in
// the dialog's order (a master list before the details it fills), then the edits.
void RestorePage(HWND hDlg, const SPageMarks& marks, SFrameState& state);

// Whether the page in front may be read again now: not while a message box waits for the
// user, nor while the page holds changes not applied (IPropertyPage::IsPageDirty).
bool CanReadPageAgain(const CPropertyFrame& frame, const SFrameState& state);
// Reads the page in front again and restores the user's marks; false when no page is shown
// or it cannot be shown again.
bool ReadPageAgain(CPropertyFrame& frame, SFrameState& state);

}  // namespace viewer
