#pragma once
// The module's page classes: which creation function makes the page of a CLSID.

#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

typedef CUnknown* (*PageCreationFunction)(LPUNKNOWN pUnk, HRESULT* phr);

struct SPageClass {
    CLSID clsid;
    const char* name;  // the class name, for reports
    PageCreationFunction create;
};

// The page classes built into the module, in the filter's GetPages order; count in *pCount.
const SPageClass* GetPageClasses(size_t* pCount);
// The class of a CLSID, or null.
const SPageClass* FindPageClass(REFCLSID clsid);
