#pragma once
// kestrival register [MODULE] and kestrival unregister [MODULE]: load a module and run its
// self-registration, DllRegisterServer or DllUnregisterServer, into the registry.

#include <cstdio>
#include <string>

#include "platform/base/Types.h"

// Runs the module's DllRegisterServer (bRegister) or DllUnregisterServer and reports the
// result in words: on `out` when it succeeded (status 0), on `err` when it failed (status 1).
// An empty module is the program's own (ProgramModule in AnalyserGraph.h).
int RunRegister(const std::string& module, bool bRegister, FILE* out, FILE* err);

// An HRESULT as "0x%.8X (what it means)".
std::string DescribeResult(HRESULT hr);
