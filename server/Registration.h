#pragma once
// The module's self-registration: the COM server entries of every factory template and the
// filter mapper's entries of the templates that describe a filter.

#include "platform/base/Types.h"

// Registers (TRUE) or unregisters (FALSE) the module as its DllRegisterServer and
// DllUnregisterServer do; the first failure as an HRESULT.
HRESULT RegisterModule(BOOL bRegister);

// A module's path as the system names it: wide on Windows, whatever the ANSI code page can
// hold; bytes elsewhere.
#ifdef _WIN32
typedef wchar_t ModulePathChar;
#else
typedef char ModulePathChar;
#endif

// Writes the entries of every template below HKEY_CLASSES_ROOT\CLSID with the module's path,
// or removes them with every key below them; stops at the first failure.
HRESULT RegisterAllServers(const ModulePathChar* modulePath, BOOL bRegister);
