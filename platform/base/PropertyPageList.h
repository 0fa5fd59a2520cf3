#pragma once
// How an object names the property pages that display it.

#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

// A counted array of GUIDs; pElems is CoTaskMemAlloc'd and freed by the receiver.
#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
#else

struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

inline constexpr IID IID_ISpecifyPropertyPages = MakeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");

struct ISpecifyPropertyPages : public IUnknown {
    STDMETHOD(GetPages)(CAUUID* pPages) = 0;
};

#endif  // _WIN32
