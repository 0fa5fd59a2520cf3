#include "pages/PageFramework.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "platform/base/WindowFunctions.h"
#include "sections/Section.h"

namespace {

// The extended style that every list gets on top of its own (0x863).
constexpr DWORD kListExtendedStyle =
    LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT;
static_assert(kListExtendedStyle == 0x863);

// The controls' texts as the system takes them. The pages' texts are UTF-8. Windows gets
// them as UTF-16 through its wide functions and messages, so that every character shows
// whatever the ANSI code page; the Linux runtime's controls hold the UTF-8 bytes as given.
#ifdef _WIN32
using SystemText = std::wstring;
using SystemColumn = LVCOLUMNW;
using SystemItem = LVITEMW;
constexpr UINT kInsertColumn = LVM_INSERTCOLUMNW;
constexpr UINT kInsertItem = LVM_INSERTITEMW;
constexpr UINT kSetItem = LVM_SETITEMW;
constexpr UINT kGetItemText = LVM_GETITEMTEXTW;

SystemText ToSystemText(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string FromSystemText(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

LRESULT SendText(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hwnd, message, wParam, lParam);
}
#else
using SystemText = std::string;
using SystemColumn = LVCOLUMNA;
using SystemItem = LVITEMA;
constexpr UINT kInsertColumn = LVM_INSERTCOLUMNA;
constexpr UINT kInsertItem = LVM_INSERTITEMA;
constexpr UINT kSetItem = LVM_SETITEMA;
constexpr UINT kGetItemText = LVM_GETITEMTEXTA;

SystemText ToSystemText(const std::string& text) { return text; }
std::string FromSystemText(const char* text) { return text; }

LRESULT SendText(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(hwnd, message, wParam, lParam);
}
#endif

// A list item whose text is the given one, which must outlive it.
SystemItem TextItem(int row, int column, SystemText& text) {
    SystemItem item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = text.data();
    return item;
}

}  // namespace

BOOL SetUpList(HWND hList, const SListColumn* columns, int count) {
    SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < count; ++i) SendMessageA(hList, LVM_DELETECOLUMN, 0, 0);
    const LRESULT style = SendMessageA(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    SendMessageA(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style | kListExtendedStyle));
    for (int i = 0; i < count; ++i) {
        SystemText title = ToSystemText(columns[i].title);
        SystemColumn column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.cx = columns[i].width;
        column.pszText = title.data();
        if (SendText(hList, kInsertColumn, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column)) < 0)
            return FALSE;
        SendMessageA(hList, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), columns[i].width);
    }
    return TRUE;
}

int InsertRow(HWND hList, int index, const std::string& text) {
    SystemText systemText = ToSystemText(text);
    SystemItem item = TextItem(index, 0, systemText);
    return static_cast<int>(SendText(hList, kInsertItem, 0, reinterpret_cast<LPARAM>(&item)));
}

void SetCellText(HWND hList, int row, int column, const std::string& text) {
    SystemText systemText = ToSystemText(text);
    SystemItem item = TextItem(row, column, systemText);
    SendText(hList, kSetItem, 0, reinterpret_cast<LPARAM>(&item));
}

int GetRowCount(HWND hList) { return static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0)); }

int FindSelectedRow(HWND hList) {
    // From selected row to selected row, as the list finds them, not row by row: a page
    // asks on every change of the selection.
    int last = -1;
    for (int row = -1;;) {
        const LRESULT next = SendMessageA(hList, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED);
        if (next < 0 || next <= row) return last;
        last = row = static_cast<int>(next);
    }
}

