#pragma once
// What the twelve pages share: the list-view set-up and row walk, the common text
// formats, and the base of a page that shows one table family.

#include <string>

#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "platform/base/PropertyPage.h"
#include "platform/base/WindowTypes.h"

struct SListColumn {
    const char* title;
    int width;  // pixels
};

// Empties the list, removes the columns of an earlier set-up, adds the extended styles
// grid lines, sub-item images, full-row select, one-click activation and hot-item
// underlining, and inserts the columns. FALSE when a column could not be inserted (the list then
// has the columns before it).
BOOL SetUpList(HWND hList, const SListColumn* columns, int count);
template <int N>
BOOL SetUpList(HWND hList, const SListColumn (&columns)[N]) {
    return SetUpList(hList, columns, N);
}

// The texts given and returned below are UTF-8; on Windows the controls get them as UTF-16
// through the system's wide messages, so that every character shows whatever the ANSI code
// page.
// Inserts a row at index with the text of column 0; the row's index, or -1.
int InsertRow(HWND hList, int index, const std::string& text);
void SetCellText(HWND hList, int row, int column, const std::string& text);
int GetRowCount(HWND hList);
// The last selected row, or -1.
int FindSelectedRow(HWND hList);
// A cell's text, at most 255 characters (UTF-16 units on Windows).
std::string GetCellText(HWND hList, int row, int column);
void SelectRow(HWND hList, int row);
// A row's own value (LVIF_PARAM): what a page keeps with a row to find its entry again.
void SetRowParam(HWND hList, int row, LPARAM value);
LPARAM GetRowParam(HWND hList, int row);  // 0 when the row has none

// A message box over hOwner; its answer (IDOK and the like).
int ShowMessageBox(HWND hOwner, const std::string& text, const std::string& caption, UINT type);

// The common formats.
std::string FormatDecimalHex(unsigned value);        // "%d  [0x%.4X]"
std::string FormatDecimalHexNarrow(unsigned value);  // "%d [0x%.4X]"
std::string FormatHex4(unsigned value);              // "0x%.4X"
std::string FormatHex2(unsigned value);              // "0x%.2X"
std::string FormatDecimal(long value);               // "%d"
// printf-style into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Walks the list that GetTable hands out for tableId with the store held still; walk
// is called with the section vector. Returns GetTable's result (E_POINTER without a
// table source); walk does not run unless it is S_OK.
template <class Walk>
HRESULT WalkTable(IPsiTableInfo* pTableInfo, WORD tableId, Walk walk) {
    if (pTableInfo == nullptr) return E_POINTER;
    CStoreReadGuard guard(pTableInfo);
    void* pList = nullptr;
    const HRESULT hr = pTableInfo->GetTable(tableId, &pList);
    if (hr == S_OK && pList != nullptr) walk(*static_cast<const CSectionVector*>(pList));
    return hr;
}

// A page of one table family: its dialog, first list, table source and cached header.
class CTablePage : public CBasePropertyPage {
public:
    CTablePage(LPUNKNOWN pUnk, int dialogId, int titleId, BYTE initialVersion = 255);
    ~CTablePage() override;

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // Fetches the header values and caches them; GetTable's result, or E_POINTER.
    virtual HRESULT ReadTables();

protected:
    // WM_INITDIALOG after m_hDlg is kept: header, lists, rows.
    virtual void InitDialog() = 0;
    // A WM_NOTIFY of the dialog; the page's selection handling.
    virtual void OnNotify(const NMHDR& header);
    // A WM_COMMAND of the dialog from the control controlId (any notification code).
    virtual void OnCommand(int controlId);
    // The table whose version ReadTables caches in m_version, or -1 for none.
    virtual int VersionTable() const { return -1; }

    // Writes a control's text (UTF-8; on Windows through SetDlgItemTextW, as for the lists).
    void SetText(int id, const std::string& text) const;

    HWND m_hDlg = nullptr;
    HWND m_hList = nullptr;
    IPsiTableInfo* m_pTableInfo = nullptr;
    WORD m_transportStreamId = 0;
    BYTE m_version;
};
