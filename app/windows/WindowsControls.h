#pragma once
// Windows: the program reads the pages back through the system's own controls, as the
// Linux runtime's read-back does through its stand-ins (platform/runtime/Controls.h): the
// same names, over GetWindowTextW, LVM_GETCOLUMNW and LVM_GETITEMTEXTW. Texts come as
// UTF-16, whatever the ANSI code page, and are handed on as UTF-8.

#include <string>
#include <vector>

#include "platform/base/SystemHeaders.h"
#include "platform/runtime/Dialog.h"

enum class ControlKind { Other, Static, Edit, PushButton, GroupBox, ListView };

struct ListViewColumnInfo {
    std::string text;
    int width = 0;
    int format = LVCFMT_LEFT;
};

ControlKind GetControlKind(HWND hwnd);
std::string GetControlText(HWND hwnd);
// The window's own children (not theirs), in creation order.
std::vector<HWND> GetChildWindows(HWND hwnd);
std::vector<ListViewColumnInfo> GetListViewColumns(HWND hList);
std::vector<std::vector<std::string>> GetListViewRows(HWND hList);
// A click on a row as the list view takes it: every row deselected and the row selected and
// focused through LVM_SETITEMSTATE (the list view sends its LVN_ITEMCHANGED notifications
// itself), then NM_CLICK for the row to the dialog, as a mouse click ends.
BOOL ClickListRow(HWND hList, int row, int column = 0, UINT keyFlags = 0);
