#pragma once
// kestrival summary: runs an input through the graph and prints what the store holds.

#include <cstdio>
#include <string>

struct SSummaryOptions {
    bool forwarded = false;  // add the sibling decoder stand-in and print what it received
};

// Returns the process exit status: 0 when the input was read to its end, 1 when it could
// not be read or the stream failed.
int RunSummary(const std::string& input, const SSummaryOptions& options, FILE* out, FILE* err);
