#pragma once
// kestrival summary: runs an input through the graph and prints what the store holds.

#include <cstdint>
#include <cstdio>
#include <string>

struct SSummaryOptions {
    bool forwarded = false;  // add the sibling decoder stand-in and print what it received
    double duration = 0;     // stop after so many seconds (0: at the end of the input)
    uint64_t packets = 0;    // stop after so many transport packets (0: no limit)
};

// Returns the process exit status: 0 when the input was read to its end, 1 when it could
// not be read or the stream failed.
int RunSummary(const std::string& input, const SSummaryOptions& options, FILE* out, FILE* err);
