#pragma once
// Windows: the system's own declarations of the types, constants, GUIDs, interfaces and
// functions that the other headers of platform/base stand in for on other systems. Every
// header of platform/base includes this one first on Windows and declares only what the
// system lacks.

#ifndef _WIN32
#error "platform/base/SystemHeaders.h is for Windows only"
#endif

#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <commctrl.h>
#include <strmif.h>
#include <control.h>
#include <uuids.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include <bdatypes.h>
#include <bdaiface.h>
// clang-format on
