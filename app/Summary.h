#pragma once
// kestrival summary: feeds an input's sections to the table store and prints what it holds.

#include <cstdio>
#include <string>

// Returns the process exit status: 0 when the input was read, 1 when it could not be.
int RunSummary(const std::string& input, FILE* out, FILE* err);
