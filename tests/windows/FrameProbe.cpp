// The frame test's own probe: looks at the property frame of another process (kestrival.exe
// frame) through its real windows, as a user's tool would. The frame's controls are in the
// other process, so their texts are read through memory of that process's own
// (VirtualAllocEx, ReadProcessMemory).
//
//   kestrival_frame_probe read CAPTION   waits for the frame, prints its tabs, the programmes
//                                        list of the page in front, where Tab from the tab
//                                        row goes, and the frame's rectangle
//   kestrival_frame_probe close CAPTION  presses the frame's OK button
//
// CAPTION is a part of the frame's caption. Exit status 0 when done, 1 otherwise.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct SFind {
    const char* caption;
    HWND found;
};

BOOL CALLBACK FindFrame(HWND hwnd, LPARAM lParam) {
    auto* find = reinterpret_cast<SFind*>(lParam);
    char text[256] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    if (IsWindowVisible(hwnd) && std::strstr(text, find->caption) != nullptr) {
        find->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The frame, waited for up to a minute (the program may still be starting in its prefix).
HWND WaitForFrame(const char* caption) {
    for (int i = 0; i < 600; ++i) {
        SFind find{caption, nullptr};
        EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&find));
        if (find.found != nullptr) return find.found;
        Sleep(100);
    }
    return nullptr;
}

// The first descendant of the class (and, when not 0, the control id) that is visible.
HWND FindChild(HWND parent, const char* className, int id = 0) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[64] = "";
        GetClassNameA(child, name, sizeof name);
        if (IsWindowVisible(child) && std::strcmp(name, className) == 0 && (id == 0 || GetDlgCtrlID(child) == id))
            return child;
        if (HWND inner = FindChild(child, className, id)) return inner;
    }
    return nullptr;
}

// A block of the other process's memory for a message's structure and its text.
class CRemoteBlock {
public:
    CRemoteBlock(HWND hwnd, size_t size) : m_size(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        m_process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process != nullptr)
            m_base = static_cast<char*>(VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    }
    ~CRemoteBlock() {
        if (m_base != nullptr) VirtualFreeEx(m_process, m_base, 0, MEM_RELEASE);
        if (m_process != nullptr) CloseHandle(m_process);
    }
    bool Ok() const { return m_base != nullptr; }
    char* At(size_t offset) const { return m_base + offset; }
    bool Write(size_t offset, const void* data, size_t size) const {
        return WriteProcessMemory(m_process, m_base + offset, data, size, nullptr) != FALSE;
    }
    bool Read(size_t offset, void* data, size_t size) const {
        return ReadProcessMemory(m_process, m_base + offset, data, size, nullptr) != FALSE;
    }

private:
    HANDLE m_process = nullptr;
    char* m_base = nullptr;
    size_t m_size;
};

constexpr size_t kTextOffset = 1024;
constexpr size_t kTextSize = 1024;

// A wide text as UTF-8.
std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return out;
}

// Sends a wide message whose structure (at the block's start) points to a text buffer in
// the block, and reads the text back as UTF-8: the controls' texts whatever the ANSI code
// page.
template <class T>
bool RemoteText(HWND hwnd, UINT message, WPARAM wParam, T item, std::string& text) {
    constexpr size_t kCharacters = kTextSize / sizeof(wchar_t);
    CRemoteBlock block(hwnd, kTextOffset + kTextSize);
    if (!block.Ok()) return false;
    item.pszText = reinterpret_cast<wchar_t*>(block.At(kTextOffset));
    item.cchTextMax = static_cast<int>(kCharacters);
    const wchar_t empty = L'\0';
    if (!block.Write(kTextOffset, &empty, sizeof empty) || !block.Write(0, &item, sizeof item)) return false;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(hwnd, message, wParam, reinterpret_cast<LPARAM>(block.At(0)), SMTO_ABORTIFHUNG, 10000,
                            &result) == 0)
        return false;
    std::vector<wchar_t> buffer(kCharacters + 1, L'\0');
    if (!block.Read(kTextOffset, buffer.data(), kTextSize)) return false;
    text = Utf8(buffer.data());
    return true;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &result);
    return static_cast<LRESULT>(result);
}