std::string GetCellText(HWND hList, int row, int column) {
    SystemText::value_type text[256] = {};
    SystemItem item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendText(hList, kGetItemText, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    text[std::size(text) - 1] = 0;
    return FromSystemText(text);
}

// Only the selection bit is touched. The control reports the change to its parent with
// LVN_ITEMCHANGED, which reaches the page's OnNotify.
void SelectRow(HWND hList, int row) {
    LVITEMA item{};
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void SetRowParam(HWND hList, int row, LPARAM value) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = value;
    SendMessageA(hList, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

LPARAM GetRowParam(HWND hList, int row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    return SendMessageA(hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != FALSE ? item.lParam : 0;
}

std::string Format(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // Output longer than 1023 characters is cut, never overrun.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// 1000 gives "1000  [0x03E8]"; the narrow form has one blank instead of two.
std::string FormatDecimalHex(unsigned value) { return Format("%d  [0x%.4X]", static_cast<int>(value), value); }
std::string FormatDecimalHexNarrow(unsigned value) { return Format("%d [0x%.4X]", static_cast<int>(value), value); }
std::string FormatHex4(unsigned value) { return Format("0x%.4X", value); }
std::string FormatHex2(unsigned value) { return Format("0x%.2X", value); }
std::string FormatDecimal(long value) { return Format("%ld", value); }

CTablePage::CTablePage(LPUNKNOWN pUnk, int dialogId, int titleId, BYTE initialVersion)
    : CBasePropertyPage(nullptr, pUnk, dialogId, titleId), m_version(initialVersion) {}

CTablePage::~CTablePage() {
    if (m_pTableInfo != nullptr) m_pTableInfo->Release();
}

HRESULT CTablePage::OnConnect(IUnknown* pUnknown) {
    if (pUnknown == nullptr) return E_POINTER;
    // A second connection first gives back the earlier reference, so that it does not leak.
    if (m_pTableInfo != nullptr) {
        m_pTableInfo->Release();
        m_pTableInfo = nullptr;
    }
    if (FAILED(pUnknown->QueryInterface(IID_IPsiTableInfo, reinterpret_cast<void**>(&m_pTableInfo))) ||
        m_pTableInfo == nullptr) {
        m_pTableInfo = nullptr;
        return E_NOINTERFACE;
    }
    // The result is ignored: a page connects even when its table is not stored yet.
    ReadTables();
    return S_OK;
}

HRESULT CTablePage::OnDisconnect() {
    if (m_pTableInfo != nullptr) {
        m_pTableInfo->Release();
        m_pTableInfo = nullptr;
    }
    return S_OK;
}

HRESULT CTablePage::OnDeactivate() {
    ReadTables();
    return S_OK;
}

HRESULT CTablePage::OnApplyChanges() {
    ReadTables();
    m_bDirty = FALSE;
    return S_OK;
}

HRESULT CTablePage::ReadTables() {
    if (m_pTableInfo == nullptr) return E_POINTER;
    m_pTableInfo->GetTransportStreamId(&m_transportStreamId);
    const int table = VersionTable();
    if (table < 0) return S_OK;
    return WalkTable(m_pTableInfo, static_cast<WORD>(table), [this](const CSectionVector& sections) {
        // Short sections have no version field, so the cast to CLongSection is made only when the
        // syntax indicator is set; otherwise m_version keeps its old value.
        if (!sections.empty() && sections.front()->GetSectionSyntaxIndicator() != 0)
            m_version = static_cast<const CLongSection*>(sections.front())->GetVersionNumber();
    });
}

void CTablePage::OnNotify(const NMHDR&) {}

void CTablePage::OnCommand(int) {}

INT_PTR CTablePage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_INITDIALOG:
            m_hDlg = hwnd;
            // The header is read with the lists that the dialog fills now, so that the two
            // show the same store (the values cached at connection may predate every table).
            ReadTables();
            InitDialog();
            return TRUE;
        case WM_DESTROY:
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam));
            return TRUE;
        case WM_NOTIFY:
            if (lParam != 0) OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
            return TRUE;
        default:
            return FALSE;
    }
}

void CTablePage::SetText(int id, const std::string& text) const {
#ifdef _WIN32
    SetDlgItemTextW(m_hDlg, id, ToSystemText(text).c_str());
#else
    SetDlgItemTextA(m_hDlg, id, text.c_str());
#endif
}

int ShowMessageBox(HWND hOwner, const std::string& text, const std::string& caption, UINT type) {
#ifdef _WIN32
    return MessageBoxW(hOwner, ToSystemText(text).c_str(), ToSystemText(caption).c_str(), type);
#else
    return MessageBoxA(hOwner, text.c_str(), caption.c_str(), type);
#endif
}
