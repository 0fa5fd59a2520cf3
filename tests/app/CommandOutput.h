#pragma once
// What a command printed and returned, for the command tests.

#include <cstdio>
#include <sstream>
#include <string>

#include "app/Summary.h"

struct SOutcome {
    int status;
    std::string out;
    std::string err;
};

// Everything written to a temporary file; closes it.
inline std::string ReadAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    std::fclose(file);
    return text;
}

// kestrival summary on the input, its output and errors caught.
inline SOutcome Summarise(const std::string& input, SSummaryOptions options = {}) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    const int status = RunSummary(input, options, out, err);
    return {status, ReadAll(out), ReadAll(err)};
}

// The first line of a report that starts so; empty when there is none.
inline std::string Line(const std::string& report, const std::string& start) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(start, 0) == 0) return line;
    return "";
}
