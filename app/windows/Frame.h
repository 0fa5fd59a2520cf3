#pragma once
// kestrival.exe frame: runs an input through the graph and opens the filter's property frame
// of the system's (OleCreatePropertyFrame) over it, as a graph editor opens it for its user.

#include <cstdio>
#include <string>

struct SFrameOptions {
    bool loop = false;  // play the file again at its end, at the pace of its PCRs
};

// Returns the process exit status once the frame is closed: 0 when it opened and the graph
// ran, 1 when the input cannot be read, the frame cannot open or the stream failed.
int RunFrame(const std::string& input, const SFrameOptions& options, FILE* err);
