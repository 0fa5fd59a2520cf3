#pragma once
// kestrival dump: runs an input through the graph, opens the property frame on the filter
// and prints every page as it shows the tables, for people or as one JSON document.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/WindowTypes.h"

class IPropertyPageCreator;

struct SDumpOptions {
    bool json = false;
    // For each row of a page's selecting list, the page after a click that selects it.
    bool details = false;
    // Only this page, counted from 1 in the filter's page order; 0 for every page.
    int page = 0;
    double duration = 0;   // stop after so many seconds (0: at the end of the input)
    uint64_t packets = 0;  // stop after so many transport packets (0: no limit)
};

// How a dialog reads for people: which label names which value field, and which text heads
// which list. A value field is a static text or edit box with an id. Its label is the
// nearest label (a static text without an id) to its left on the same row, so that fields
// further right on a row of fields share it; without one, a label right above it and
// aligned with it. A list's heading is the static text right above it, aligned with it.
struct SDialogLayout {
    // The fields that one label names, in creation order.
    struct SLine {
        HWND label;  // null for a field without one
        std::vector<HWND> fields;
    };
    struct SList {
        HWND list;
        HWND heading;  // null for none
    };
    std::vector<SLine> lines;  // in the order of their first field
    std::vector<SList> lists;  // in creation order
};
SDialogLayout LayOutDialog(HWND hDlg);

// Returns the process exit status: 0 when the input was read to its end, 1 when it could
// not be read, the stream failed, none of the filter's pages can be made or the page asked
// for cannot be shown, 2 when the filter names no page of that number. The pages come from
// pCreator, or when it is null through COM from the module (CComPageCreator), registered or
// the program's own.
int RunDump(const std::string& input, const SDumpOptions& options, FILE* out, FILE* err,
            IPropertyPageCreator* pCreator = nullptr);
