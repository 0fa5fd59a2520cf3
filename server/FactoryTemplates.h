#pragma once
// The module's factory templates: one per class that the module creates, in the order in
// which the module registers them. Each holds the class's name, its CLSID, how to create its
// objects and, for a filter, the filter mapper's registration data.

#include "platform/base/FilterMapperInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Runs when the module is loaded (TRUE) and unloaded (FALSE).
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    // The creation function; null for a page, whose function the page table names.
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    bool IsClassID(REFCLSID rclsid) const { return *m_ClsID == rclsid; }
    // The function that creates the class's objects; null when the class is not built into
    // the module (a page that is not written yet).
    LPFNNewCOMObject CreationFunction() const;
    // Creates an object through CreationFunction(); null with *phr set when there is none.
    CUnknown* CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) const;
};

// The filter, then its twelve property pages in the filter's GetPages order.
extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;

extern const AMOVIESETUP_FILTER g_sudSectionFilter;

// The template of a CLSID, or null.
const CFactoryTemplate* FindFactoryTemplate(REFCLSID rclsid);
