#pragma once
// The controls of dialogs: static texts, edit boxes, buttons (push buttons and group boxes)
// and report list views, and what a host or a test uses to read them back and to drive them
// as a user would.
//
// List views behave as the common control does in report view. Rows hold one text per
// column (cell 0 is the row's own text); a cell of a column that does not exist cannot be
// set. A state change of a row sends LVN_ITEMCHANGING (a non-zero answer refuses it) and
// then LVN_ITEMCHANGED to the dialog; at most one row has the focus, and with LVS_SINGLESEL
// at most one is selected. Deleting rows sends LVN_DELETEALLITEMS / LVN_DELETEITEM but no
// item-change notification. Inserting one sends LVN_INSERTITEM.
//
// A click on a row (ClickListRow) first deselects the other rows and takes away their focus
// (one LVN_ITEMCHANGED each, in row order), then selects and focuses the row, and then sends
// NM_CLICK; with LVKF_CONTROL it toggles the row instead and with LVKF_SHIFT selects the range
// from the last clicked row (neither in a single-selection list). Without
// LVS_EX_FULLROWSELECT only column 0 hits the row; a click that hits no row deselects every
// row and sends NM_CLICK with item -1. A key (PressListKey) sends LVN_KEYDOWN, then moves the
// selection as a click would, without NM_CLICK.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Types.h"
#include "platform/base/WindowTypes.h"
#include "platform/runtime/Window.h"

// The kinds of control a template may name.
enum class ControlKind { Other, Static, Edit, PushButton, GroupBox, ListView };

// The control of a window class and style (Other for classes that are not controls).
ControlKind ControlKindOf(const std::string& className, DWORD style);

// A new control window of the class, not yet in the window table.
std::shared_ptr<CWindow> MakeControlWindow(const std::string& className, DWORD style, DWORD exStyle, int id,
                                           const std::string& text);

struct ListViewColumnInfo {
    std::string text;
    int width = 0;
    int format = LVCFMT_LEFT;
};

// Reading back. Each returns empty values for a handle that is not such a control.
ControlKind GetControlKind(HWND hwnd);
std::string GetControlText(HWND hwnd);
std::string GetControlClass(HWND hwnd);
DWORD GetControlStyle(HWND hwnd);
std::vector<HWND> GetChildWindows(HWND hwnd);
std::vector<ListViewColumnInfo> GetListViewColumns(HWND hList);
// Every row's cell texts, one per column (cells never set are empty).
std::vector<std::vector<std::string>> GetListViewRows(HWND hList);
UINT GetListViewItemState(HWND hList, int row);
std::vector<int> GetListViewSelectedRows(HWND hList);
int GetListViewFocusedRow(HWND hList);
DWORD GetListViewExtendedStyle(HWND hList);
// From now on the list refuses to insert a column once it has `count` (negative: no
// limit), as a list view does that cannot allocate one.
void SetListViewColumnLimit(HWND hList, int count);

// Driving, as a user. Each returns FALSE, and does nothing, when the window is not the
// control it needs or is disabled.
// A push button: WM_COMMAND with BN_CLICKED to its dialog.
BOOL ClickButton(HWND hButton);
// A mouse click on a row (-1 or a row past the end: the empty area below the rows) and a
// column, with LVKF_ modifiers.
BOOL ClickListRow(HWND hList, int row, int column = 0, UINT keyFlags = 0);
// A key: VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT or VK_SPACE, with LVKF_ modifiers.
// VK_PRIOR and VK_NEXT move by the rows the list shows: those of its rectangle, or
// rowsPerPage when a host draws the list with that many.
BOOL PressListKey(HWND hList, UINT virtualKey, UINT keyFlags = 0, int rowsPerPage = 0);
// Typing at the end of an edit box's text, one character at a time: a read-only box takes
// nothing and an ES_NUMBER box only digits ('\b' removes the last character). Each change
// sends EN_CHANGE. Returns FALSE when a character was refused.
BOOL TypeText(HWND hEdit, const std::string& text);
// Selects all of an edit box's text, deletes it and types text.
BOOL ReplaceText(HWND hEdit, const std::string& text);
