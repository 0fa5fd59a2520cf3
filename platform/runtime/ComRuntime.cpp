#include "platform/base/ComRuntime.h"

#include <cstdlib>

extern "C" {

LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb != 0 ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (lpsz == nullptr || cchMax < GUID_TEXT_LENGTH + 1) return 0;
    char text[GUID_TEXT_LENGTH + 1];
    FormatGuid(rguid, text);
    for (int i = 0; i <= GUID_TEXT_LENGTH; ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
    return GUID_TEXT_LENGTH + 1;
}

}  // extern "C"
