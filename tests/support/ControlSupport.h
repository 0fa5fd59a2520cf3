#pragma once
// The tests' window and control functions: the host runtime's windows and read-back
// (platform/runtime) or, on Windows, the system's windows read back through their messages.

#ifdef _WIN32
#include "tests/support/WindowsControls.h"
#else
#include "platform/runtime/Controls.h"
#include "platform/runtime/Dialog.h"
#endif
