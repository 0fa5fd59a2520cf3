#include "pages/PageFramework.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/base/WindowFunctions.h"
#include "sections/Section.h"

namespace {

// The extended style that every list gets on top of its own (0x863).
constexpr DWORD kListExtendedStyle =
    LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT;
static_assert(kListExtendedStyle == 0x863);

// The controls' text as the system's ANSI functions take it. The pages' texts are UTF-8;
// Windows reads the bytes given to its ...A functions in the ANSI code page, so there they
// are converted to it, a character that the code page cannot hold becoming '?'. Elsewhere
// the runtime's controls hold the bytes as given.
std::string WindowText(const std::string& text) {
#ifdef _WIN32
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return text;
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), wideLength);
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, "?", nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, out.data(), length, "?", nullptr);
    return out;
#else
    return text;
#endif
}

}  // namespace

BOOL SetUpList(HWND hList, const SListColumn* columns, int count) {
    SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < count; ++i) SendMessageA(hList, LVM_DELETECOLUMN, 0, 0);
    const LRESULT style = SendMessageA(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    SendMessageA(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style | kListExtendedStyle));
    for (int i = 0; i < count; ++i) {
        char title[256];
        std::snprintf(title, sizeof title, "%s", columns[i].title);
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.cx = columns[i].width;
        column.pszText = title;
        if (SendMessageA(hList, LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column)) < 0)
            return FALSE;
        SendMessageA(hList, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), columns[i].width);
    }
    return TRUE;
}

int InsertRow(HWND hList, int index, const std::string& utf8) {
    const std::string text = WindowText(utf8);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = buffer.data();
    return static_cast<int>(SendMessageA(hList, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
}

void SetCellText(HWND hList, int row, int column, const std::string& utf8) {
    const std::string text = WindowText(utf8);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = buffer.data();
    SendMessageA(hList, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
}

int GetRowCount(HWND hList) { return static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0)); }

int FindSelectedRow(HWND hList) {
    for (int row = GetRowCount(hList) - 1; row >= 0; --row)
        if ((SendMessageA(hList, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0)
            return row;
    return -1;
}

std::string GetCellText(HWND hList, int row, int column) {
    char text[256] = "";
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(hList, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    text[sizeof text - 1] = '\0';
    return text;
}

void SelectRow(HWND hList, int row) {
    LVITEMA item{};
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string Format(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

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
    if (m_pTableInfo != nullptr) {
        m_pTableInfo->Release();
        m_pTableInfo = nullptr;
    }
    if (FAILED(pUnknown->QueryInterface(IID_IPsiTableInfo, reinterpret_cast<void**>(&m_pTableInfo))) ||
        m_pTableInfo == nullptr) {
        m_pTableInfo = nullptr;
        return E_NOINTERFACE;
    }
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
    SetDlgItemTextA(m_hDlg, id, WindowText(text).c_str());
}
