// Writes the module's resource script (.rc) from the page resource tables that the Linux
// build loads directly, so that both builds take their dialogs and titles from one place:
// one DIALOGEX per dialog template with its controls in creation order, then the string
// table. Ids, styles and geometry are written as the numbers the tables hold.
//
//   make-rc [output.rc]     writes the script to the file, or to standard output
//
// Built with KESTRIVAL_RC_TABLES_HEADER, KESTRIVAL_RC_TABLES and KESTRIVAL_RC_TABLES_SOURCE,
// it writes another table of the same form instead (the tests' own page, for Windows).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>

#ifdef KESTRIVAL_RC_TABLES_HEADER
#include KESTRIVAL_RC_TABLES_HEADER
#else
#include "pages/PageResources.h"
#define KESTRIVAL_RC_TABLES GetPageResources()
#define KESTRIVAL_RC_TABLES_SOURCE "pages/PageResources.cpp"
#endif

namespace {

// A string literal of the resource compiler: quotes doubled, backslashes escaped.
std::string Quoted(const char* text) {
    std::string quoted = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') quoted += "\"\"";
        else if (*p == '\\') quoted += "\\\\";
        else quoted += *p;
    }
    return quoted + "\"";
}

std::string Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

void WriteDialog(std::ostream& out, const DIALOG_TEMPLATE& dialog) {
    out << dialog.id << " DIALOGEX " << dialog.x << ", " << dialog.y << ", " << dialog.cx << ", " << dialog.cy << "\n";
    out << "STYLE " << Hex(dialog.style) << "\n";
    if (dialog.caption && *dialog.caption) out << "CAPTION " << Quoted(dialog.caption) << "\n";
    out << "FONT " << dialog.pointSize << ", " << Quoted(dialog.fontName) << "\n";
    out << "BEGIN\n";
    for (size_t i = 0; i < dialog.controlCount; ++i) {
        const DIALOG_CONTROL& control = dialog.controls[i];
        out << "    CONTROL " << Quoted(control.text) << ", " << control.id << ", " << Quoted(control.className) << ", "
            << Hex(control.style) << ", " << control.x << ", " << control.y << ", " << control.cx << ", " << control.cy
            << ", " << Hex(control.exStyle) << "\n";
    }
    out << "END\n\n";
}

void WriteScript(std::ostream& out, const MODULE_RESOURCES& resources) {
    out << "// Dialog templates and a string table, written by make-rc from the resource tables\n"
           "// of " KESTRIVAL_RC_TABLES_SOURCE ". Do not edit: change the tables.\n\n";
    out << "LANGUAGE 0x09, 0x01  // English, United States\n\n";
    for (size_t i = 0; i < resources.dialogCount; ++i) WriteDialog(out, resources.dialogs[i]);
    out << "STRINGTABLE\nBEGIN\n";
    for (size_t i = 0; i < resources.stringCount; ++i) {
        out << "    " << resources.strings[i].id << ", " << Quoted(resources.strings[i].text) << "\n";
    }
    out << "END\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: " << argv[0] << " [output.rc]\n";
        return 2;
    }
    std::ostringstream script;
    WriteScript(script, KESTRIVAL_RC_TABLES);
    if (argc == 1) {
        std::cout << script.str();
        return std::cout.flush() ? 0 : 1;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    if (!file) {
        std::cerr << argv[0] << ": cannot create " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    file << script.str();
    file.close();
    if (!file) {
        std::cerr << argv[0] << ": cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