int Read(HWND frame) {
    HWND tabs = FindChild(frame, WC_TABCONTROLA);
    if (tabs == nullptr) {
        std::fprintf(stderr, "kestrival_frame_probe: the frame has no tab control\n");
        return 1;
    }
    const int count = static_cast<int>(Send(tabs, TCM_GETITEMCOUNT));
    std::printf("tabs: %d\n", count);
    for (int i = 0; i < count; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        std::string title;
        if (!RemoteText(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), item, title)) {
            std::fprintf(stderr, "kestrival_frame_probe: cannot read tab %d\n", i + 1);
            return 1;
        }
        std::printf("tab %d: %s%s\n", i + 1, title.c_str(), Send(tabs, TCM_GETCURSEL) == i ? " (shown)" : "");
    }
    // The programmes list of the page in front (the first page): its rows, cells by " | ".
    HWND list = FindChild(frame, WC_LISTVIEWA, 1002);
    if (list == nullptr) {
        std::fprintf(stderr, "kestrival_frame_probe: the page in front has no programmes list\n");
        return 1;
    }
    // The page's transport stream field beside it (WM_GETTEXT crosses processes as it is).
    wchar_t field[256] = L"";
    if (HWND page = GetParent(list)) GetDlgItemTextW(page, 1003, field, 256);
    std::printf("transport stream: %s\n", Utf8(field).c_str());
    HWND header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER));
    const int columns = header != nullptr ? static_cast<int>(Send(header, HDM_GETITEMCOUNT)) : 0;
    const int rows = static_cast<int>(Send(list, LVM_GETITEMCOUNT));
    std::printf("programmes: %d rows\n", rows);
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            LVITEMW item{};
            item.iSubItem = column;
            std::string cell;
            if (!RemoteText(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), item, cell)) return 1;
            // The frame's spare last column, if any, is left out when empty.
            if (column > 0 && column + 1 == columns && cell.empty()) break;
            line += (column > 0 ? " | " : "") + cell;
        }
        std::printf("row %d: %s\n", row + 1, line.c_str());
    }
    // The keyboard: Tab from the tab row goes into the page in front (the dialog manager
    // takes a page into its frame's tab order when the page is a control parent).
    HWND page = GetParent(list);
    HWND next = GetNextDlgTabItem(frame, tabs, FALSE);
    char nextClass[64] = "none";
    if (next != nullptr) GetClassNameA(next, nextClass, sizeof nextClass);
    std::printf("keyboard: Tab from the tab row %s\n",
                next != nullptr && IsChild(page, next) ? "enters the page" : (std::string("goes to ") + nextClass).c_str());
    RECT rect{};
    GetWindowRect(frame, &rect);
    std::printf("rect: %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return 0;
}

int Close(HWND frame) {
    HWND ok = GetDlgItem(frame, IDOK);
    if (ok == nullptr) {
        std::fprintf(stderr, "kestrival_frame_probe: the frame has no OK button\n");
        return 1;
    }
    // As a click on it: the button tells the frame.
    PostMessageA(ok, BM_CLICK, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "close") != 0)) {
        std::fprintf(stderr, "usage: kestrival_frame_probe read|close CAPTION\n");
        return 2;
    }
    HWND frame = WaitForFrame(argv[2]);
    if (frame == nullptr) {
        std::fprintf(stderr, "kestrival_frame_probe: no window with \"%s\" in its caption within a minute\n", argv[2]);
        return 1;
    }
    const int status = std::strcmp(argv[1], "read") == 0 ? Read(frame) : Close(frame);
    std::fflush(stdout);
    return status;
}
