#pragma once
// Dialogs made from a module's templates, the module loader that registers the templates and
// the string table, top-level host windows, and the records through which a host or a test
// reads back what a module did: the message boxes it showed and the commands and
// notifications its dialogs received.
//
// Dialog units become pixels through the dialog font's base units: 6 by 13 pixels for an
// 8-point font (a horizontal unit is a quarter of the width, a vertical unit an eighth of
// the height), scaled with the point size for other fonts.

#include <string>
#include <vector>

#include "platform/base/DialogResources.h"
#include "platform/base/Types.h"
#include "platform/base/WindowTypes.h"

// LoadModuleResources and GetModuleResources, the loader's side of a module's resources,
// are declared with the resource tables in platform/base/DialogResources.h.

// The base units (pixels per 4 horizontal and per 8 vertical dialog units) of a font size.
SIZE DialogBaseUnits(WORD pointSize);

// A plain top-level window of the given client size in pixels, visible, for a host's frame.
HWND CreateHostWindow(const std::string& caption, int width, int height);

// The dialog template id a dialog was made from; 0 for other windows.
int GetDialogTemplateId(HWND hDlg);

// Every MessageBoxA call, in order.
struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;  // MB_ flags as passed
};
std::vector<MessageBoxRecord> GetMessageBoxes();
void ClearMessageBoxes();
// The button that the next message boxes answer with (IDOK when never set). An answer
// that the box does not have (IDYES for MB_OK) gives the box's first button.
void SetMessageBoxAnswer(int answer);

// The WM_COMMAND and WM_NOTIFY messages that reached a dialog, in order.
struct DialogMessageRecord {
    UINT message;    // WM_COMMAND or WM_NOTIFY
    int controlId;   // the sending control's id
    UINT code;       // the notification code (BN_CLICKED, EN_CHANGE, LVN_ITEMCHANGED, NM_CLICK ...)
    int item;        // list view notifications: the row (-1 for none); otherwise -1
    UINT oldState;   // item-change notifications: the row's states before and after
    UINT newState;
};
std::vector<DialogMessageRecord> GetDialogMessages(HWND hDlg);
void ClearDialogMessages(HWND hDlg);
