#pragma once
// The window functions that a module calls. The host provides them (platform/runtime; on
// Windows the system); they have C linkage, like the system functions they stand for. Every
// function accepts a null or stale window handle and then fails as its contract says (null,
// 0 or FALSE).

#include "platform/base/DialogResources.h"
#include "platform/base/Types.h"
#include "platform/base/WindowTypes.h"

#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
#else

extern "C" {

// Sends a message to a window and returns the window's result. A message for a dialog runs
// its dialog procedure; a control's notifications reach its dialog before this returns.
LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The first child of hDlg with the id; null when there is none.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
// Copies at most nMaxCount - 1 characters and a terminating zero; returns the characters
// copied.
int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
int GetWindowTextLengthA(HWND hWnd);
BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);

// Reads the control's text as a decimal number: leading and trailing blanks are allowed,
// a leading '-' (or '+') only when bSigned. Any other text, an empty one, or a value outside
// the range of int (bSigned) or UINT gives 0 with *lpTranslated FALSE. lpTranslated may be
// null.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);

// Shows a message box and returns the pressed button's id (IDOK, ...).
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// Returns whether the window was disabled before the call.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
// Returns whether the window was visible before the call.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsWindow(HWND hWnd);
// Positions in pixels, relative to the parent's client area.
BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase);
HWND GetParent(HWND hWnd);
HWND GetWindow(HWND hWnd, UINT uCmd);
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
// Returns the previous value.
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
// Sends WM_DESTROY to the window and then to its children, and frees their handles.
BOOL DestroyWindow(HWND hWnd);

// Creates a dialog from the template lpTemplateName (MAKEINTRESOURCEA(id)) of the module
// hInstance, as a child of hWndParent when its template has WS_CHILD. The controls are
// created first; then the dialog procedure receives WM_INITDIALOG with dwInitParam. The
// dialog is shown when the template has WS_VISIBLE. Null when the template is not found.
HWND CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// Converts a rectangle in the dialog's units to pixels.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);

// Copies string uID of the module's string table, at most cchBufferMax - 1 characters and a
// terminating zero; returns the characters copied, 0 when there is no such string.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

}  // extern "C"

inline LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(hWnd, uMsg, wParam, lParam);
}

#endif  // _WIN32
