#pragma once
// The COM runtime functions that a module calls. The host provides them
// (platform/runtime); they have C linkage, like the runtime they stand for.

#include "platform/base/Guid.h"
#include "platform/base/Types.h"

extern "C" {

// Task memory: a block that one party allocates and another frees, such as the CLSID array
// handed out by ISpecifyPropertyPages::GetPages. Null when the allocation fails; a request
// for 0 bytes still yields a distinct block. Freeing null does nothing.
LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// Writes the registry form of rguid ("{XXXXXXXX-...}", upper case) with a terminating zero
// into lpsz. Returns the characters written including the terminator (39), or 0, with the
// buffer untouched, when lpsz is null or cchMax is below 39.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

}  // extern "C"
