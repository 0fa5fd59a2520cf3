#pragma once
// The host's windows: every window a module or the host creates is a CWindow, found by its
// handle in one table. Handles are never reused, so a stale handle finds nothing. A window
// lives while the table or a message in progress holds it, so that a window destroyed from
// inside one of its own messages is freed only when that message returns.
//
// All windows belong to the thread that drives them (the frame's thread); the table itself
// may be used from any thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Types.h"
#include "platform/base/WindowTypes.h"

class CWindow : public std::enable_shared_from_this<CWindow> {
public:
    CWindow(std::string className, DWORD style, DWORD exStyle, int id, std::string text);
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    HWND Handle() const { return m_hwnd; }
    HWND ParentHandle() const { return m_parent; }
    HWND OwnerHandle() const { return m_owner; }
    const std::vector<HWND>& Children() const { return m_children; }
    const std::string& ClassName() const { return m_className; }
    int Id() const { return m_id; }
    DWORD Style() const { return m_style; }
    DWORD ExStyle() const { return m_exStyle; }
    const std::string& Text() const { return m_text; }
    // Pixels, relative to the parent's client area (or to the origin for a top-level window).
    const RECT& Rect() const { return m_rect; }
    void SetRect(const RECT& rect) { m_rect = rect; }
    bool IsVisible() const { return (m_style & WS_VISIBLE) != 0; }
    bool IsEnabled() const { return (m_style & WS_DISABLED) == 0; }
    bool IsDestroying() const { return m_destroying; }

    // The window's message handling. The base answers WM_SETTEXT, WM_GETTEXT and
    // WM_GETTEXTLENGTH and returns 0 for anything else.
    virtual LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Changes the text as WM_SETTEXT does.
    virtual void SetText(const std::string& text) { m_text = text; }

    LONG_PTR GetLong(int index) const;
    LONG_PTR SetLong(int index, LONG_PTR value);
    void SetStyle(DWORD style) { m_style = style; }

protected:
    // Sends WM_COMMAND (the id and code) or WM_NOTIFY to the parent window; 0 without one.
    LRESULT CommandToParent(WORD code);
    LRESULT NotifyParent(NMHDR* pHeader);

    // Dialog words (DWLP_*); only dialogs have them.
    virtual bool GetDialogLong(int, LONG_PTR*) const { return false; }
    virtual bool SetDialogLong(int, LONG_PTR, LONG_PTR*) { return false; }

private:
    friend HWND RegisterWindow(const std::shared_ptr<CWindow>& window, HWND parent, HWND owner);
    friend BOOL DestroyWindowTree(HWND hwnd);

    HWND m_hwnd = nullptr;
    HWND m_parent = nullptr;
    HWND m_owner = nullptr;
    std::vector<HWND> m_children;
    std::string m_className;
    DWORD m_style;
    DWORD m_exStyle;
    int m_id;
    std::string m_text;
    RECT m_rect{};
    LONG_PTR m_userData = 0;
    bool m_destroying = false;
};

// Enters the window in the table, as the last child of parent (a child window) or as a
// top-level window owned by owner, and returns its new handle. Null when parent is given
// and is not a window.
HWND RegisterWindow(const std::shared_ptr<CWindow>& window, HWND parent, HWND owner);

// The window of a handle; null for null, stale or foreign handles.
std::shared_ptr<CWindow> FindWindowObject(HWND hwnd);

// DestroyWindow: WM_DESTROY to the window, then its children are destroyed, then
// WM_NCDESTROY; the handles leave the table.
BOOL DestroyWindowTree(HWND hwnd);

// Whether two class names are the same class (class names ignore case).
bool IsWindowClass(const std::string& className, const char* name);
