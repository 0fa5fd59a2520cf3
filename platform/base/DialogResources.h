#pragma once
// A module's resources: its dialog templates and its string table, as plain constant data.
//
// A dialog template gives the dialog's id, style, size and font, and its controls in
// creation order, each with its id, window class, text, style and geometry in dialog units
// (a horizontal unit is a quarter of the font's average character width, a vertical unit an
// eighth of its height). A module hands the host one MODULE_RESOURCES table; the host's
// loader registers it and gives the module its instance handle, through which the module
// later creates dialogs (CreateDialogParamA) and loads strings (LoadStringA).

#include <cstddef>
#include <cstdint>

#include "platform/base/Types.h"
#include "platform/base/WindowTypes.h"

// A loaded module, as its resources are found. Null is no module.
#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
#else

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;

// A resource named by a number, as CreateDialogParamA takes it.
inline LPCSTR MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

#endif  // _WIN32

struct DIALOG_CONTROL {
    int id;                 // IDC_STATIC for controls that are not found by id
    const char* className;  // WC_STATICA, WC_EDITA, WC_BUTTONA or WC_LISTVIEWA
    const char* text;       // the initial text; null for none
    DWORD style;            // WS_ and class styles
    DWORD exStyle;          // WS_EX_ styles
    short x, y, cx, cy;     // dialog units
};

struct DIALOG_TEMPLATE {
    int id;
    DWORD style;  // WS_ and DS_ styles
    short x, y, cx, cy;
    const char* caption;  // null or empty for none
    const char* fontName;
    WORD pointSize;
    const DIALOG_CONTROL* controls;
    size_t controlCount;
};

struct STRING_RESOURCE {
    UINT id;
    const char* text;
};

struct MODULE_RESOURCES {
    const DIALOG_TEMPLATE* dialogs;
    size_t dialogCount;
    const STRING_RESOURCE* strings;
    size_t stringCount;
};

// Lookups in a table; null when the id is absent.
constexpr const DIALOG_TEMPLATE* FindDialogTemplate(const MODULE_RESOURCES& resources, int id) {
    for (size_t i = 0; i < resources.dialogCount; ++i) {
        if (resources.dialogs[i].id == id) return &resources.dialogs[i];
    }
    return nullptr;
}

constexpr const DIALOG_CONTROL* FindDialogControl(const DIALOG_TEMPLATE& dialog, int id) {
    for (size_t i = 0; i < dialog.controlCount; ++i) {
        if (dialog.controls[i].id == id) return &dialog.controls[i];
    }
    return nullptr;
}

constexpr const char* FindStringResource(const MODULE_RESOURCES& resources, UINT id) {
    for (size_t i = 0; i < resources.stringCount; ++i) {
        if (resources.strings[i].id == id) return resources.strings[i].text;
    }
    return nullptr;
}

// The host's loader (platform/runtime): registers a module's resources and returns the
// module's instance handle; the same table always gives the same handle. The table must
// outlive its use. Null for a null table.
HINSTANCE LoadModuleResources(const MODULE_RESOURCES* pResources);
// The resources of an instance handle; null when the handle is not a loaded module.
const MODULE_RESOURCES* GetModuleResources(HINSTANCE hInstance);

// The module's own instance handle, recorded when the host loads the module (as the
// module's entry point does) and used by the module's bases to find its resources.
HINSTANCE GetModuleInstance();
void SetModuleInstance(HINSTANCE hInstance);
